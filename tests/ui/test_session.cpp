// The session: a real window is closed and opened again on the same data
// folder, and comes back as it was left, its track loaded but silent.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "engine/fake_vlc_control.h"
#include "grid_fixture.h"
#include "library/store/database.h"
#include "library/store/session_store.h"

namespace {

// Runs main windows over one temporary data folder and a fake engine, then checks what each later
// window takes back from the player_state table. SetUp writes three tracks and prepares the
// context; open() builds a window from that context, so flags must be set before calling it. The
// folder and the fake outlive the windows, which is how one window's settings can reach the next.
// Where a test opens several windows, each is closed and destroyed before its successor is built.
struct SessionTest : ::testing::Test {
    void SetUp() override
    {
        test_app();
        // The fake is shared by the whole process, so what an earlier test left in it has to go
        // first.
        fake.reset();
        app.context().playback = {fake.library, QString()};
        app.context().window.remember_session = true;
        QDir().mkpath(app.file(QStringLiteral("0")));
        QVector<TrackFixture> tracks;
        // One byte is enough: the files only need to exist on disk, since the fake engine decodes
        // nothing.
        for (const char* title : {"A", "B", "C"}) {
            TrackFixture t;
            t.path = app.file(QStringLiteral("0/") + QString::fromLatin1(title) + QStringLiteral(".wav"));
            t.title = QString::fromLatin1(title);
            QFile file(t.path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            tracks << t;
        }
        ids = write_tracks(app.paths().db_file, tracks);
    }
    std::unique_ptr<VeloraMusicRizad> open()
    {
        auto window = make_main_window(app.context());
        window->set_dialogs(std::make_unique<RecordingDialogs>());
        // With the timer held, positions are read only when a test calls poll_audio_progress()
        // itself, so settle() cannot slip in a poll.
        window->playback().progress_timer()->stop();
        window->show();
        settle();
        return window;
    }
    // True once a media was created since the fake's log was last emptied.
    bool made_media() const { return fake.commands().join(QLatin1Char('\n')).contains(QLatin1String("media_new")); }

    FakeVlc& fake = FakeVlc::get();
    TempAppDir app;
    QVector<qint64> ids;
};

TEST_F(SessionTest, AWindowClosedAndOpenedAgainComesBackAsItWasLeft)
{
    {
        auto w = open();
        w->volume->setValue(30);
        w->eq_combo->setCurrentText(QStringLiteral("Bass Boost"));
        // Moved after the preset is chosen, and both must return: the name stays Bass Boost while
        // the tenth band reads 7.
        w->eq_sliders[9]->setValue(7);
        w->automix_btn->click();
        w->crossfade_combo->setCurrentIndex(w->crossfade_combo->findData(8000));
        w->equal_loudness_check->setChecked(false);
        w->shuffle_btn->click();  // titles
        w->repeat_btn->click();   // all → the track
        PlaybackController& pb = w->playback();
        pb.play_track_by_id(ids[1]);
        pb.add_to_queue(ids[2]);
        // Puts the first deck at 42000 of 180000 ms; the poll below is what makes the controller
        // see it before the window closes.
        fake.set_player(1, 42000, 180000, 1);
        pb.poll_audio_progress();
        w->close();
    }
    fake.reset();  // the new window's decks are P1 and P2 again
    auto w = open();
    PlaybackController& pb = w->playback();
    EXPECT_EQ(w->volume->value(), 30);
    EXPECT_EQ(w->eq_combo->currentText(), QStringLiteral("Bass Boost"));
    EXPECT_EQ(w->eq_sliders[9]->value(), 7);
    EXPECT_TRUE(pb.crossfade_enabled());
    EXPECT_EQ(pb.crossfade_ms(), 8000);
    EXPECT_FALSE(w->equal_loudness_check->isChecked());
    EXPECT_FALSE(pb.equal_loudness());
    EXPECT_EQ(pb.shuffle_mode(), ShuffleMode::Tracks);
    EXPECT_EQ(pb.repeat_mode(), RepeatMode::One);
    EXPECT_EQ(w->shuffle_btn->text(), QStringLiteral("🔀 Titres"));
    // The list keeps the order of ids even though shuffle is on.
    EXPECT_EQ(pb.playlist_ids(), ids);
    EXPECT_EQ(pb.up_next(), QVector<qint64>{ids[2]});
    // Loaded, shown, and silent until asked.
    EXPECT_EQ(pb.resume_track_id(), ids[1]);
    EXPECT_EQ(w->now_title->text(), QStringLiteral("B"));
    EXPECT_EQ(w->play_btn->text(), QStringLiteral("Lecture"));
    // The log was emptied before this window opened, so a media_new here could only come from
    // restoring the session.
    EXPECT_FALSE(made_media()) << fake.commands().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(w->status->text().startsWith(QStringLiteral("0 titre")) ||
                !w->status->text().contains(QStringLiteral("ignoré")));

    {
        // Read through a second connection while the window is open: loading the track silently
        // must not have replaced the stored 42000 with 0.
        Database db;
        db.open(app.paths().db_file);
        const QVector<DbRow> rows = db.query(QStringLiteral("SELECT value FROM player_state WHERE name = 'position_ms'"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].integer(QStringLiteral("value")), 42000);
    }
    // « Lecture » starts it where it was.
    w->play_btn->click();
    EXPECT_TRUE(fake.commands().join(QLatin1Char('\n')).contains(QStringLiteral("B.wav")));
    // Emptied after the start, so the seek looked for below can only come from the poll.
    fake.clear_log();
    // The deck reports 0, as a track just started does; the next poll must then seek it to 42000.
    fake.set_player(1, 0, 180000, 1);
    pb.poll_audio_progress();
    EXPECT_TRUE(fake.commands().join(QLatin1Char('\n')).contains(QStringLiteral("set_time(P1,42000)")))
        << fake.commands().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SessionTest, AFirstStartAndAFreshStartUseTheDefaults)
{
    {
        auto w = open();
        EXPECT_EQ(w->volume->value(), 75);
        EXPECT_EQ(w->playback().repeat_mode(), RepeatMode::All);
        EXPECT_FALSE(w->playback().resume_track_id());
        w->volume->setValue(12);
        w->close();
    }
    app.context().window.forget_session = true;
    {
        auto w = open();
        EXPECT_EQ(w->volume->value(), 75);
        w->close();
    }
    // With the flag off again a stored 12 would come back, so 75 here shows that the second run
    // left none behind.
    app.context().window.forget_session = false;
    auto w = open();
    EXPECT_EQ(w->volume->value(), 75);  // forgotten for good
}

TEST_F(SessionTest, ValuesThatNoLongerHoldAreLeftOutAndSaidOnce)
{
    {
        Database db;
        db.open(app.paths().db_file);
        create_player_state_table(db);
        // Two values cannot be used, a volume of 400 and a track id that none of the three tracks
        // has; the preset and the 12000 ms crossfade still hold. Each is judged on its own, so the
        // bad ones fall back without dragging the good ones along.
        write_player_state(db, {{QStringLiteral("volume"), qint64(400)},
                                {QStringLiteral("eq_preset"), QStringLiteral("Night Mode")},
                                {QStringLiteral("track"), qint64(999)},
                                {QStringLiteral("crossfade_ms"), qint64(12000)}});
        db.commit();
    }
    auto w = open();
    settle();
    EXPECT_EQ(w->volume->value(), 75);
    EXPECT_EQ(w->playback().crossfade_ms(), 12000);
    EXPECT_EQ(w->eq_combo->currentText(), QStringLiteral("Night Mode"));
    EXPECT_FALSE(w->playback().resume_track_id());
    EXPECT_EQ(w->status->text(), QStringLiteral("Session précédente : ignoré(s) : volume, titre chargé."));
}

}  // namespace
