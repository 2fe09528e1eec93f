// An album's two tracks heard one into the other on a PulseAudio null sink
// through the system libVLC: a continuous sweep cut in two at a sample is
// heard whole, in every format, with Auto Mix off and on. The junction (the
// sweep found before and after the cut) is within 5 ms and nothing strays
// from the sweep around it; the panel follows to the second track.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <iostream>

#include "audio_capture.h"
#include "real_output.h"
#include "support/helpers.h"
#include "sweep_album.h"
#include "ui/main_window.h"

namespace {
using namespace audio_capture;

class AlbumAudioTest : public RealWindowAudioTest {
protected:

    qint64 add(const QString& path, int number)
    {
        Database& db = window->library().database();
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, album) VALUES (?, ?, ?)"),
                   {path, QFileInfo(path).completeBaseName(), QStringLiteral("Balayage")});
        const qint64 id = db.last_insert_id();
        db.execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, 1, ?)"), {id, number});
        db.commit();
        return id;
    }

    // The album in `format`, in the catalogue, played at its own level.
    QVector<qint64> add_album(const sweep_album::Format& format)
    {
        const QStringList files = sweep_album::write_album(app.file(QStringLiteral("album")), format);
        EXPECT_EQ(files.size(), 2);
        const QVector<qint64> ids = {add(files.value(0), 1), add(files.value(1), 2)};
        window->library().reload_catalogue();
        // Each track keeps its own gain; here both play as they are, so the
        // sweep is one level throughout.
        window->equal_loudness_check->setChecked(false);
        return ids;
    }

    Recorder recorder;
};

class GaplessAudioTest : public AlbumAudioTest, public ::testing::WithParamInterface<sweep_album::Format> {};

// The sweep's frequency heard over recording seconds [from, to), from its
// zero crossings.
double heard_hz(const std::vector<float>& x, double from, double to)
{
    const auto a = static_cast<size_t>(std::max(0.0, from * RATE));
    const auto b = std::min(x.size(), static_cast<size_t>(to * RATE));
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i)
        crossings += (x[i - 1] < 0) != (x[i] < 0);
    return b > a ? crossings / 2.0 / (static_cast<double>(b - a) / RATE) : 0.0;
}

TEST_P(GaplessAudioTest, SweepCutInTwoTracksIsHeardWhole)
{
    const QVector<qint64> ids = add_album(GetParam());
    ASSERT_FALSE(HasFailure());
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix ? "auto mix on" : "auto mix off");
        window->playback().stop_playback();
        if (automix) {
            window->automix_btn->click();
            window->crossfade_combo->setCurrentIndex(0);  // 3 s
        }
        ASSERT_EQ(window->playback().crossfade_enabled(), automix);
        ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("junction.raw"))));
        window->playback().play_all(ids);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().loaded_track_id() == ids[1]; }, 20000))
            << "the second track never showed as playing";
        // Well into the second track, not yet at its end.
        QTest::qWait(1200);
        EXPECT_FALSE(window->playback().crossfade_running());
        EXPECT_EQ(window->playback().playlist_index(), 1);
        const qint64 position = window->playback().current_time_ms();
        EXPECT_GT(position, 0);
        EXPECT_LT(position, 1900) << "the position is the second track's own";
        const std::vector<float> x = recorder.stop();

        const auto onset = static_cast<size_t>(
            std::find_if(x.begin(), x.end(), [](float v) { return std::fabs(v) > 0.01f; }) - x.begin());
        ASSERT_LT(onset, x.size()) << "nothing was heard";
        const sweep_album::Junction j = sweep_album::measure(x, RATE, static_cast<double>(onset), RATE / 20);
        std::cout << "JUNCTION " << GetParam().name << (automix ? " automix" : " plain") << " gap_ms=" << j.gap_ms
                  << " stray=" << j.stray << " stray_elsewhere=" << j.stray_elsewhere << " level=" << j.level
                  << std::endl;
        ASSERT_GT(j.level, 0.02) << "the sweep was not found";
        EXPECT_LE(std::fabs(j.gap_ms), 5.0);
        if (GetParam().exact_end) {
            EXPECT_LT(j.stray, std::max(0.15, 3 * j.stray_elsewhere)) << "a click at the cut";
        }
    }
}

TEST_F(AlbumAudioTest, SeekInTheSecondTrackLandsInIt)
{
    const QVector<qint64> ids = add_album(sweep_album::formats()[1]);  // FLAC
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("seek.raw"))));
    window->playback().play_all(ids);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().loaded_track_id() == ids[1]; }, 20000));
    QTest::qWait(300);
    window->playback().seek_current(2500);
    const double seek_at = recorder.now();
    QTest::qWait(1300);
    const qint64 position = window->playback().current_time_ms();
    const std::vector<float> x = recorder.stop();
    EXPECT_GE(position, 2500);
    EXPECT_LT(position, 4300);
    EXPECT_EQ(window->playback().loaded_track_id(), ids[1]);
    // 1.0-1.2 s after the seek the sweep is 2.5 s into the second track and
    // 1.1 s on, less what the engine still held or took to seek (up to 0.8 s
    // on a loaded machine). A seek to the stream's 2.5 s, or none, would be
    // heard over 500 Hz lower.
    const double hz = heard_hz(x, seek_at + 1.0, seek_at + 1.2);
    const double later = sweep_album::F0 + sweep_album::SLOPE * (sweep_album::cut_seconds() + 2.5 + 1.1);
    EXPECT_GT(hz, later - sweep_album::SLOPE * 0.8);
    EXPECT_LT(hz, later + sweep_album::SLOPE * 0.15);
}

INSTANTIATE_TEST_SUITE_P(Formats, GaplessAudioTest, ::testing::ValuesIn(sweep_album::formats()),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
