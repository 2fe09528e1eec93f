// An album played as one stream, against the fake libVLC (which reads the
// stream through the binding's callbacks as soon as the media is made): the
// transport reports the track heard from the stream's position, leaves the
// change inside the stream to it, and ends the stream where the queue
// leaves the album.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "engine/fake_vlc_control.h"
#include "engine/vlc_binding.h"
#include "library/library_controller.h"
#include "playback/pcm_stream.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"
#include "support/helpers.h"
#include "support/wav_file.h"
#include "ui/main_window.h"

namespace {

class StreamDeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        fake.reset();
        app.context().playback = {fake.library, QString()};
        library = std::make_unique<LibraryController>(app.context().library);
        player = std::make_unique<PlaybackController>(app.context().playback);
        player->set_track_access(library_track_access(*library));
        player->progress_timer()->stop();  // the test polls on the fake's clock
        QObject::connect(player.get(), &PlaybackController::status_changed, [this](const QString& t) { status = t; });
        QObject::connect(player.get(), &PlaybackController::position_changed,
                         [this](qint64 at, qint64 length) { shown = {at, length}; });
        // One, Two, Three: an album of 2 s, 1 s and 1 s, mono at 44.1 kHz.
        const char* names[] = {"One", "Two", "Three"};
        const double seconds[] = {2.0, 1.0, 1.0};
        for (int i = 0; i < 3; ++i) {
            const QString path = app.file(QStringLiteral("live/%1.wav").arg(QLatin1String(names[i])));
            ASSERT_TRUE(write_pcm_wav(path, 44100, 1, static_cast<qint64>(seconds[i] * 44100),
                                      [](int, qint64 n) { return 0.3 * std::sin(n * 0.05); }));
            Database& db = library->database();
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, album) VALUES (?, ?, 'Live')"),
                       {path, QLatin1String(names[i])});
            const qint64 id = db.last_insert_id();
            db.execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, 1, ?)"), {id, i + 1});
            db.commit();
            ids << id;
        }
        library->reload_catalogue();
        player->set_queue(ids);
    }

    qint64 play_count(qint64 id)
    {
        return library->database()
            .query(QStringLiteral("SELECT play_count FROM music_tracks WHERE id=?"), {id})[0]
            .integer("play_count");
    }

    // The first player at `stream_ms` of its stream, playing, then a poll.
    void at(int64_t stream_ms)
    {
        fake.set_player(1, stream_ms, 0, 1);
        player->poll_audio_progress();
    }

    FakeVlc& fake = FakeVlc::get();
    TempAppDir app;
    std::unique_ptr<LibraryController> library;
    std::unique_ptr<PlaybackController> player;
    QVector<qint64> ids;
    QString status;
    std::pair<qint64, qint64> shown{-1, -1};
};

TEST_F(StreamDeckTest, TheStreamsPositionSaysWhichTrackPlaysAndWhere)
{
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix ? "auto mix on" : "auto mix off");
        if (automix)
            player->toggle_automix();
        fake.clear_log();
        player->play_track_by_id(ids[0]);
        // One media from the callbacks: One and Two, 3 s of stereo 4-byte
        // samples and the silence after them, read through by the engine;
        // read as raw floats.
        const QStringList made = fake.commands();
        const QString media =
            made.filter(QStringLiteral("libvlc_media_new_callbacks(")).value(0).section(QLatin1String("->"), 1);
        ASSERT_FALSE(media.isEmpty()) << made.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(made.contains(QStringLiteral("read(%1)->%2,seek->0").arg(media).arg((3000 + AlbumStream::END_PADDING_MS) * 441 / 10 * 2 * 4)));
        EXPECT_TRUE(made.contains(QStringLiteral("libvlc_media_add_option(%1,:demux=rawaud)").arg(media)));
        EXPECT_TRUE(made.contains(QStringLiteral("libvlc_media_add_option(%1,:rawaud-fourcc=f32l)").arg(media)));
        EXPECT_TRUE(made.contains(QStringLiteral("libvlc_media_add_option(%1,:rawaud-channels=2)").arg(media)));
        EXPECT_TRUE(made.contains(QStringLiteral("libvlc_media_add_option(%1,:rawaud-samplerate=44100)").arg(media)));
        const qint64 plays_one = play_count(ids[0]);
        const qint64 plays = play_count(ids[1]);

        // Near One's end nothing is handed over, faded or scheduled.
        at(1900);
        EXPECT_EQ(shown, std::make_pair(qint64{1900}, qint64{2000}));
        EXPECT_FALSE(player->advance_pending());
        EXPECT_FALSE(player->gapless_track_id().has_value());
        EXPECT_FALSE(player->crossfade_running());

        // Past the cut: Two plays, at its own time. Each track of the stream
        // counts on its own, once half of it was heard: One by now, Two
        // at 500 ms of its own.
        at(2250);
        EXPECT_EQ(player->loaded_track_id(), ids[1]);
        EXPECT_EQ(player->playlist_index(), 1);
        EXPECT_EQ(shown, std::make_pair(qint64{250}, qint64{1000}));
        EXPECT_EQ(status, QStringLiteral("Lecture : Two"));
        EXPECT_EQ(play_count(ids[0]), plays_one + 1);
        EXPECT_EQ(play_count(ids[1]), plays);
        at(2499);
        EXPECT_EQ(play_count(ids[1]), plays);
        at(2500);
        at(2700);
        EXPECT_EQ(play_count(ids[1]), plays + 1);
        EXPECT_EQ(player->active_deck(), QStringLiteral("A"));

        // A seek is within Two.
        fake.clear_log();
        player->seek_current(600);
        EXPECT_EQ(fake.commands().filter(QStringLiteral("set_time")),
                  QStringList({QStringLiteral("libvlc_media_player_set_time(P1,2600)")}));

        // Three joined the stream once Two played: it follows the same way.
        at(3100);
        EXPECT_EQ(player->loaded_track_id(), ids[2]);
        EXPECT_EQ(shown, std::make_pair(qint64{100}, qint64{1000}));
        player->stop_playback();
    }
}

TEST_F(StreamDeckTest, VolumeEgalChangedUnderAStreamKeepsEachTrackAtItsOwnGain)
{
    // One at -10 LUFS (-4 dB to the target), Two at -20 LUFS (+6 dB).
    PlaybackController::TrackAccess access = library_track_access(*library);
    access.loudness = [this](qint64 id) {
        TrackLoudness l;
        l.measured = MeasuredLevel{id == ids[0] ? -10.0 : -20.0, -12.0};
        return l;
    };
    player->set_track_access(access);
    player->play_track_by_id(ids[0]);
    at(2250);
    ASSERT_EQ(player->loaded_track_id(), ids[1]);
    EXPECT_EQ(player->gain_in_use(ids[1]), 6.0);
    // The equalizer is still One's: the stream raises Two by 10 dB over it.
    // Off, Two must play at 0 dB: the equalizer takes those 10 dB off.
    const auto preamp_given = [this] {
        const QStringList made = fake.commands().filter(QStringLiteral("libvlc_audio_equalizer_set_preamp("));
        return made.isEmpty() ? QString() : made.last().section(QLatin1Char(','), 1).chopped(1);
    };
    const struct {
        bool on;
        double heard_gain;
        double equalizer_gain;
    } steps[] = {{false, 0.0, -10.0}, {true, 6.0, -4.0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.on);
        fake.clear_log();
        player->set_equal_loudness(step.on);
        EXPECT_EQ(player->gain_in_use(ids[1]), step.heard_gain);
        EXPECT_EQ(preamp_given(), QString::number(deck_preamp_db(player->eq_preamp(), step.equalizer_gain)));
    }
}

TEST_F(StreamDeckTest, ATrackMeasuredAfterItJoinedTheStreamPlaysAtItsGain)
{
    bool measured = false;
    PlaybackController::TrackAccess access = library_track_access(*library);
    access.loudness = [&](qint64 id) {
        TrackLoudness l;
        if (id == ids[1] && measured)
            l.measured = MeasuredLevel{-20.0, -12.0};
        return l;
    };
    player->set_track_access(access);
    player->play_track_by_id(ids[0]);
    at(500);
    measured = true;
    player->loudness_measured(ids[1]);
    at(2250);
    ASSERT_EQ(player->loaded_track_id(), ids[1]);
    EXPECT_EQ(player->gain_in_use(ids[1]), 6.0);
}

TEST_F(StreamDeckTest, AQueueLeavingTheAlbumEndsTheStreamWithTheTrack)
{
    player->play_track_by_id(ids[0]);
    at(500);
    player->play_next(ids[2]);  // « Lire ensuite »: Three comes before Two
    // One's end is an ordinary end again: the advance goes to Three.
    at(1900);
    EXPECT_TRUE(player->advance_pending());
    at(2100);
    EXPECT_EQ(player->loaded_track_id(), ids[0]) << "Two was left out of the stream";
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->loaded_track_id() == ids[2]; }, 5000));
}
// libVLC's position runs ahead of what is heard: the scheduled advance does
// not cut a deck that still plays its stream, and goes once it stops, or
// after the limit for an engine that never says so.
TEST_F(StreamDeckTest, TheAdvanceWaitsWhileTheStreamStillPlays)
{
    for (const bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "the deck stops" : "the deck plays on");
        player->set_queue({ids[2], ids[0]});
        player->play_track_by_id(ids[2]);  // Three, then One: not its album's next
        at(100);
        at(900);
        ASSERT_TRUE(player->advance_pending());
        QElapsedTimer waited;
        waited.start();
        QTest::qWait(END_ADVANCE_DELAY_MS + 300);
        EXPECT_EQ(player->loaded_track_id(), ids[2]) << "cut while it played";
        if (stops)
            fake.set_player(1, 1000, 0, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->loaded_track_id() == ids[0]; }, 10000));
        if (stops)
            EXPECT_LT(waited.elapsed(), END_ADVANCE_DELAY_MS + PlaybackController::ADVANCE_WAIT_LIMIT_MS);
        else
            EXPECT_GE(waited.elapsed(), END_ADVANCE_DELAY_MS + PlaybackController::ADVANCE_WAIT_LIMIT_MS);
        player->stop_playback();
    }
}
}  // namespace
