// The window's keys, on the real window against the fake libVLC: each goes
// through the same slot as its button, and the search box keeps its own keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/fake_vlc_control.h"
#include "support/helpers.h"
#include "ui/card_grid_view.h"
#include "ui/main_window.h"

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        fake.reset();
        app.context().playback = {fake.library, QString()};
        // In a folder whose name no one-letter search matches: the search
        // also reads the folder's name, and the temporary one is random.
        QDir().mkpath(app.file(QStringLiteral("0")));
        for (const char* title : {"A", "B", "C"}) {
            const QString path = app.file(QStringLiteral("0/") + QString::fromLatin1(title) + QStringLiteral(".wav"));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("RIFF");  // an empty file would not be played
            paths << path;
        }
        window = make_main_window(app.context());
        window->playback().progress_timer()->stop();
        window->set_dialogs(std::make_unique<RecordingDialogs>());
        Database& db = window->library().database();
        for (int i = 0; i < paths.size(); ++i)
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                       {paths[i], QStringLiteral("ABC").mid(i, 1)});
        db.commit();
        window->library().reload_catalogue();  // written behind the controller's back
        window->load_tracks();  // A, B, C shown and queued, A selected
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        focus_at_start = QApplication::focusWidget();
        window->play_btn->setFocus();
        fake.clear_log();
    }

    // A key pressed and released on the window, as the keyboard sends it.
    // Media keys have no text, which QTest's character path cannot take.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::sendKeyEvent(QTest::Click, window.get(), key, QString(), modifiers);
    }

    // The path given to the engine by the last media made since the log was cleared.
    QString last_media() const
    {
        QString last;
        for (const QString& c : fake.commands())
            if (c.startsWith(QLatin1String("libvlc_media_new_path")))
                last = c;
        return last;
    }

    FakeVlc& fake = FakeVlc::get();
    TempAppDir app;
    QStringList paths;
    std::unique_ptr<VeloraMusicRizad> window;
    QWidget* focus_at_start = nullptr;
};

TEST_F(KeyboardTest, TheGridHasTheKeyboardAtStartSoSpacePlays)
{
    EXPECT_EQ(focus_at_start, window->scroll);
    window->scroll->setFocus();
    press(Qt::Key_Space);
    EXPECT_TRUE(last_media().contains(paths[0])) << last_media().toStdString();
    EXPECT_TRUE(window->search->text().isEmpty());
}

// The panel shows what plays, whatever the grid shows or selects.
TEST_F(KeyboardTest, NowPlayingKeepsTheLoadedTrackThroughSearches)
{
    press(Qt::Key_Space);  // A plays
    ASSERT_EQ(window->now_title->text(), QStringLiteral("A"));
    window->search->setText(QStringLiteral("b"));
    EXPECT_EQ(window->playback().selected_track_id(), window->card_view->id_at(0));  // B selected
    EXPECT_EQ(window->now_title->text(), QStringLiteral("A"));
    window->search->setText(QStringLiteral("nothing at all"));
    EXPECT_EQ(window->now_title->text(), QStringLiteral("A"));
    window->search->clear();
    EXPECT_EQ(window->now_title->text(), QStringLiteral("A"));
    press(Qt::Key_Space);  // paused: still loaded
    window->search->setText(QStringLiteral("c"));
    EXPECT_EQ(window->now_title->text(), QStringLiteral("A"));
    // Stopped, nothing is loaded: the panel follows the selection again.
    press(Qt::Key_MediaStop);
    EXPECT_EQ(window->now_title->text(), QStringLiteral("C"));
}

TEST_F(KeyboardTest, SpaceAndMediaKeysPlayPauseAndStopLikeTheButtons)
{
    press(Qt::Key_Space);
    EXPECT_TRUE(last_media().contains(paths[0])) << last_media().toStdString();
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Pause"));

    const struct {
        Qt::Key key;
        const char* button_after;
        bool playing_after;
    } cases[] = {
        {Qt::Key_Space, "Lecture", false},
        {Qt::Key_MediaPause, "Lecture", false},  // already paused: nothing
        {Qt::Key_MediaPlay, "Pause", true},
        {Qt::Key_MediaPlay, "Pause", true},  // already playing: nothing
        {Qt::Key_MediaTogglePlayPause, "Lecture", false},
        {Qt::Key_MediaTogglePlayPause, "Pause", true},
        {Qt::Key_MediaStop, "Lecture", false},
    };
    for (const auto& c : cases) {
        press(c.key);
        EXPECT_EQ(window->play_btn->text(), QString::fromLatin1(c.button_after)) << c.key;
        EXPECT_EQ(window->playback().is_current_playing(), c.playing_after) << c.key;
    }
}

TEST_F(KeyboardTest, CtrlArrowsAndMediaKeysMoveThroughTheQueue)
{
    const struct {
        QKeyCombination keys;
        int index_after;
    } cases[] = {
        {Qt::CTRL | Qt::Key_Right, 1},
        {Qt::CTRL | Qt::Key_Right, 2},
        {Qt::CTRL | Qt::Key_Right, 0},  // wraps
        {Qt::CTRL | Qt::Key_Left, 2},
        {QKeyCombination(Qt::Key_MediaPrevious), 1},
        {QKeyCombination(Qt::Key_MediaNext), 2},
    };
    for (const auto& c : cases) {
        fake.clear_log();
        press(c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_EQ(window->playback().playlist_index(), c.index_after);
        EXPECT_TRUE(last_media().contains(paths[c.index_after])) << last_media().toStdString();
    }
}

TEST_F(KeyboardTest, SearchBoxKeepsItsKeysCtrlFFocusesItAndEscapeClearsIt)
{
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window->search->hasFocus());
    QTest::keyClicks(window->search, QStringLiteral("b c"));
    EXPECT_EQ(window->search->text(), QStringLiteral("b c"));
    QTest::keyClick(window->search, Qt::Key_Left, Qt::ControlModifier);  // a word back, not a track
    EXPECT_TRUE(fake.commands().isEmpty()) << fake.commands().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Lecture"));

    QTest::keyClick(window->search, Qt::Key_Escape);
    EXPECT_TRUE(window->search->text().isEmpty());
    EXPECT_EQ(window->playback().shown_ids().size(), 3);
    // The keyboard is back on the grid: Space plays.
    EXPECT_TRUE(window->scroll->hasFocus());
    press(Qt::Key_Space);
    EXPECT_FALSE(last_media().isEmpty());
}

}  // namespace
