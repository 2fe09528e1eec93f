// Heard phrases driving playback through the window, against the fake libVLC
// that records every engine call.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/fake_vlc_control.h"
#include "engine/vlc_binding.h"
#include "support/helpers.h"
#include "ui/main_window.h"

namespace {

// Speaks commands to the window and checks which libVLC calls reach the fake engine. SetUp queues
// two small files, A and B, starts A and then clears the log, so the log holds only what the
// spoken command caused. Each test passes a phrase to handle_voice_command and compares the
// recorded calls, the play button's text or the current path. The fake is one shared object, so it
// has to be reset before each test.
class VoiceOnEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        fake.reset();
        app.context().playback = {fake.library, QString()};
        window = make_main_window(app.context());
        // A tick of this timer could otherwise add engine calls of its own to the log.
        window->playback().progress_timer()->stop();
        auto recording = std::make_unique<RecordingDialogs>();
        shown = recording->shown;
        window->set_dialogs(std::move(recording));
        for (const char* title : {"A", "B"}) {
            const QString path = app.file(QString::fromLatin1(title) + QStringLiteral(".wav"));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("RIFF");  // an empty file would not be played
            window->library().database().query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                               {path, QString::fromLatin1(title)});
            window->library().database().commit();
            window->playback().set_queue(QVector<qint64>(window->playback().shown_ids()) << 
                window->library().database().query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id"));
        }
        // Playback starts from the selected track, so A is chosen before the button path is used.
        window->playback().set_selected_track_id(window->playback().shown_ids()[0]);
        window->playback().toggle_play();  // A plays on the active deck
        ASSERT_EQ(window->play_btn->text(), QStringLiteral("Pause"));
        fake.clear_log();
    }

    FakeVlc& fake = FakeVlc::get();
    TempAppDir app;
    std::unique_ptr<VeloraMusicRizad> window;
    std::shared_ptr<std::vector<ShownDialog>> shown;
};

TEST_F(VoiceOnEngine, PauseTogglesTheCurrentDeckAndThePlayButtonAsItsOwnPressWould)
{
    // libvlc_media_player_pause toggles, so the same call pauses and resumes; only the button's
    // text tells the two apart.
    window->voice().handle_voice_command(QStringLiteral("Velora Pause"));
    EXPECT_EQ(fake.commands(), QStringList{QStringLiteral("libvlc_media_player_pause(P1)")});
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Lecture"));
    fake.clear_log();
    // "pause" wins over "cherche", so this resumes A instead of searching for the word.
    window->voice().handle_voice_command(QStringLiteral("velora cherche la pause"));
    EXPECT_EQ(fake.commands(), QStringList{QStringLiteral("libvlc_media_player_pause(P1)")});
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(shown->empty());
}

TEST_F(VoiceOnEngine, LectureGoesThroughThePlayButtonPath)
{
    // "lecture" acts as a press of the button, so on a playing track it pauses.
    window->voice().handle_voice_command(QStringLiteral("velora lecture"));
    EXPECT_EQ(fake.commands(), QStringList{QStringLiteral("libvlc_media_player_pause(P1)")});
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Lecture"));
}

TEST_F(VoiceOnEngine, StopAndNextReachTheEngine)
{
    window->voice().handle_voice_command(QStringLiteral("velora cherche stop"));
    // Stopping may involve other calls, so only the presence of this one is required.
    EXPECT_TRUE(fake.commands().contains(QStringLiteral("libvlc_media_player_stop(P1)")));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Velora : cherche stop"));

    // Even after a stop, next moves on from A to B.
    window->voice().handle_voice_command(QStringLiteral("véloria suivant"));
    EXPECT_EQ(window->playback().current_path_a(), app.file(QStringLiteral("B.wav")));
    EXPECT_TRUE(shown->empty());
}

}  // namespace
