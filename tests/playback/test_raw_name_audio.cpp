// A file whose name holds bytes that are not UTF-8, through the real window
// and the system libVLC: "Scanner musique" stores it with its bytes kept,
// its card shows them as U+FFFD, TagLib and FFmpeg read it, it is heard on
// the null sink, and a pass after a rename follows it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <unistd.h>

#include "audio_capture.h"
#include "library/loudness/loudness.h"
#include "library/store/path_text.h"
#include "real_output.h"
#include "support/helpers.h"
#include "ui/card_grid_view.h"
#include "ui/elided_label.h"
#include "ui/main_window.h"
#include "ui/track_card.h"

namespace {
using namespace audio_capture;

constexpr int WAIT_MS = 30000;

std::string s(const QString& q) { return q.toStdString(); }

bool wait_until(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > WAIT_MS)
            return false;
        QTest::qWait(20);
    }
    return true;
}

class RawNameAudio : public RealWindowAudioTest {
protected:
    void TearDown() override
    {
        RealWindowAudioTest::TearDown();
        // QTemporaryDir removes through decoded text, which cannot reach these.
        for (const QByteArray& name : {FIRST, RENAMED})
            ::unlink((folder_bytes() + "/" + name).constData());
    }
    QByteArray folder_bytes() const { return QFile::encodeName(app.file(QStringLiteral("music"))); }
    DbRow row(qint64 id)
    {
        return window->library().database().query("SELECT * FROM music_tracks WHERE id = ?", {id}).value(0);
    }
    TrackCard* card_of(qint64 id)
    {
        for (TrackCard* card : window->card_view->findChildren<TrackCard*>())
            if (card->row.id == id)
                return card;
        return nullptr;
    }

    static inline const QByteArray FIRST = QByteArray("bad\xff\xfename.wav");
    static inline const QByteArray RENAMED = QByteArray("renamed \xe9t\xe9.wav");
    Recorder recorder;
};

TEST_F(RawNameAudio, ScannedShownReadMeasuredPlayedAndFollowedThroughARename)
{
    const QString music = app.file(QStringLiteral("music"));
    ASSERT_TRUE(QDir().mkpath(music));
    const QString tone = app.file(QStringLiteral("tone.wav"));
    write_tone(tone, 440.0, 8.0, 0.5);
    ASSERT_EQ(::rename(QFile::encodeName(tone).constData(), (folder_bytes() + "/" + FIRST).constData()), 0);

    auto recording = std::make_unique<RecordingDialogs>();
    RecordingDialogs dialogs = *recording;
    window->set_dialogs(std::move(recording));
    dialogs.folders->push_back(music);
    window->scan_folder();
    ASSERT_FALSE(dialogs.shown->empty());
    EXPECT_EQ(s(dialogs.shown->back().text), "1 titre(s) ajouté(s)\n0 titre(s) mis à jour");

    const auto rows = window->library().database().query("SELECT id FROM music_tracks");
    ASSERT_EQ(rows.size(), 1);
    const qint64 id = rows.first().integer("id");
    const DbRow stored = row(id);
    // The stored text gives the very bytes back; the name shows with U+FFFD.
    EXPECT_EQ(native_path(stored.text("path")), folder_bytes() + "/" + FIRST);
    EXPECT_EQ(s(stored.text("title")), s(QStringLiteral("Bad\uFFFD\uFFFDname")));
    EXPECT_NEAR(stored.real("duration"), 8.0, 0.2);  // TagLib opened it
    TrackCard* card = card_of(id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(s(card->title_label->text()), s(QStringLiteral("Bad\uFFFD\uFFFDname")));

    QString error;
    const std::optional<LoudnessFigures> figures = analyse_loudness(stored.text("path"), nullptr, &error);
    ASSERT_TRUE(figures) << s(error);
    EXPECT_LT(figures->integrated_lufs, -3.0);
    EXPECT_GT(figures->integrated_lufs, -20.0);

    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("raw.raw"))));
    window->playback().play_track_by_id(id);
    QTest::qWait(2500);
    const std::vector<float> heard = recorder.stop();
    EXPECT_GT(median(slice(levels(heard, 440.0), 1.2, 2.3)), 0.01) << "the tone was not heard";
    window->playback().stop_playback();

    // Renamed to another name that is not UTF-8 (so another title): a pass
    // stores the new name, bytes kept, and marks the old row missing.
    ASSERT_EQ(::rename((folder_bytes() + "/" + FIRST).constData(), (folder_bytes() + "/" + RENAMED).constData()), 0);
    window->library().refresh_library();
    const auto renamed_row = [&] {
        for (const DbRow& r : window->library().database().query("SELECT * FROM music_tracks"))
            if (native_path(r.text("path")) == folder_bytes() + "/" + RENAMED)
                return r;
        return DbRow();
    };
    ASSERT_TRUE(wait_until([&] { return renamed_row().integer("id") != 0; }));
    EXPECT_EQ(s(renamed_row().text("title")), s(QStringLiteral("Renamed \uFFFDt\uFFFD")));
    ASSERT_TRUE(wait_until([&] {
        return !window->library().database().query("SELECT 1 FROM track_missing WHERE track_id = ?", {id}).isEmpty();
    }));
}
}  // namespace
