// Auto Mix that listens, heard on a PulseAudio null sink through the system
// libVLC: tracks measured by the loudness pass play at one level, the
// silence at the ends of tracks is not mixed, and an album's tracks follow
// each other with no gap and no fade. Thresholds are wide enough for a
// loaded machine; the exact figures come from bench_automix.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <numbers>

#include "audio_capture.h"
#include "real_output.h"
#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "library/loudness_fixtures.h"
#include "library/loudness/loudness_store.h"
#include "support/helpers.h"
#include "ui/main_window.h"

namespace {
using namespace audio_capture;

constexpr int FILE_RATE = 44100;

class AutoMixAudioTest : public RealWindowAudioTest {
protected:

    // A mono file whose sample at frame i (of the whole piece) is `wave(i)`,
    // for frames [first, first + frames).
    QString write(const QString& name, qint64 first, qint64 frames, const std::function<double(qint64)>& wave)
    {
        const QString path = app.file(name);
        loudness_fixtures::write_wav(path, FILE_RATE, 1, frames, [&](int, qint64 i) { return wave(first + i); });
        return path;
    }
    static std::function<double(qint64)> sine(double hz, double amplitude, double from_s = 0, double to_s = 1e9)
    {
        return [=](qint64 i) {
            const double t = static_cast<double>(i) / FILE_RATE;
            return t >= from_s && t < to_s ? amplitude * std::sin(2 * std::numbers::pi * hz * t) : 0.0;
        };
    }

    qint64 add(const QString& path, const QString& album = {}, int number = 0)
    {
        Database& db = window->library().database();
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, album) VALUES (?, ?, ?)"),
                   {path, QFileInfo(path).completeBaseName(), album});
        const qint64 id = db.last_insert_id();
        if (number > 0)
            db.execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, 1, ?)"), {id, number});
        db.commit();
        ids << id;
        return id;
    }

    // The loudness pass over every track, as the window runs it once shown.
    void measure_all()
    {
        window->library().reload_catalogue();
        window->loudness().start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (qint64 id : ids) {
                    const std::optional<StoredLoudness> row = read_loudness(window->library().database(), id);
                    if (!row || !row->figures)
                        return false;
                }
                return true;
            },
            60000));
    }

    void automix_on(int crossfade_index)
    {
        window->automix_btn->click();
        window->crossfade_combo->setCurrentIndex(crossfade_index);
    }

    QVector<qint64> ids;
    Recorder recorder;
};

TEST_F(AutoMixAudioTest, TwoTracks12LuApartPlayAtOneLevelThroughTheAdvance)
{
    // The soft one is raised by 7.7 dB: within the +8 dB the engine's
    // equalizer has left above the file's own level.
    const double loud = 0.5, soft = 0.5 * std::pow(10.0, -12.0 / 20.0);
    add(write(QStringLiteral("loud.wav"), 0, 9 * FILE_RATE, sine(800, loud)));
    add(write(QStringLiteral("soft.wav"), 0, 10 * FILE_RATE, sine(1000, soft)));
    measure_all();
    automix_on(0);  // 3 s
    ASSERT_TRUE(window->equal_loudness_check->isChecked());

    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("levels.raw"))));
    window->playback().play_all(ids);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().crossfade_running(); }, 20000));
    const double fade_start = recorder.now();
    QTest::qWait(6000);
    const std::vector<float> x = recorder.stop();

    const double before = median(slice(levels(x, 800), fade_start - 3.0, fade_start - 0.5));
    const double after = median(slice(levels(x, 1000), fade_start + 3.6, fade_start + 5.6));
    ASSERT_GT(before, 0.001) << "the loud track was not heard";
    ASSERT_GT(after, 0.0001) << "the soft track was not heard";
    EXPECT_NEAR(20 * std::log10(after / before), 0.0, 1.0) << "steady parts apart, in dB";
}

TEST_F(AutoMixAudioTest, SilenceAtTheEndsOfTracksIsNotMixed)
{
    // 6 s of tone then 8 s of silence; then 2 s of silence before 6 s of tone.
    add(write(QStringLiteral("out.wav"), 0, 14 * FILE_RATE, sine(600, 0.4, 0, 6)));
    add(write(QStringLiteral("in.wav"), 0, 8 * FILE_RATE, sine(900, 0.4, 2, 8)));
    measure_all();
    automix_on(0);

    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("silence.raw"))));
    window->playback().play_all(ids);
    QTest::qWait(10500);
    const std::vector<float> x = recorder.stop();

    const std::vector<double> level = loudness(x, 50);
    const auto first = static_cast<size_t>(
        std::find_if(level.begin(), level.end(), [](double v) { return v > 0.01; }) - level.begin());
    ASSERT_LT(first, level.size()) << "nothing was heard";
    const double steady = median(slice(level, first * 0.05 + 0.5, first * 0.05 + 2.5));
    // From the first sound to well into the second track: nothing silent
    // for longer than 0.3 s (six windows).
    const size_t longest = longest_run_below(level, 0.01 * steady, first, first + 160);
    EXPECT_LE(longest, 6u) << longest * 50 << " ms of silence";
}

TEST_F(AutoMixAudioTest, AlbumTracksFollowWithNoGapAndNoFade)
{
    // One tone cut in two at a sample: heard whole, the join is silent.
    const auto tone = sine(440, 0.4);
    const QString first_half = write(QStringLiteral("album/01.wav"), 0, 4 * FILE_RATE, tone);
    const QString second_half = write(QStringLiteral("album/02.wav"), 4 * FILE_RATE, 4 * FILE_RATE, tone);
    add(first_half, QStringLiteral("Suite"), 1);
    add(second_half, QStringLiteral("Suite"), 2);
    measure_all();
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix ? "auto mix on" : "auto mix off");
        window->playback().stop_playback();
        if (automix)
            automix_on(1);
        ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("album.raw"))));
        window->playback().play_all(ids);
        bool faded = false;
        QElapsedTimer clock;
        clock.start();
        // Until well after the join; with Auto Mix on, the second half (not
        // followed on the album) fades into the first again from its middle.
        while (clock.elapsed() < 5700) {
            faded |= window->playback().crossfade_running();
            QTest::qWait(20);
        }
        const std::vector<float> x = recorder.stop();
        EXPECT_FALSE(faded);
        EXPECT_EQ(window->playback().loaded_track_id(), ids[1]);

        const std::vector<double> level = loudness(x, 10);
        const auto first = static_cast<size_t>(
            std::find_if(level.begin(), level.end(), [](double v) { return v > 0.01; }) - level.begin());
        ASSERT_LT(first, level.size()) << "nothing was heard";
        const double at = first * 0.01;
        const double steady = median(slice(level, at + 1.0, at + 3.0, 10));
        ASSERT_GT(steady, 0.005);
        // Around the join, at most 100 ms under half the level...
        EXPECT_LE(longest_run_below(level, 0.5 * steady, first + 300, first + 500), 10u);
        // ...and the second half at its full level straight away.
        EXPECT_GT(median(slice(level, at + 4.3, at + 5.5, 10)), 0.85 * steady);
    }
}
}  // namespace
