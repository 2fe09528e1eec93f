// The playback operations of the window against the fake libVLC: exact call
// sequences for engine start, direct play, crossfades, stop and the
// equalizer; the engine-missing path; the poll and end-of-track advance.
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

#include "engine/fake_vlc_control.h"
#include "engine/vlc_binding.h"
#include "library/loudness/loudness_pass.h"
#include "library/loudness/loudness_store.h"
#include "playback/playback_logic.h"
#include "support/helpers.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/seek_slider.h"
#include "ui/vu_meter.h"

namespace {

// The warning's fixed text, written out again so that a change of wording in the controller fails
// the tests. The detail follows the last colon directly, so the trailing space is part of what is
// compared.
const QString ENGINE_WARNING_START = QStringLiteral(
    "Le moteur audio professionnel Velora est manquant ou incomplet.\n\n"
    "Le client n'a rien à installer : ce composant doit être livré avec Velora Music Rizad.\n\n"
    "Solution : reconstruire/réinstaller le package Velora avec le dossier local :\n"
    "velora_audio_engine/libvlc.dll, velora_audio_engine/libvlccore.dll et velora_audio_engine/plugins/.\n\n"
    "Détail technique : ");

// The engine gets its make-up on top of the preset's preamplification.
QStringList flat_eq(const QString& eq) { return equalizer_calls(eq, EQ_ENGINE_MAKEUP_DB, QVector<double>(10, 0.0)); }

// What the window would show, recorded from the controller's signals.
struct ShownState {
    // Filled only by signals that arrive after record(). The button starts at its rest label, so a
    // test that never saw "Pause" cannot tell a return to rest from no signal at all.
    QString play_button = QStringLiteral("Lecture");
    QString status;
    QString time;
};

// Common ground of the playback tests. A test calls either make_player() or make_window() before
// anything else; pb(), db() and add_track() then work on whichever was made. Expected calls name
// the fake's handles in order of creation: I1 the instance, P1 and P2 the two decks, then M1, M2
// for media and E1, E2 for equalizers.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        // The fake engine is one object shared by every test in the process, so its log, handle
        // numbers and forced failures must be cleared before each one.
        fake.reset();
        app.context().playback = {fake.library, QString()};
        // The variable becomes an extra argument of libvlc_new, so a value inherited from the
        // shell would change the expected start sequence.
        qunsetenv("VLC_PLUGIN_PATH");
    }

    // The controller alone, over the real catalogue, with no window.
    void make_player()
    {
        // The library comes first because the track access given to the player is built on it.
        // Tests that call this again drop the old player before the old library.
        library = std::make_unique<LibraryController>(app.context().library);
        player = std::make_unique<PlaybackController>(app.context().playback);
        player->set_track_access(library_track_access(*library));
        shown = std::make_shared<std::vector<ShownDialog>>();
        // The slot holds its own reference to the list, so a later make_player() can point `shown`
        // at a new, empty list while the old player still has somewhere to write.
        QObject::connect(player.get(), &PlaybackController::warning,
                         [s = shown](const PlaybackWarning& w) { s->push_back({"warning", w.title, w.text}); });
        record(*player);
    }

    // The whole window, for what only its widgets do.
    void make_window()
    {
        // The list is taken from the recording dialogs before they are moved into the window;
        // afterwards the local pointer is empty. Dialogs and controller warnings thus end up in
        // the same `shown`.
        window = make_main_window(app.context());
        auto recording = std::make_unique<RecordingDialogs>();
        shown = recording->shown;
        window->set_dialogs(std::move(recording));
        record(window->playback());
    }

    // Stops the controller's own poll timer and keeps the last text of each signal. From here on
    // nothing is noticed about a deck until the test calls poll_audio_progress() itself, which
    // makes the number of polls exact.
    void record(PlaybackController& pc)
    {
        // Tests drive the poll themselves, on the fake engine's clock.
        pc.progress_timer()->stop();
        QObject::connect(&pc, &PlaybackController::play_button_text_changed, [this](const QString& t) { ui.play_button = t; });
        QObject::connect(&pc, &PlaybackController::status_changed, [this](const QString& t) { ui.status = t; });
        QObject::connect(&pc, &PlaybackController::time_text_changed, [this](const QString& t) { ui.time = t; });
    }

    // The window wins when there is one; otherwise the player made by make_player() is used.
    // Before either has been made, this dereferences a null pointer, as db() does.
    PlaybackController& pb() { return window ? window->playback() : *player; }
    Database& db() { return window ? window->library().database() : library->database(); }

    // Makes a file on disk, a catalogue row for it and a place at the end of the list, and returns
    // the row's id. The title is also the file name, so it must be new within a test whenever the
    // database is kept between passes.
    qint64 add_track(const QString& title)
    {
        const QString path = app.file(title + QStringLiteral(".wav"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("RIFF");  // the fake engine reads nothing; an empty file would not be played
        f.close();
        db().query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, title});
        db().commit();
        // The row just inserted has the highest id, since these tests only ever add tracks.
        const qint64 id = db().query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
        // Written behind the library controller's back: its catalogue reads it again.
        (window ? window->library() : *library).reload_catalogue();
        // The track is appended to what is already shown, so calls for A, B and C leave the list
        // A, B, C, and starting any of them makes that list the playing order.
        pb().set_queue(QVector<qint64>(pb().shown_ids()) << id);
        return id;
    }

    // Auto Mix on, A playing, then B: the fade one tick in, the log cleared.
    void start_fade_from_a_to_b()
    {
        // Leaves P1 fading out and P2 fading in after tick 1 of 62. The next tick a test makes is
        // therefore the second, which matters when it checks volumes.
        make_player();
        const qint64 a = add_track(QStringLiteral("A"));
        const qint64 b = add_track(QStringLiteral("B"));
        pb().toggle_automix();
        pb().play_track_by_id(a);
        pb().play_track_by_id(b);
        pb().crossfade_tick();
        fake.clear_log();
    }

    // Deck `index` (1 = first made) plays at `at`: the next poll hears it.
    void hear(int index, qint64 at = 250)
    {
        // The arguments are the deck, its position, its length in ms and whether it plays. Sound
        // is recognised by a position above 0 on a playing deck; that is the moment a play is
        // counted.
        fake.set_player(index, at, 30000, 1);
        pb().poll_audio_progress();
    }

    // Reads the database rather than the catalogue in memory, so it sees what was really written.
    qint64 play_count(qint64 id)
    {
        return db().query(QStringLiteral("SELECT play_count FROM music_tracks WHERE id=?"), {id})[0].integer("play_count");
    }

    // Volumes the engine received for each player since the log was cleared.
    QStringList volumes() const
    {
        // Keeps only the arguments, so a call reads "(P1,75)". A call the fake refused keeps its
        // result as well, as in "(P1,75)->-1", and would not compare equal to the plain form.
        QStringList out;
        for (const QString& c : fake.commands())
            if (c.startsWith(QLatin1String("libvlc_audio_set_volume")))
                out << c.mid(QStringLiteral("libvlc_audio_set_volume").size());
        return out;
    }

    FakeVlc& fake = FakeVlc::get();
    TempAppDir app;
    // Members are destroyed from the last to the first, so the window and the player go before the
    // library they read, and all of them before the folder that holds their files.
    std::unique_ptr<LibraryController> library;
    std::unique_ptr<PlaybackController> player;
    std::unique_ptr<VeloraMusicRizad> window;
    ShownState ui;
    std::shared_ptr<std::vector<ShownDialog>> shown;
};

// Pins the whole start sequence: one instance, two players, the active deck at the default 75 and
// the standby at 0, then a single equalizer given to both. It runs without and with a plugin path.
TEST_F(PlaybackTest, EngineStartMakesTwoDecksAtTheirVolumesWithAFlatEqualizer)
{
    for (const QString& plugins : {QString(), QStringLiteral("/opt/engine/plugins")}) {
        fake.reset();
        if (plugins.isEmpty())
            qunsetenv("VLC_PLUGIN_PATH");
        else
            qputenv("VLC_PLUGIN_PATH", plugins.toUtf8());
        make_player();
        // The fake logs the argument count before the list, so the plugin path changes both: two
        // arguments without it, three with it.
        const QString options = plugins.isEmpty() ? QStringLiteral("2,[--no-video,--quiet]")
                                                  : QStringLiteral("3,[--no-video,--quiet,--plugin-path=%1]").arg(plugins);
        QStringList expected = {QStringLiteral("libvlc_new(%1)->I1").arg(options),
                                QStringLiteral("libvlc_media_player_new(I1)->P1"),
                                QStringLiteral("libvlc_media_player_new(I1)->P2"),
                                QStringLiteral("libvlc_audio_set_volume(P1,75)"),
                                QStringLiteral("libvlc_audio_set_volume(P2,0)")};
        expected << flat_eq(QStringLiteral("E1"));
        expected << QStringLiteral("libvlc_media_player_set_equalizer(P1,E1)")
                 << QStringLiteral("libvlc_media_player_set_equalizer(P2,E1)");
        EXPECT_EQ(fake.commands(), expected) << plugins.toStdString();
        EXPECT_TRUE(pb().vlc_ready());
        // The player goes first because it reads its tracks through the library; the next pass
        // makes both again.
        player.reset();
        library.reset();
    }
    qunsetenv("VLC_PLUGIN_PATH");
}

// A failed start shows no box by itself. The reason is kept in vlc_error() and appears as the
// warning's last line once the user asks to play something.
TEST_F(PlaybackTest, EngineStartFailureIsKeptAsTheWarningDetail)
{
    fake.fail("libvlc_media_player_new");
    make_player();
    EXPECT_FALSE(pb().vlc_ready());
    EXPECT_EQ(pb().vlc_error(), QStringLiteral("Impossible de créer le lecteur libVLC"));
    pb().toggle_play();
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(shown->at(0).text, ENGINE_WARNING_START + QStringLiteral("Impossible de créer le lecteur libVLC"));
}

// With nothing playing and Auto Mix off, the track goes onto the active deck P1 and no fade is
// made. The test pins the order of calls as well as their content.
TEST_F(PlaybackTest, DirectPlayStartsTheActiveDeckAndCountsThePlay)
{
    make_player();
    const qint64 id = add_track(QStringLiteral("Alpha"));
    const QString path = app.file(QStringLiteral("Alpha.wav"));
    fake.clear_log();
    pb().play_track_by_id(id);

    // The standby deck is stopped and silenced first, so nothing left on it can be heard beside
    // the new track. Volume and equalizer come before play, which is the last call, so the first
    // sample already has the right level.
    QStringList expected = {QStringLiteral("libvlc_media_player_stop(P2)"),
                            QStringLiteral("libvlc_audio_set_volume(P2,0)"),
                            QStringLiteral("libvlc_media_new_path(I1,%1)->M1").arg(path),
                            QStringLiteral("libvlc_media_player_set_media(P1,M1)")};
    // Each play makes a fresh equalizer, here E2 in place of E1. E1 may be released while P2 was
    // last given it, because a libVLC player keeps no reference to the equalizer object it
    // receives.
    expected << flat_eq(QStringLiteral("E2"));
    expected << QStringLiteral("libvlc_media_player_set_equalizer(P1,E2)")
             << QStringLiteral("libvlc_audio_equalizer_release(E1)")
             << QStringLiteral("libvlc_media_player_set_equalizer(P2,E2)")
             << QStringLiteral("libvlc_audio_set_volume(P1,75)") << QStringLiteral("libvlc_media_player_play(P1)");
    EXPECT_EQ(fake.commands(), expected);
    // Counted once heard, not when asked.
    EXPECT_EQ(play_count(id), 0);
    hear(1);
    EXPECT_EQ(play_count(id), 1);
    EXPECT_EQ(pb().current_path_a(), path);
    EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
    EXPECT_EQ(ui.status, QStringLiteral("Lecture : Alpha"));
}

// Pins truncation, not rounding. In double arithmetic 0.29 * 100 comes out just under 29, so
// slider 29 gives 28, and 57 and 58 lose one in the same way; 0 and 100 are exact. Each case
// differs from the one before, since a slider set to its present value emits nothing.
TEST_F(PlaybackTest, VolumeSliderValuesReachTheEngineAsTruncatedPercents)
{
    make_window();
    const std::pair<int, int> cases[] = {{29, 28}, {57, 56}, {58, 57}, {100, 100}, {0, 0}};
    for (const auto& [slider, percent] : cases) {
        fake.clear_log();
        window->volume->setValue(slider);
        EXPECT_EQ(volumes(), QStringList({QStringLiteral("(P1,%1)").arg(percent), QStringLiteral("(P2,0)")}))
            << slider;
    }
}

// Follows a fade from the command to its last tick, driven by hand. The lengths are those of the
// default settings: 5000 ms at one tick every 80 ms is 62.5, cut to 62 ticks.
TEST_F(PlaybackTest, WholeFiveSecondCrossfadeFollowsTheVolumeTable)
{
    make_player();
    const qint64 first = add_track(QStringLiteral("One"));
    const qint64 second = add_track(QStringLiteral("Two"));
    pb().toggle_automix();
    pb().play_track_by_id(first);
    fake.clear_log();
    pb().play_track_by_id(second);

    // The standby deck P2 is stopped and loaded while P1 goes on playing: no call stops P1 here.
    // P2 gets volume 0 just before it starts, so it is silent from its first sample.
    QStringList expected = {QStringLiteral("libvlc_media_player_stop(P2)"),
                            QStringLiteral("libvlc_media_new_path(I1,%1)->M2").arg(app.file(QStringLiteral("Two.wav"))),
                            QStringLiteral("libvlc_media_player_set_media(P2,M2)")};
    expected << flat_eq(QStringLiteral("E3"));
    expected << QStringLiteral("libvlc_media_player_set_equalizer(P1,E3)")
             << QStringLiteral("libvlc_audio_equalizer_release(E2)")
             << QStringLiteral("libvlc_media_player_set_equalizer(P2,E3)")
             << QStringLiteral("libvlc_audio_set_volume(P2,0)") << QStringLiteral("libvlc_media_player_play(P2)");
    EXPECT_EQ(fake.commands(), expected);
    // The log of calls() also holds queries, which commands() leaves out. This one shows that the
    // old deck was asked whether it plays, on which the choice between a fade and a direct start
    // rests.
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("libvlc_media_player_is_playing(P1)")));
    EXPECT_EQ(pb().active_deck(), QStringLiteral("B"));
    EXPECT_TRUE(pb().crossfade_timer()->isActive());
    EXPECT_EQ(pb().crossfade_timer()->interval(), 80);
    EXPECT_EQ(pb().crossfade_steps(), 62);
    EXPECT_EQ(pb().current_path_b(), app.file(QStringLiteral("Two.wav")));

    // Old and new deck after each tick, in whole percents.
    const std::map<int, std::pair<int, int>> table = {{1, {73, 1}},   {2, {72, 2}},   {5, {68, 6}},
                                                      {31, {37, 37}}, {61, {1, 73}}};
    // The volumes are linear in the tick: at tick 5 the new deck gets 75 * 5 / 62 = 6.05, cut to
    // 6, and the old one 75 - 6.05 = 68.95, cut to 68. At tick 31 both are at 37.5, cut to 37.
    for (int tick = 1; tick <= 61; ++tick) {
        fake.clear_log();
        pb().crossfade_tick();
        const QStringList v = volumes();
        ASSERT_EQ(v.size(), 2) << tick;
        // From "(P1,73)" the part after the comma is "73)", and dropping its last character leaves
        // the number.
        const int old_v = v[0].section(QLatin1Char(','), 1).chopped(1).toInt();
        const int new_v = v[1].section(QLatin1Char(','), 1).chopped(1).toInt();
        EXPECT_TRUE(v[0].startsWith(QLatin1String("(P1,")) && v[1].startsWith(QLatin1String("(P2,")));
        // Each volume is truncated by itself, so the pair may add up to one percent less than the
        // master volume of 75, but never to more.
        EXPECT_TRUE(old_v + new_v == 75 || old_v + new_v == 74) << tick;
        if (table.count(tick)) {
            EXPECT_EQ(std::make_pair(old_v, new_v), table.at(tick)) << tick;
        }
    }
    fake.clear_log();
    // Tick 62 ends the fade: the last volumes of the curve, the old deck stopped, then the volumes
    // set again. The repeated calls are part of the expected sequence, so removing one in the
    // controller fails here.
    pb().crossfade_tick();
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_audio_set_volume(P1,0)"),
                                            QStringLiteral("libvlc_audio_set_volume(P2,75)"),
                                            QStringLiteral("libvlc_media_player_stop(P1)"),
                                            QStringLiteral("libvlc_audio_set_volume(P1,0)"),
                                            QStringLiteral("libvlc_audio_set_volume(P2,75)"),
                                            QStringLiteral("libvlc_audio_set_volume(P1,0)")}));
    EXPECT_FALSE(pb().crossfade_timer()->isActive());
    EXPECT_EQ(pb().crossfade_old_player(), nullptr);
    // The fade is over but Two has not been counted yet; it is counted when a poll finds its deck
    // P2 at a position above 0.
    hear(2);
    EXPECT_EQ(play_count(second), 1);
}

// There are only two decks, so a third track cannot wait for the running fade to finish. The deck
// fading out is cut and reused, and the one fading in becomes the outgoing deck of a new fade that
// starts at step 0.
TEST_F(PlaybackTest, ChangeDuringAFadeRestartsItFromTheFadingInDeck)
{
    make_player();
    const qint64 a = add_track(QStringLiteral("A"));
    const qint64 b = add_track(QStringLiteral("B"));
    const qint64 c = add_track(QStringLiteral("C"));
    pb().toggle_automix();
    pb().play_track_by_id(a);
    pb().play_track_by_id(b);
    // After ten ticks P2 has reached only 75 * 10 / 62 = 12.1, that is 12 percent, when the third
    // track is asked for.
    for (int i = 0; i < 10; ++i)
        pb().crossfade_tick();
    fake.clear_log();
    pb().play_track_by_id(c);
    // The deck that was fading out takes the new track at once, silent.
    const QStringList cmds = fake.commands();
    ASSERT_FALSE(cmds.isEmpty());
    EXPECT_EQ(cmds.first(), QStringLiteral("libvlc_media_player_stop(P1)"));
    EXPECT_TRUE(cmds.contains(QStringLiteral("libvlc_media_player_set_media(P1,M3)")));
    EXPECT_EQ(cmds.last(), QStringLiteral("libvlc_media_player_play(P1)"));
    EXPECT_EQ(pb().active_deck(), QStringLiteral("A"));
    EXPECT_EQ(pb().crossfade_step(), 0);
    EXPECT_EQ(pb().crossfade_old_player(), pb().player_b());

    // The old fading-in deck jumps near the master volume, then fades out.
    fake.clear_log();
    // The new fade knows nothing of the 12 percent P2 had reached: its first tick puts the
    // outgoing deck at 73, as in any fade at this volume.
    pb().crossfade_tick();
    EXPECT_EQ(volumes(), QStringList({QStringLiteral("(P2,73)"), QStringLiteral("(P1,1)")}));
}

// A volume change in mid-fade goes at once to the deck fading in and is taken up by the curve at
// the next tick. The outgoing deck gets no call of its own, or it would jump back to full level.
TEST_F(PlaybackTest, VolumeChangeDuringAFadeLeavesTheFadingOutDeckAlone)
{
    start_fade_from_a_to_b();
    pb().set_master_volume(80);
    EXPECT_EQ(volumes(), QStringList({QStringLiteral("(P2,80)")}));
    // The next tick brings the fading-in deck back onto the curve.
    fake.clear_log();
    // This is tick 2 at the new master volume: 80 * 2 / 62 = 2.6 gives 2, and 80 - 2.6 = 77.4
    // gives 77.
    pb().crossfade_tick();
    EXPECT_EQ(volumes(), QStringList({QStringLiteral("(P1,77)"), QStringLiteral("(P2,2)")}));
}

// One button has three effects, told apart by the state of the active deck: start the selected
// track, pause, or resume. Only the first counts a play.
TEST_F(PlaybackTest, PlayButtonStartsPausesAndResumes)
{
    make_player();
    const qint64 a = add_track(QStringLiteral("A"));
    // Nothing started yet on the active deck: the selected track plays.
    pb().set_selected_track_id(a);
    pb().toggle_play();
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("A.wav")));
    hear(1);
    EXPECT_EQ(play_count(a), 1);
    fake.clear_log();
    pb().toggle_play();
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_media_player_pause(P1)")}));
    EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
    fake.clear_log();
    // Resuming sets both volumes again before it starts the deck, and loads no media, so the track
    // goes on from where it was.
    pb().toggle_play();
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_audio_set_volume(P1,75)"),
                                            QStringLiteral("libvlc_audio_set_volume(P2,0)"),
                                            QStringLiteral("libvlc_media_player_play(P1)")}));
    EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
    EXPECT_EQ(play_count(a), 1);
}

// The list to play comes from the grid of the window, not from the queue set earlier. The queue is
// cut to Zulu alone beforehand to show that it is replaced, and its place goes back to 0.
TEST_F(PlaybackTest, PlayAllReplacesTheQueueWithTheListedTracks)
{
    make_window();
    const qint64 z = add_track(QStringLiteral("Zulu"));
    const qint64 a = add_track(QStringLiteral("Alpha"));
    pb().set_queue({a, z});
    pb().select_track(z);  // the queue at its second place
    pb().set_queue({z});
    window->play_all_visible();
    EXPECT_EQ(pb().playlist_ids(), QVector<qint64>({a, z}));  // grid order: by title here
    EXPECT_EQ(pb().playlist_index(), 0);
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("Alpha.wav")));

    window->search->setText(QStringLiteral("nothing matches this"));
    // An empty grid gives an empty playing order and no engine call at all: the deck that is
    // playing is neither stopped nor reloaded.
    fake.clear_log();
    window->play_all_visible();
    EXPECT_TRUE(pb().playlist_ids().isEmpty());
    EXPECT_TRUE(fake.commands().isEmpty());
}

// Both decks sound during a fade, so both must be stopped and silenced, and the fade's timer with
// them; otherwise its next tick would set volumes again. The paths stay, so Play can start the
// deck once more.
TEST_F(PlaybackTest, StopDuringAFadeSilencesBothDecksAndEndsIt)
{
    start_fade_from_a_to_b();
    pb().stop_playback();
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_media_player_stop(P1)"),
                                            QStringLiteral("libvlc_audio_set_volume(P1,0)"),
                                            QStringLiteral("libvlc_media_player_stop(P2)"),
                                            QStringLiteral("libvlc_audio_set_volume(P2,0)")}));
    EXPECT_FALSE(pb().crossfade_timer()->isActive());
    EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
    EXPECT_FALSE(pb().current_path_a().isEmpty());
    EXPECT_FALSE(pb().current_path_b().isEmpty());
    EXPECT_TRUE(shown->empty());
}

TEST_F(PlaybackTest, StartAfterStopPlaysAtTheMasterVolumeEvenWhenTheEngineDroppedIt)
{
    // libVLC forgets a stopped player's volume; the deck must still come
    // back at the listening volume, not at 0 and not at the engine's 100.
    make_player();
    const qint64 a = add_track(QStringLiteral("A"));
    pb().play_track_by_id(a);
    fake.drop_volume_after_stop(1, 0);
    pb().stop_playback();
    fake.clear_log();
    pb().toggle_play();
    // A volume refused with -1 is the sign that the player has lost its output. P1 is replaced by
    // a new player P3, which takes over the loaded media M1 and equalizer E2; volume 75 is set on
    // it before play. P2 is refused too but is not about to play, so it is left as it is.
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_audio_set_volume(P1,75)->-1"),
                                            QStringLiteral("libvlc_audio_set_volume(P2,0)->-1"),
                                            QStringLiteral("libvlc_media_player_new(I1)->P3"),
                                            QStringLiteral("libvlc_media_player_release(P1)"),
                                            QStringLiteral("libvlc_media_player_set_media(P3,M1)"),
                                            QStringLiteral("libvlc_media_player_set_equalizer(P3,E2)"),
                                            QStringLiteral("libvlc_audio_set_volume(P3,75)"),
                                            QStringLiteral("libvlc_media_player_play(P3)")}));
    EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
}

// The direct play of A stops the standby deck, and from then on the fake refuses that deck's
// volume. The fade must notice it while loading B and move to a new player, or B could start at
// full level over A.
TEST_F(PlaybackTest, CrossfadeOntoAStoppedDeckStartsItSilent)
{
    make_player();
    const qint64 a = add_track(QStringLiteral("A"));
    const qint64 b = add_track(QStringLiteral("B"));
    pb().toggle_automix();
    fake.drop_volume_after_stop(1, 0);
    pb().play_track_by_id(a);
    fake.clear_log();
    pb().play_track_by_id(b);
    // The stopped standby deck comes back as a fresh player, silent from its
    // first sample; the fade then drives that player.
    const QStringList cmds = fake.commands();
    ASSERT_GE(cmds.size(), 2);
    EXPECT_EQ(cmds.mid(cmds.size() - 2), QStringList({QStringLiteral("libvlc_audio_set_volume(P3,0)"),
                                                      QStringLiteral("libvlc_media_player_play(P3)")}));
    fake.clear_log();
    // The tick addresses P3, so the fade uses the deck's present player and not the handle it had
    // before the replacement.
    pb().crossfade_tick();
    EXPECT_EQ(volumes(), QStringList({QStringLiteral("(P1,73)"), QStringLiteral("(P3,1)")}));
}

// Checks three ways to change the equalizer in the window: choosing a preset, moving one slider
// and pressing reset. Each must reach both decks, the sliders, their labels and the status line
// together.
TEST_F(PlaybackTest, EqualizerValuesReachTheEngineForEachPresetAndSlider)
{
    make_window();
    for (const QString& name : eq_preset_names()) {
        if (name == QLatin1String("Flat"))
            continue;  // already current: choosing it again applies nothing
        fake.clear_log();
        window->eq_combo->setCurrentText(name);
        const EqPreset preset = eq_preset(name);
        const QStringList cmds = fake.commands();
        // Building an equalizer takes 12 calls: one that creates it, one for the preamplification
        // and ten for the bands. They come first in the log, before it is given to the players.
        ASSERT_GE(cmds.size(), 12) << name.toStdString();
        // The creating call is logged with its result, so the text after the arrow is the handle
        // the following calls must use.
        const QString eq = cmds[0].section(QStringLiteral("->"), 1);
        EXPECT_EQ(cmds.mid(0, 12), equalizer_calls(eq, EQ_ENGINE_MAKEUP_DB + preset.preamp, preset.bands)) << name.toStdString();
        EXPECT_TRUE(cmds.contains(QStringLiteral("libvlc_media_player_set_equalizer(P1,%1)").arg(eq)));
        EXPECT_TRUE(cmds.contains(QStringLiteral("libvlc_media_player_set_equalizer(P2,%1)").arg(eq)));
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(window->eq_sliders[i]->value(), static_cast<int>(preset.bands[i]));
            EXPECT_EQ(window->eq_value_labels[i]->text(), QString::number(preset.bands[i]));
        }
        EXPECT_EQ(ui.status,
                  QStringLiteral("Vrai equalizer Velora appliqué : ") + name + QStringLiteral(" + visualiseur PRO."));
    }

    window->eq_combo->setCurrentText(QStringLiteral("Night Mode"));
    fake.clear_log();
    // One slider replaces its own band only. The other nine bands and the preset's
    // preamplification of -5 dB stay, as the expected list shows.
    window->eq_sliders[0]->setValue(3);
    const QStringList cmds = fake.commands();
    ASSERT_GE(cmds.size(), 12);
    const QString eq = cmds[0].section(QStringLiteral("->"), 1);
    EXPECT_EQ(cmds.mid(0, 12), equalizer_calls(eq, EQ_ENGINE_MAKEUP_DB - 5, {3, -2, -1, 0, 1, 1, 0, -1, -2, -3}));
    EXPECT_EQ(window->eq_value_labels[0]->text(), QStringLiteral("3"));
    EXPECT_EQ(pb().eq_bands(), QVector<double>({3, -2, -1, 0, 1, 1, 0, -1, -2, -3}));
    EXPECT_EQ(ui.status, QStringLiteral("Equalizer manuel Velora appliqué + visualiseur EQ mis à jour."));

    // "Reset EQ" undoes hand moves made under another preset, and those made
    // while "Flat" is already shown: every band and the preamp reach 0.
    for (const char* shown_preset : {"Night Mode", "Flat"}) {
        SCOPED_TRACE(shown_preset);
        // In the second pass the first reset has already put the list on "Flat", so choosing it
        // again emits no change. The reset therefore cannot rely on the list's signal and must set
        // the bands itself.
        window->eq_combo->setCurrentText(QString::fromLatin1(shown_preset));
        window->eq_sliders[2]->setValue(-4);
        ASSERT_EQ(pb().eq_bands()[2], -4.0);
        fake.clear_log();
        window->reset_eq_btn->click();
        EXPECT_EQ(pb().eq_bands(), QVector<double>(10, 0.0));
        EXPECT_EQ(pb().eq_preamp(), 0.0);
        EXPECT_EQ(window->eq_combo->currentText(), QStringLiteral("Flat"));
        EXPECT_EQ(window->eq_sliders[2]->value(), 0);
        EXPECT_EQ(window->eq_value_labels[2]->text(), QStringLiteral("0"));
        const QStringList reset = fake.commands();
        ASSERT_GE(reset.size(), 12);
        EXPECT_EQ(reset.mid(0, 12), flat_eq(reset[0].section(QStringLiteral("->"), 1)));
    }
}

// The window has to be shown, because the position under the mouse is worked out from the real
// width of the bar.
TEST_F(PlaybackTest, ClickOnTheProgressBarSeeksThere)
{
    make_window();
    window->resize(1440, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    pb().play_track_by_id(add_track(QStringLiteral("Long")));
    // One poll with a 10000 ms track sets the bar's range. Without it the click would be measured
    // on a range that has nothing to do with the track.
    fake.set_player(1, 1000, 10000, 1);
    pb().poll_audio_progress();
    ASSERT_EQ(window->progress->maximum(), 10000);

    auto* bar = static_cast<SeekSlider*>(window->progress);
    const QPoint three_quarters(bar->width() * 3 / 4, bar->height() / 2);
    // Three quarters of 10000 is 7500. The bounds leave 1000 ms on either side for the margins a
    // style puts around the groove; the exact value is then taken from the bar itself.
    const int target = bar->value_at(three_quarters);
    EXPECT_GT(target, 6500);
    EXPECT_LT(target, 8500);
    fake.clear_log();
    QTest::mouseClick(bar, Qt::LeftButton, {}, three_quarters);
    // One click must give exactly one seek, to the value under the mouse, and the bar moves there
    // without waiting for the next poll.
    EXPECT_EQ(fake.commands(), QStringList{QStringLiteral("libvlc_media_player_set_time(P1,%1)").arg(target)});
    EXPECT_EQ(bar->value(), target);
}

// Runs the controller with no engine library, once with a reason and once with an empty one, for
// which a default detail is shown. Commands warn instead of failing, and the log of the fake must
// stay empty to the end.
TEST_F(PlaybackTest, WithoutAnEngineCommandsWarnAndThePlayStillCounts)
{
    for (const QString& error : {QStringLiteral("libvlc introuvable"), QString()}) {
        app.context().playback = {nullptr, error};
        fake.reset();
        make_player();
        // The database outlives the pass, so the title must differ: the length of the reason gives
        // "Solo18" and then "Solo0".
        const qint64 id = add_track(QStringLiteral("Solo%1").arg(error.size()));
        pb().play_track_by_id(id);
        ASSERT_EQ(shown->size(), 1u);
        EXPECT_EQ(shown->at(0).kind, QStringLiteral("warning"));
        EXPECT_EQ(shown->at(0).title, QStringLiteral("Moteur audio Velora manquant"));
        EXPECT_EQ(shown->at(0).text,
                  ENGINE_WARNING_START + (error.isEmpty() ? QStringLiteral("moteur audio Velora embarqué introuvable")
                                                          : error));
        // Without an engine no poll can ever hear the track, so the play is counted at the command
        // instead of at the first sound.
        EXPECT_EQ(play_count(id), 1);
        EXPECT_EQ(ui.status, QStringLiteral("Lecture : Solo%1").arg(error.size()));

        // Stop needs no engine and shows nothing.
        pb().stop_playback();
        EXPECT_EQ(shown->size(), 1u);
        EXPECT_EQ(ui.time, QStringLiteral("00:00 / 00:00"));
        pb().toggle_play();
        EXPECT_EQ(shown->size(), 2u);
        EXPECT_TRUE(fake.calls().isEmpty());
        player.reset();
        library.reset();
    }
}

// The engine refuses the media after the file itself was found. The play must then leave no trace:
// no count, no path on the deck, and the button at rest.
TEST_F(PlaybackTest, MediaThatCannotBeMadeEndsThePlayWithoutCountingIt)
{
    make_player();
    const qint64 id = add_track(QStringLiteral("Broken"));
    fake.fail("libvlc_media_new_path");
    testing::internal::CaptureStderr();
    // The call goes through run_action(), and the reason is looked for on stderr, so the capture
    // has to be open before it and closed after it.
    run_action("play_track_by_id", [&] { pb().play_track_by_id(id); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Impossible de charger le média: " + app.file(QStringLiteral("Broken.wav")).toStdString()),
              std::string::npos)
        << err;
    EXPECT_EQ(play_count(id), 0);
    EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
    EXPECT_TRUE(pb().current_path_a().isEmpty());
}

// The file is checked before any deck is touched, so the engine gets no command and a track that
// happens to be playing would not be cut.
TEST_F(PlaybackTest, MissingFileWarnsAndChangesNothing)
{
    make_player();
    const qint64 id = add_track(QStringLiteral("Gone"));
    QFile::remove(app.file(QStringLiteral("Gone.wav")));
    fake.clear_log();
    pb().play_track_by_id(id);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(shown->at(0).title, QStringLiteral("Lecture"));
    EXPECT_EQ(shown->at(0).text, QStringLiteral("Le fichier audio est introuvable."));
    EXPECT_EQ(play_count(id), 0);
    EXPECT_TRUE(fake.commands().isEmpty());
}

// "Lire" on a moved file after a track ended: the transport must not stay on
// "Pause" with a full bar and the ended track's time.
TEST_F(PlaybackTest, MissingFileAfterAnEndedTrackLeavesACleanTransport)
{
    make_player();
    const qint64 played = add_track(QStringLiteral("Played"));
    const qint64 gone = add_track(QStringLiteral("Gone"));
    QFile::remove(app.file(QStringLiteral("Gone.wav")));
    bool bar_reset = false;
    QObject::connect(player.get(), &PlaybackController::position_reset, [&] { bar_reset = true; });
    pb().play_track_by_id(played);
    fake.set_player(1, 29900, 30000, 1);
    pb().poll_audio_progress();
    // The deck was playing at the last poll and is not any more, which counts as an end. The
    // button still says "Pause" because the advance is only scheduled; the missing track is picked
    // within that delay.
    fake.set_player(1, 30000, 30000, 0);  // ended by itself
    pb().poll_audio_progress();
    ASSERT_EQ(ui.play_button, QStringLiteral("Pause"));
    ASSERT_FALSE(ui.time.isEmpty());
    // Starting and ending the first track may have reset the bar already, so the flag is cleared
    // to catch only the reset made by the pick of the missing file.
    bar_reset = false;

    pb().play_track_by_id(gone);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
    EXPECT_TRUE(bar_reset);
    EXPECT_TRUE(ui.time.isEmpty()) << ui.time.toStdString();
    EXPECT_FALSE(pb().loaded_track_id());
    // The next polls leave it so.
    pb().poll_audio_progress();
    EXPECT_TRUE(ui.time.isEmpty()) << ui.time.toStdString();

    // While music plays, a missing file only warns: the music goes on.
    pb().play_track_by_id(played);
    // Here the deck really plays when the missing file is picked. The difference from the case
    // above is only this playing flag, and it decides whether the transport is cleared.
    fake.set_player(1, 5000, 30000, 1);
    fake.clear_log();
    pb().play_track_by_id(gone);
    EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
    EXPECT_TRUE(fake.commands().isEmpty()) << fake.commands().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(pb().loaded_track_id(), played);
}

// The places wrap at both ends: back from 0 among five tracks gives 4, and forward from 4 gives 0.
// Auto Mix is off, so both plays land on deck A.
TEST_F(PlaybackTest, NextAndPreviousWrapAroundTheQueue)
{
    make_player();
    QVector<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids << add_track(QStringLiteral("T%1").arg(i));
    ASSERT_EQ(pb().playlist_index(), 0);
    pb().previous_track();
    EXPECT_EQ(pb().playlist_index(), 4);
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("T4.wav")));
    pb().next_track();
    EXPECT_EQ(pb().playlist_index(), 0);
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("T0.wav")));
}

// One poll must bring every display into line with the active deck. The times are cut to whole
// seconds: 65000 ms reads 1:05 and 187000 ms reads 3:07.
TEST_F(PlaybackTest, PollFeedsMetersTimeAndProgressFromTheActiveDeck)
{
    make_window();
    const qint64 id = add_track(QStringLiteral("Long"));
    pb().play_track_by_id(id);
    fake.set_player(1, 65000, 187000, 1);
    pb().poll_audio_progress();
    EXPECT_TRUE(window->vu_meter->playing);
    EXPECT_TRUE(window->eq_visualizer->playing);
    EXPECT_EQ(window->progress->maximum(), 187000);
    EXPECT_EQ(window->progress->value(), 65000);
    EXPECT_EQ(ui.time, QStringLiteral("1:05 / 3:07"));

    // Below one second the position part is empty.
    fake.set_player(1, 400, 187000, 1);
    pb().poll_audio_progress();
    EXPECT_EQ(ui.time, QStringLiteral(" / 3:07"));

    // Seeking goes to the active deck, in whole milliseconds.
    fake.clear_log();
    pb().seek_current(42000);
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_media_player_set_time(P1,42000)")}));
}

// Plays three tracks, Q0 to Q2, in that order. A test puts the deck near its end, polls once to
// have the advance scheduled, then lets the event loop run so that its delay can pass.
class EndOfTrackTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        make_player();
        for (int i = 0; i < 3; ++i)
            ids << add_track(QStringLiteral("Q%1").arg(i));
    }
    // Waits up to 5 s for the engine to be asked for the track's file. It searches the whole log,
    // so a test in which that track was loaded before must clear the log first, or an old call
    // would satisfy it.
    bool started(const QString& title)
    {
        return QTest::qWaitFor(
            [&] {
                const QString wanted = app.file(title + QStringLiteral(".wav"));
                for (const QString& c : fake.commands())
                    if (c.startsWith(QLatin1String("libvlc_media_new_path")) && c.contains(wanted))
                        return true;
                return false;
            },
            5000);
    }
    QVector<qint64> ids;
};

// At 9700 of 10000 ms the track is inside its end window, and the poll schedules one advance. The
// guard marks that end as dealt with, so further polls before the change cannot skip a second
// track.
TEST_F(EndOfTrackTest, LastTrackEndingWrapsToTheFirst)
{
    pb().play_track_by_id(ids[2]);
    fake.set_player(1, 9700, 10000, 1);
    fake.clear_log();
    pb().poll_audio_progress();
    EXPECT_TRUE(pb().end_guard());
    // A second poll in the end window schedules nothing more.
    pb().poll_audio_progress();
    ASSERT_TRUE(started(QStringLiteral("Q0")));
    EXPECT_EQ(pb().playlist_index(), 0);

    // The new track, well before its end, clears the guard.
    fake.set_player(1, 0, 10000, 1);
    // The guard must be lifted by the new track, or that track's own end would be ignored. A
    // position well before the end is what lifts it.
    pb().poll_audio_progress();
    EXPECT_FALSE(pb().end_guard());
}

// The only poll finds the deck already not playing near its end. No earlier poll saw it play, so
// this is not taken as an end; the next test shows the other case.
TEST_F(EndOfTrackTest, NothingIsScheduledWhileTheDeckIsNotPlaying)
{
    pb().play_track_by_id(ids[0]);
    fake.set_player(1, 9800, 10000, 0);
    pb().poll_audio_progress();
    EXPECT_FALSE(pb().end_guard());
}

TEST_F(EndOfTrackTest, DeckEndingBetweenTwoPollsStillAdvances)
{
    // The engine's position moves in steps of about 300 ms: the last poll
    // while playing can fall just before the end window, and the next one
    // finds the deck ended.
    pb().play_track_by_id(ids[0]);
    // With 399 ms left the position is still outside the end window, so this poll schedules
    // nothing but remembers that the deck was playing.
    fake.set_player(1, 9601, 10000, 1);
    pb().poll_audio_progress();
    EXPECT_FALSE(pb().end_guard());
    fake.set_player(1, 9902, 10000, 0);
    pb().poll_audio_progress();
    EXPECT_TRUE(pb().end_guard());
    ASSERT_TRUE(started(QStringLiteral("Q1")));
}

// The engine shows exactly what it shows at a natural end: playing at one poll, not playing at the
// next, close to the end. Only the command given in between tells the two apart.
TEST_F(EndOfTrackTest, PauseOrStopNearTheEndIsNotAnEnd)
{
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"pause button", [&] { pb().toggle_play(); }},
        {"stop", [&] { pb().stop_playback(); }},
        {"voice pause", [&] { pb().voice_pause_current_deck(); }},
    };
    for (const auto& [name, command] : commands) {
        pb().play_track_by_id(ids[0]);
        fake.set_player(1, 9601, 10000, 1);
        pb().poll_audio_progress();
        command();
        fake.set_player(1, 9800, 10000, 0);
        fake.clear_log();
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().end_guard()) << name;
        // A wrong advance would load its track only after the delay, so the log is read once that
        // delay and a margin have passed.
        QTest::qWait(END_ADVANCE_DELAY_MS + 150);
        EXPECT_FALSE(fake.commands().join(QLatin1Char('\n')).contains(QLatin1String("libvlc_media_new_path")))
            << name;
    }
}

// A track too short to lie 1200 ms before its end (a jingle) clears the
// guard in its first half, and its own end leads on to the next track.
TEST_F(EndOfTrackTest, ShortTrackStartedByTheAdvanceLeadsOnAtItsEnd)
{
    // Q0 ends first, so that Q1 starts with the guard still set from that advance. That is the
    // state in which a short track could get stuck.
    pb().play_track_by_id(ids[0]);
    fake.set_player(1, 9700, 10000, 1);
    pb().poll_audio_progress();
    ASSERT_TRUE(started(QStringLiteral("Q1")));
    const struct {
        qint64 position;
        bool guard;
    } polls[] = {{0, false}, {300, false}, {600, false}, {900, true}, {1100, true}};
    // Over 1200 ms the guard goes at position 0 and stays off to 600, the middle. At 900 there are
    // 300 ms left, which is in the end window: the guard is set again and Q2 is scheduled.
    for (const auto& p : polls) {
        fake.set_player(1, p.position, 1200, 1);
        pb().poll_audio_progress();
        EXPECT_EQ(pb().end_guard(), p.guard) << p.position;
    }
    EXPECT_TRUE(started(QStringLiteral("Q2")));
}

// An advance that is scheduled but not yet run must give way to any command of the user. Otherwise
// the next track would start a moment after a stop, or replace the track just picked.
TEST_F(EndOfTrackTest, StopPauseSeekPlayOrAPickCallsOffTheScheduledAdvance)
{
    const struct {
        const char* name;
        std::function<void()> command;
        int index_after;
    } cases[] = {
        {"stop", [&] { pb().stop_playback(); }, 0},
        {"pause", [&] { pb().toggle_play(); }, 0},
        {"seek", [&] { pb().seek_current(2000); }, 0},
        {"track picked", [&] { pb().play_track_by_id(ids[2]); }, 2},
        // Play pressed just after the end replays the track, and the advance
        // must not replace it a moment later.
        {"play after the end",
         [&] {
             fake.set_player(1, 10000, 10000, 0);
             pb().toggle_play();
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same point: Q0 playing, 300 ms from its end, its advance
        // pending.
        pb().play_track_by_id(ids[0]);
        fake.set_player(1, 9700, 10000, 1);
        pb().poll_audio_progress();
        ASSERT_TRUE(pb().advance_pending());
        c.command();
        EXPECT_FALSE(pb().advance_pending());
        fake.clear_log();
        QTest::qWait(END_ADVANCE_DELAY_MS + 150);
        EXPECT_FALSE(fake.commands().join(QLatin1Char('\n')).contains(QLatin1String("libvlc_media_new_path")));
        EXPECT_EQ(pb().playlist_index(), c.index_after);
        // Played on into its end window, the track schedules its own advance.
        fake.set_player(1, 9800, 10000, 1);
        // The command must also have lifted the guard. If only the advance were dropped, the same
        // track reaching its end later would lead nowhere.
        pb().poll_audio_progress();
        EXPECT_TRUE(pb().advance_pending());
        pb().stop_playback();
    }
}

// ---- what plays next: the context, repeat and « À suivre »

TEST_F(EndOfTrackTest, ASearchWhilePlayingLeavesWhatPlaysNext)
{
    // The list shown and the list being played are two things. Changing the first leaves
    // playlist_ids() and the next track alone, until a play is started from the new list.
    pb().play_track_by_id(ids[0]);
    pb().set_queue({ids[2]});  // a search: the grid lists Q2 alone
    fake.set_player(1, 9700, 10000, 1);
    fake.clear_log();
    pb().poll_audio_progress();
    ASSERT_TRUE(started(QStringLiteral("Q1")));
    EXPECT_EQ(pb().playlist_ids(), ids);
    // A play started from the new list makes it the context.
    pb().play_track_by_id(ids[2]);
    EXPECT_EQ(pb().playlist_ids(), QVector<qint64>{ids[2]});
}

// Starts the last track under each repeat mode and lets it end: All goes to the first, One plays
// the same track again, Off stops. Only the last empties the loaded track and puts the button at
// rest.
TEST_F(EndOfTrackTest, RepeatDecidesWhatFollowsTheLastTrack)
{
    const struct {
        RepeatMode mode;
        const char* next;  // none: playback stops
    } cases[] = {{RepeatMode::All, "Q0"}, {RepeatMode::One, "Q2"}, {RepeatMode::Off, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        pb().set_repeat_mode(c.mode);
        pb().play_track_by_id(ids[2]);
        fake.set_player(1, 9700, 10000, 1);
        fake.clear_log();
        pb().poll_audio_progress();
        if (c.next) {
            EXPECT_TRUE(started(QString::fromLatin1(c.next)));
        } else {
            QTest::qWait(END_ADVANCE_DELAY_MS + 150);
            EXPECT_FALSE(fake.commands().join(QLatin1Char('\n')).contains(QLatin1String("libvlc_media_new_path")));
            EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
            EXPECT_FALSE(pb().loaded_track_id().has_value());
        }
        pb().stop_playback();
        fake.set_player(1, 0, 10000, 1);  // well before the end: the guard clears
        pb().poll_audio_progress();
    }
    // The track played again starts from 0 with no fade, Auto Mix or not.
    fake.set_player(1, 0, 10000, 0);
    // The deck was made to report that it is not playing just before this. With Auto Mix on and a
    // playing deck, the next play would fade onto deck B, while this part needs Q1 alone on deck
    // A.
    pb().toggle_automix();
    pb().set_repeat_mode(RepeatMode::One);
    pb().play_track_by_id(ids[1]);
    fake.set_player(1, 9700, 10000, 1);
    fake.clear_log();
    pb().poll_audio_progress();
    ASSERT_TRUE(started(QStringLiteral("Q1")));
    EXPECT_FALSE(pb().crossfade_running());
    EXPECT_EQ(pb().active_deck(), QStringLiteral("A"));
}

// Queued tracks are taken from the front before the playing order, and they do not move its place.
// So after Q1 and Q2 from the queue, the order goes on from Q0 to Q1, which is heard a second
// time.
TEST_F(EndOfTrackTest, QueuedTracksPlayFirstThenTheContextGoesOnWhereItWas)
{
    pb().play_track_by_id(ids[0]);
    pb().add_to_queue(ids[2]);
    pb().play_next(ids[1]);  // goes before Q2
    EXPECT_EQ(pb().up_next(), QVector<qint64>({ids[1], ids[2]}));
    for (const char* next : {"Q1", "Q2", "Q1"}) {
        SCOPED_TRACE(next);
        fake.set_player(1, 9700, 10000, 1);
        fake.clear_log();
        pb().poll_audio_progress();
        ASSERT_TRUE(started(QString::fromLatin1(next)));
        // Lifts the guard left by the last advance; without this poll the next round's end would
        // be ignored.
        fake.set_player(1, 0, 10000, 1);  // the new track, well before its end
        pb().poll_audio_progress();
    }
    EXPECT_TRUE(pb().up_next().isEmpty());
    EXPECT_EQ(pb().playlist_index(), 1);
}

// Tracks with measured levels and album order, read through the library as
// the window reads them.
// Tracks that cannot play, in the queue: Q1 is made unplayable one way or
// another, and Q0 ends.
class FailedTrackTest : public EndOfTrackTest {
protected:
    // The clock is replaced because a track is judged silent by the time that has gone by. Tests
    // add to `now` instead of waiting for real seconds.
    void SetUp() override
    {
        EndOfTrackTest::SetUp();
        pb().set_clock([this] { return now; });
    }
    QString path(int i) const { return app.file(QStringLiteral("Q%1.wav").arg(i)); }
    // Q0 plays, is heard, and ends by itself; the advance is let run.
    void end_first()
    {
        // Leaves the test just after the advance from Q0, with whatever it chose loaded. Q0 must
        // be heard first so that it counts as played, then stop by itself at 9902 of 10000 ms.
        pb().play_all(ids);
        hear(1);
        fake.set_player(1, 9902, 10000, 0);
        pb().poll_audio_progress();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pb().advance_pending(); }, 5000));
    }
    qint64 now = 1000;
};

// The same unplayable file is met in two ways. In the advance it is skipped and named on the
// status line, with no box to answer; picked by hand it gives a box, and the current track plays
// on. Neither counts a play.
TEST_F(FailedTrackTest, TheAdvanceSkipsAFileThatCannotPlayAndAPickShowsWhy)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> spoil;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"empty", [](const QString& p) { QFile(p).resize(0); }, QStringLiteral("fichier vide")},
        {"folder", [](const QString& p) { QFile::remove(p), QDir().mkpath(p); }, QStringLiteral("le chemin est un dossier")},
        {"missing", [](const QString& p) { QFile::remove(p); }, QStringLiteral("fichier introuvable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file, a folder or nothing at this path. The first call
        // removes a file, the second a folder, and a new readable file is written before it is
        // spoilt again.
        QFile::remove(path(1));
        QDir(path(1)).removeRecursively();
        QFile f(path(1));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        f.close();
        c.spoil(path(1));
        shown->clear();
        end_first();
        EXPECT_EQ(pb().current_path(), path(2));
        EXPECT_EQ(ui.status, QStringLiteral("Titre ignoré : « Q1.wav » (%1). Lecture : Q2").arg(c.reason));
        EXPECT_TRUE(shown->empty());
        EXPECT_EQ(play_count(ids[1]), 0);

        // Picked by hand: a box, and the music goes on.
        pb().play_track_by_id(ids[1]);
        ASSERT_EQ(shown->size(), 1u);
        EXPECT_EQ(shown->at(0).title, QStringLiteral("Lecture"));
        // A missing file keeps its own general sentence, the same as in
        // MissingFileWarnsAndChangesNothing; the other reasons name the file and say why.
        EXPECT_EQ(shown->at(0).text, c.reason == QLatin1String("fichier introuvable")
                                         ? QStringLiteral("Le fichier audio est introuvable.")
                                         : QStringLiteral("Impossible de lire « Q1.wav » : %1.").arg(c.reason));
        EXPECT_EQ(pb().current_path(), path(2));
        EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
        EXPECT_EQ(play_count(ids[1]), 0);
        pb().stop_playback();
    }
}

// Here the file looks fine and fails only once loaded, so the failure is found by a later poll.
// Three signs are tried: an engine error, an end reached before any sound, and no sound within the
// time limit.
TEST_F(FailedTrackTest, ATrackTheEngineGivesUpOnOrThatStaysSilentFails)
{
    struct Case {
        const char* name;
        // 7 and 6 are libVLC's states for an error and for an ended media. With -1 no state is set
        // and only the clock moves.
        int state;         // what the engine reports, or -1
        qint64 wait_ms;    // time let go by before the poll
        const char* reason;
    };
    for (const Case& c : {Case{"engine error", 7, 0, "le moteur audio ne peut pas le lire"},
                          Case{"ended unheard", 6, 0, "le moteur audio ne peut pas le lire"},
                          Case{"silent", -1, TRACK_SOUND_LIMIT_MS + 100, "aucun son au bout de 2 s"}}) {
        SCOPED_TRACE(c.name);
        shown->clear();
        // In the advance: skipped, named on the status line.
        end_first();
        ASSERT_EQ(pb().current_path(), path(1));
        // Position 0 and length 0 on a playing deck are normal for a track that is just opening.
        // The first poll must not give up on it yet.
        fake.set_player(1, 0, 0, 1);
        pb().poll_audio_progress();
        ASSERT_EQ(pb().current_path(), path(1)) << "failed before its time";
        if (c.state >= 0)
            fake.set_state(1, c.state);
        now += c.wait_ms;
        pb().poll_audio_progress();
        EXPECT_EQ(pb().current_path(), path(2));
        EXPECT_EQ(ui.status, QStringLiteral("Titre ignoré : « Q1.wav » (%1). Lecture : Q2").arg(QString::fromUtf8(c.reason)));
        EXPECT_EQ(play_count(ids[1]), 0);
        EXPECT_TRUE(shown->empty());

        // By hand: a box and a transport at rest.
        pb().play_track_by_id(ids[1]);
        // Unlike a file refused before loading, this pick has already replaced the media on the
        // deck. There is no music left to go back to, so the transport ends at rest beside the
        // box.
        fake.set_player(1, 0, 0, 1);
        if (c.state >= 0)
            fake.set_state(1, c.state);
        now += c.wait_ms;
        pb().poll_audio_progress();
        ASSERT_EQ(shown->size(), 1u);
        EXPECT_EQ(shown->at(0).text, QStringLiteral("Impossible de lire « Q1.wav » : %1.").arg(QString::fromUtf8(c.reason)));
        EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
        EXPECT_TRUE(ui.time.isEmpty());
        EXPECT_EQ(play_count(ids[1]), 0);
        pb().stop_playback();
    }
    // A pause during the first two seconds is no silence of the track's own.
    pb().play_track_by_id(ids[1]);
    fake.set_player(1, 0, 0, 1);
    pb().toggle_play();
    // Ten times the limit goes by while the deck is paused. The track is still loaded after
    // resuming, so paused time is not held against it, and it counts once it is heard.
    now += 10 * TRACK_SOUND_LIMIT_MS;
    pb().poll_audio_progress();
    pb().toggle_play();
    pb().poll_audio_progress();
    EXPECT_EQ(pb().current_path(), path(1));
    hear(1);
    EXPECT_EQ(play_count(ids[1]), 1);
}

// With both following files gone, the search must end instead of going round the queue. A last
// track that ends wraps to the first by default, but here the skips run to the end of the queue
// and playback stops, even though Q0 itself could play again.
TEST_F(FailedTrackTest, MissingFilesInARowAreSkippedToTheEndOfTheQueueWhichStopsClean)
{
    QFile::remove(path(1));
    QFile::remove(path(2));
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix ? "Auto Mix, fading before the end" : "plain advance");
        if (automix) {
            pb().toggle_automix();
            pb().play_all(ids);
            hear(1);
            // The fade's point: the next is looked for, none can play, Q0 plays out.
            fake.set_player(1, 6000, 10000, 1);
            // The fade's place in a 10000 ms track is 5000, so 6000 is past it. The search finds
            // nothing to fade into and must leave Q0 playing to its real end.
            pb().poll_audio_progress();
            EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
            EXPECT_EQ(pb().current_path(), path(0));
            fake.set_player(1, 9902, 10000, 0);
            pb().poll_audio_progress();
            QTest::qWait(END_ADVANCE_DELAY_MS + 100);
        } else {
            end_first();
        }
        // Only the last track skipped is named, Q2 here, followed by the end of the queue.
        EXPECT_EQ(ui.status, QStringLiteral("Titre ignoré : « Q2.wav » (fichier introuvable). Fin de la file."));
        EXPECT_TRUE(shown->empty());
        EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
        EXPECT_TRUE(ui.time.isEmpty());
        EXPECT_FALSE(pb().loaded_track_id());
        EXPECT_FALSE(pb().is_current_playing());
        // Both passes play Q0 from the same database, so its count is 1 after the first and 2
        // after the second. The failed search in mid-track must not add one.
        EXPECT_EQ(play_count(ids[0]), automix ? 2 : 1);
    }
}

TEST_F(EndOfTrackTest, APauseInTheLastSecondResumesToTheEndAndTheAdvanceFollows)
{
    pb().play_track_by_id(ids[0]);
    hear(1);
    struct Case {
        qint64 paused_at;
        bool ended_while_paused;
        bool reopened;
    };
    // A pause in mid-track resumes with a plain play. A deck that ended while paused, or one
    // paused 600 ms before the end, is opened again and put back at the place where it was paused.
    for (const Case& c : {Case{5000, false, false}, Case{5000, true, true}, Case{9400, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.paused_at << (c.ended_while_paused ? " ended" : ""));
        fake.set_player(1, c.paused_at, 10000, 1);
        pb().poll_audio_progress();
        pb().toggle_play();
        EXPECT_EQ(ui.play_button, QStringLiteral("Lecture"));
        if (c.ended_while_paused)
            fake.set_state(1, 6);
        fake.clear_log();
        pb().toggle_play();
        QStringList expected = {QStringLiteral("libvlc_audio_set_volume(P1,75)"),
                                QStringLiteral("libvlc_audio_set_volume(P2,0)")};
        // The media already made is given to the player again, so M1 appears and no new media is
        // created. The seek comes after play because libVLC ignores a time set on a player that
        // has not started.
        if (c.reopened)
            expected << QStringLiteral("libvlc_media_player_set_media(P1,M1)")
                     << QStringLiteral("libvlc_media_player_play(P1)")
                     << QStringLiteral("libvlc_media_player_set_time(P1,%1)").arg(c.paused_at);
        else
            expected << QStringLiteral("libvlc_media_player_play(P1)");
        EXPECT_EQ(fake.commands(), expected);
        EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));
        EXPECT_TRUE(pb().is_current_playing());
    }
    // The reopened deck plays out its end, which may fall between two polls
    // and show only in its state: the advance follows.
    fake.set_player(1, 9400, 10000, 1);
    // The playing flag still says 1 and the position has not moved on; only the ended state shows
    // that the track is over.
    fake.set_state(1, 6);
    pb().poll_audio_progress();
    EXPECT_TRUE(pb().advance_pending());
    ASSERT_TRUE(started(QStringLiteral("Q1")));
}

// Adds measured levels and albums to the controller, with no window. The figures are written
// straight to the store by measure(), so no audio is analysed and the expected gains follow from
// round numbers.
class AutoMixTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        make_measured_player();
    }

    // A fresh controller; with `reset_engine` the fake's log and handle
    // names start again from scratch too.
    void make_measured_player(bool reset_engine = false)
    {
        // Taken down in order of use: the player reads through the pass and the library, and the
        // pass is built on the library. The fake is reset only after that, so calls made while the
        // old player closes do not reach the new log. The database stays, with its tracks and
        // counts.
        player.reset();
        pass.reset();
        library.reset();
        if (reset_engine)
            fake.reset();
        make_player();
        pass = std::make_unique<LoudnessPass>(*library);
        // Replaces the access set by make_player() with one that also knows the loudness pass,
        // which is how gains and sound limits reach the player.
        player->set_track_access(library_track_access(*library, pass.get()));
        player->set_clock([this] { return now; });
    }

    // Stores figures for a track as if the pass had measured it: loudness and peak in dB, the rest
    // in ms. The figures are kept with a stamp of the file, so the track's row and its file must
    // both exist.
    void measure(qint64 id, double lufs, double peak, qint64 sound_start, qint64 sound_end, qint64 duration)
    {
        const QString path = *read_track_path(db(), id);
        store_loudness(db(), id, *read_file_stamp(path), LoudnessFigures{lufs, peak, sound_start, sound_end, duration});
        db().commit();
    }

    // The tracks, in this order, as one album in their folder.
    void album(const QVector<qint64>& tracks)
    {
        // The order of the argument gives the track numbers, from 1 on disc 1. All files lie in
        // one folder already, as add_track() puts them there.
        for (int i = 0; i < tracks.size(); ++i) {
            db().execute(QStringLiteral("UPDATE music_tracks SET album = 'Live' WHERE id = ?"), {tracks[i]});
            db().execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, 1, ?)"),
                         {tracks[i], i + 1});
        }
        db().commit();
        // Behind the controller's back too: its catalogue and albums read it again.
        (window ? window->library() : *library).reload_catalogue();
    }

    // The preamplification each player got from the equalizers made since
    // the log was cleared, the last one given to it, less the engine's make-up.
    std::map<QString, double> preamps() const
    {
        // Reads the log in order and pairs two kinds of call: the preamplification of each
        // equalizer, then the player it is given to. With two per player the later one wins, which
        // is what would be heard.
        std::map<QString, double> of_equalizer, out;
        static const QRegularExpression set_preamp(QStringLiteral("^libvlc_audio_equalizer_set_preamp\\((E\\d+),(.*)\\)$"));
        static const QRegularExpression given(QStringLiteral("^libvlc_media_player_set_equalizer\\((P\\d+),(E\\d+)\\)$"));
        for (const QString& c : fake.commands()) {
            if (const auto m = set_preamp.match(c); m.hasMatch())
                of_equalizer[m.captured(1)] = m.captured(2).toDouble() - EQ_ENGINE_MAKEUP_DB;
            // The lookup throws if an equalizer made before the log was cleared is given to a
            // player, so a test must clear the log before the command that builds it and not in
            // between.
            if (const auto m = given.match(c); m.hasMatch())
                out[m.captured(1)] = of_equalizer.at(m.captured(2));
        }
        return out;
    }

    // Compares the whole call with its arguments, so a call logged with a result after an arrow is
    // not counted.
    int count(const QString& call) const { return static_cast<int>(fake.commands().count(call)); }

    std::unique_ptr<LoudnessPass> pass;
    qint64 now = 1000;
};

// The gain that evens out loudness sits in each deck's equalizer, not in its volume. So a fade
// keeps the usual volume table while the two decks have different gains. The figures imply a level
// of -14: a track at -8 gets -6 dB and one at -20 gets +6 dB.
TEST_F(AutoMixTest, EachDeckKeepsItsOwnGainThroughAFadeOnTopOfThePreset)
{
    const qint64 a = add_track(QStringLiteral("A"));
    const qint64 b = add_track(QStringLiteral("B"));
    measure(a, -8.0, -3.0, 0, 30000, 30000);   // 6 dB down
    measure(b, -20.0, -14.0, 0, 30000, 30000);  // 6 dB up, its peak well below the ceiling
    pb().toggle_automix();
    fake.clear_log();
    pb().play_track_by_id(a);
    // One track: one equalizer for both decks, as without gains.
    EXPECT_EQ(preamps(), (std::map<QString, double>{{"P1", -6.0}, {"P2", -6.0}}));
    EXPECT_EQ(count(QStringLiteral("libvlc_audio_set_volume(P1,75)")), 1);

    fake.clear_log();
    pb().play_track_by_id(b);
    // During the fade A must keep its -6 dB on P1. If B's equalizer went to both decks, as it does
    // without gains, A would jump by 12 dB as it fades out.
    EXPECT_EQ(preamps(), (std::map<QString, double>{{"P1", -6.0}, {"P2", 6.0}}));
    EXPECT_EQ(pb().gain_in_use(a), -6.0);
    EXPECT_EQ(pb().gain_in_use(b), 6.0);
    // The fade's volumes are those of any fade: the gains are not in them.
    fake.clear_log();
    pb().crossfade_tick();
    EXPECT_EQ(volumes(), QStringList({QStringLiteral("(P1,73)"), QStringLiteral("(P2,1)")}));
    // One tick was made above, so the loop starts at 2 and ends exactly on the last step. The old
    // deck is then free and A no longer has a gain in use.
    for (int i = 2; i <= pb().crossfade_steps(); ++i)
        pb().crossfade_tick();
    EXPECT_FALSE(pb().gain_in_use(a).has_value());

    // A preset adds its own preamplification to the deck's gain, up to the
    // engine's +20 dB with the make-up.
    fake.clear_log();
    pb().apply_eq_preset(QStringLiteral("Metal"));
    // B's 6 dB and the 2 dB of "Metal" make 8. That is also the most that fits under the engine's
    // limit with the make-up on top, so "Hardcore" below comes out no higher.
    EXPECT_EQ(preamps(), (std::map<QString, double>{{"P1", 8.0}, {"P2", 8.0}}));
    fake.clear_log();
    pb().apply_eq_preset(QStringLiteral("Hardcore"));
    EXPECT_EQ(preamps(), (std::map<QString, double>{{"P1", 8.0}, {"P2", 8.0}}));
    pb().apply_eq_preset(QStringLiteral("Metal"));
    // Unticked, the playing deck goes back to the preset alone at once.
    fake.clear_log();
    pb().set_equal_loudness(false);
    // Only the preset's 2 dB are left. The gain in use for B is 0 and not empty, because B is
    // still loaded.
    EXPECT_EQ(preamps(), (std::map<QString, double>{{"P1", 2.0}, {"P2", 2.0}}));
    EXPECT_EQ(pb().gain_in_use(b), 0.0);
    EXPECT_EQ(ui.status, QStringLiteral("Volume égal désactivé."));
}

TEST_F(AutoMixTest, UntickedBoxesLeaveTheEndOfATrackAsItWasWithFiguresOrWithout)
{
    // Auto Mix on, a track played to its end and faded into the next: with
    // both boxes unticked, figures change none of the engine's calls.
    QStringList runs[2];
    // Run 0 has no figures and run 1 has some that would change both the gain and the fade's place
    // if they were used. The two logs are then compared whole.
    for (int run = 0; run < 2; ++run) {
        make_measured_player(true);
        // The database is kept between the runs, so the titles differ; handle numbers start again
        // because the fake is reset.
        const qint64 a = add_track(QStringLiteral("A%1").arg(run));
        const qint64 b = add_track(QStringLiteral("B%1").arg(run));
        pb().set_queue({a, b});
        if (run == 1) {
            measure(a, -8.0, -3.0, 400, 26000, 30000);
            measure(b, -26.0, -20.0, 1500, 30000, 30000);
        }
        pb().set_equal_loudness(false);
        pb().set_end_mix(false);
        pb().toggle_automix();
        pb().play_track_by_id(a);
        // 21000 is 5 s before the last measured sound and 25000 is 5 s before the nominal end. A
        // fade at either would show that a box is ignored; only 29700, in the end window, may
        // schedule the advance.
        for (qint64 position : {15000, 21000, 25000, 29700}) {
            fake.set_player(1, position, 30000, 1);
            pb().poll_audio_progress();
        }
        EXPECT_TRUE(pb().advance_pending()) << run;
        // The fade is stepped here, not by its own timer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pb().advance_pending(); }, 5000));
        // The fade's timer may have ticked before it is stopped here, so the loop goes on from the
        // step reached. Both runs thus make the same number of ticks in all.
        pb().crossfade_timer()->stop();
        for (int i = pb().crossfade_step(); i < pb().crossfade_steps(); ++i)
            pb().crossfade_tick();
        pb().apply_eq_preset(QStringLiteral("Bass Boost"));
        // All calls are compared, queries included. The run's number in the file names is the only
        // expected difference and is evened out first.
        runs[run] = fake.calls().replaceInStrings(QStringLiteral("A1.wav"), QStringLiteral("A0.wav"))
                        .replaceInStrings(QStringLiteral("B1.wav"), QStringLiteral("B0.wav"));
    }
    EXPECT_EQ(runs[1], runs[0]);
}

// With the end mix on, the fade is placed from the sound of the tracks: it ends at the last sound
// of the old one, and the new one starts at its first. Each case checks a position 100 ms too
// early and then the exact one.
TEST_F(AutoMixTest, TheAdvanceFadesBeforeTheLastSoundAndTheNextStartsAtItsFirst)
{
    const struct {
        const char* name;
        bool measured;
        qint64 length, sound_end;
        qint64 before, at;  // positions just before and at the fade's start
        int steps;
    } cases[] = {
        // 5 s before the last sound at 26 s: the 4 s of silence after it never play.
        {"measured", true, 30000, 26000, 20900, 21000, 62},
        // Not measured yet: the nominal end stands for the last sound.
        {"not measured", false, 30000, 30000, 24900, 25000, 62},
        // Shorter than two fades: its first half is heard, the fade takes the second.
        {"short", true, 4000, 4000, 1900, 2000, crossfade_ticks(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_measured_player(true);
        const qint64 a = add_track(QStringLiteral("A_%1").arg(QString::fromLatin1(c.name)));
        const qint64 b = add_track(QStringLiteral("B_%1").arg(QString::fromLatin1(c.name)));
        pb().set_queue({a, b});
        if (c.measured) {
            measure(a, -14.0, -3.0, 0, c.sound_end, c.length);
            measure(b, -14.0, -3.0, 1500, 30000, 30000);
        }
        pb().toggle_automix();
        pb().play_track_by_id(a);
        fake.set_player(1, c.before, c.length, 1);
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().crossfade_running());
        fake.clear_log();
        fake.set_player(1, c.at, c.length, 1);
        pb().poll_audio_progress();
        ASSERT_TRUE(pb().crossfade_running());
        EXPECT_EQ(pb().active_deck(), QStringLiteral("B"));
        EXPECT_EQ(pb().crossfade_steps(), c.steps);
        // B's first sound is at 1500 ms, so its deck is moved there once. Without figures nothing
        // is known about its start and it plays from 0.
        EXPECT_EQ(count(QStringLiteral("libvlc_media_player_set_time(P2,1500)")), c.measured ? 1 : 0);
        EXPECT_EQ(pb().playlist_index(), 1);
        hear(2, 1600);
        EXPECT_EQ(play_count(b), 1);
        EXPECT_EQ(ui.status, QStringLiteral("Lecture : B_%1").arg(QString::fromLatin1(c.name)));
        // The old deck's end, reached during the fade, starts nothing more.
        fake.set_player(1, c.length, c.length, 0);
        // The active deck is already B, so the end of A on the other deck must not be taken for
        // the end of the current track.
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().advance_pending());
    }
}

// The end mix needs both Auto Mix and its own box. Each pass has one of them off, and at 21000,
// where the fade would begin with both, nothing may start.
TEST_F(AutoMixTest, WithoutTheBoxOrAutoMixTheEndPlaysOutAndAPickFadesAtOnce)
{
    const qint64 a = add_track(QStringLiteral("A"));
    const qint64 b = add_track(QStringLiteral("B"));
    measure(a, -14.0, -3.0, 0, 26000, 30000);
    measure(b, -14.0, -3.0, 1500, 30000, 30000);
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix ? "box unticked" : "auto mix off");
        pb().set_end_mix(!automix);
        if (automix != pb().crossfade_enabled())
            pb().toggle_automix();
        pb().play_track_by_id(a);
        // The active deck is asked for because a play under Auto Mix may have moved to the other
        // one, and the fake's figures must go to the deck being polled.
        fake.set_player(pb().active_deck() == QLatin1String("A") ? 1 : 2, 21000, 30000, 1);
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().crossfade_running());
        EXPECT_FALSE(pb().advance_pending());
        pb().stop_playback();
    }
    // A change made by hand, box ticked: the fade starts at the command, the
    // new track from its beginning.
    pb().set_end_mix(true);
    pb().play_track_by_id(a);
    fake.set_player(pb().active_deck() == QLatin1String("A") ? 1 : 2, 8000, 30000, 1);
    // B's sound starts at 1500 ms, yet no seek may appear in the log: only the automatic mix skips
    // the silence, a pick by hand plays the track whole.
    fake.clear_log();
    pb().play_track_by_id(b);
    EXPECT_TRUE(pb().crossfade_running());
    EXPECT_EQ(pb().crossfade_steps(), 62);
    EXPECT_FALSE(fake.commands().join(QLatin1Char('\n')).contains(QLatin1String("set_time")));
}

// One and Two follow each other on an album, and Three is outside it. One is playing when each
// test begins, so its end is one that must be joined without a gap, while the end of Two is an
// ordinary one.
class GaplessTest : public AutoMixTest {
protected:
    void SetUp() override
    {
        AutoMixTest::SetUp();
        for (const char* name : {"One", "Two", "Three"})
            ids << add_track(QString::fromLatin1(name));
        album({ids[0], ids[1]});
        pb().set_queue(ids);
        pb().play_track_by_id(ids[0]);
    }

    // Plays One into its last seconds and prepares Two.
    void prepare()
    {
        // With 2600 ms left nothing is prepared yet, with 2400 ms left it is. One must be playing
        // on deck P1, and the log is cleared in between so that it holds only the calls of the
        // preparation.
        fake.set_player(1, 7400, 10000, 1);
        pb().poll_audio_progress();
        ASSERT_FALSE(pb().gapless_track_id().has_value()) << "prepared too early";
        fake.clear_log();
        fake.set_player(1, 7600, 10000, 1);
        pb().poll_audio_progress();
        ASSERT_EQ(pb().gapless_track_id(), ids[1]);
    }

    QVector<qint64> ids;
};

// Walks through the whole join: Two is loaded silent on the standby deck, started, paused as soon
// as it plays, and released when the end of One is due at the loudspeaker. The result must be the
// same with Auto Mix on, which must not add a fade.
TEST_F(GaplessTest, TheNextAlbumTrackWaitsPausedAndStartsAtTheEnd)
{
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix ? "auto mix on" : "auto mix off");
        // A new controller and a reset fake make One start on P1 again in the second pass. The
        // tracks and the album stay in the database, and so do play counts, hence the count taken
        // before the join.
        make_measured_player(true);
        pb().set_queue(ids);
        if (automix)
            pb().toggle_automix();
        pb().play_track_by_id(ids[0]);
        const qint64 plays_before = play_count(ids[1]);
        prepare();
        // Loaded silent on the standby deck and started.
        const QStringList loaded = fake.commands();
        EXPECT_TRUE(loaded.contains(QStringLiteral("libvlc_media_player_stop(P2)")));
        // Several volumes may be sent while loading; what matters is that the last one before it
        // starts is 0.
        EXPECT_EQ(loaded.filter(QStringLiteral("libvlc_audio_set_volume(P2,")).last(), QStringLiteral("libvlc_audio_set_volume(P2,0)"));
        EXPECT_EQ(loaded.last(), QStringLiteral("libvlc_media_player_play(P2)"));
        // The usual advance leaves this end to the prepared track.
        fake.set_player(1, 9800, 10000, 1);
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().advance_pending());

        // Paused as soon as it plays.
        fake.clear_log();
        pb().gapless_tick();
        EXPECT_TRUE(pb().gapless_ready());
        EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_media_player_pause(P2)")}));

        // One's position moves on to 9300 at 1010 ms: its end is heard 700 ms
        // and the output's latency later.
        now = 1000;
        // The engine's position moves in steps, so the time is taken when a change is seen. The
        // step to 9300 at 1010 ms fixes the end at 1010 + 700 plus the output latency; an older
        // step would give a less exact moment.
        fake.set_player(1, 9000, 10000, 1);
        pb().gapless_tick();
        now = 1010;
        fake.set_player(1, 9300, 10000, 1);
        pb().gapless_tick();
        // One millisecond before that moment Two must still wait, and at the next millisecond it
        // must start. This holds the latency in the formula to its exact value.
        now = 1010 + 700 + PlaybackController::GAPLESS_OUTPUT_LATENCY_MS - 1;
        pb().gapless_tick();
        ASSERT_TRUE(pb().gapless_track_id().has_value());
        fake.clear_log();
        now += 1;
        pb().gapless_tick();
        EXPECT_FALSE(pb().gapless_track_id().has_value());
        // The volume is raised before the deck goes on, so no first samples are lost in silence.
        // The second call resumes: libVLC's pause function toggles.
        EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_audio_set_volume(P2,75)"),
                                                QStringLiteral("libvlc_media_player_pause(P2)")}));
        EXPECT_FALSE(pb().crossfade_running());
        EXPECT_EQ(pb().active_deck(), QStringLiteral("B"));
        EXPECT_EQ(pb().loaded_track_id(), ids[1]);
        EXPECT_EQ(pb().playlist_index(), 1);
        EXPECT_EQ(play_count(ids[1]), plays_before + 1);
        EXPECT_EQ(ui.status, QStringLiteral("Lecture : Two"));
        EXPECT_EQ(ui.play_button, QStringLiteral("Pause"));

        // The old deck is left to empty its output, then stopped.
        fake.clear_log();
        // The stop of P1 comes by a timer, after the change. Stopping it in the same step would
        // cut the sound of One still waiting in the output.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("libvlc_media_player_stop(P1)")) == 1; }, 5000));
        EXPECT_EQ(fake.commands().last(), QStringLiteral("libvlc_audio_set_volume(P1,0)"));
        // Two is not followed on the album: its end is an ordinary one.
        fake.set_player(2, 9700, 10000, 1);
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().gapless_track_id().has_value());
    }
}

// One stops at 9300 of 10000, 700 ms before its stated end. Waiting for the computed moment would
// leave a gap, so a deck that no longer plays starts Two at the next tick.
TEST_F(GaplessTest, AnOutgoingTrackThatEndsEarlyHandsOverAtOnce)
{
    prepare();
    pb().gapless_tick();
    fake.set_player(1, 9300, 10000, 0);
    pb().gapless_tick();
    EXPECT_EQ(pb().loaded_track_id(), ids[1]);
    EXPECT_EQ(pb().active_deck(), QStringLiteral("B"));
}

// A prepared track is already loaded and running silently, so a command must stop its deck and
// timer. Otherwise it would start by itself after a pause or a stop.
TEST_F(GaplessTest, AnyCommandDropsThePreparedTrack)
{
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"pause", [&] { pb().toggle_play(); }},
        {"seek", [&] { pb().seek_current(2000); }},
        {"stop", [&] { pb().stop_playback(); }},
        {"voice pause", [&] { pb().voice_pause_current_deck(); }},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        pb().play_track_by_id(ids[0]);
        prepare();
        // One tick pauses P2, so the command meets the track fully ready, the latest state before
        // the change.
        pb().gapless_tick();
        fake.clear_log();
        command();
        EXPECT_FALSE(pb().gapless_track_id().has_value());
        EXPECT_FALSE(pb().gapless_timer()->isActive());
        EXPECT_GE(count(QStringLiteral("libvlc_media_player_stop(P2)")), 1);
        EXPECT_TRUE(fake.commands().contains(QStringLiteral("libvlc_audio_set_volume(P2,0)")));
    }
    // A track picked by hand plays at once, as ever.
    pb().play_track_by_id(ids[0]);
    prepare();
    // Three is started on request while Two is ready; the prepared track must neither play first
    // nor stay behind.
    pb().play_track_by_id(ids[2]);
    EXPECT_FALSE(pb().gapless_track_id().has_value());
    EXPECT_EQ(pb().loaded_track_id(), ids[2]);
}

// Two conditions must hold together: the next track in the queue must also be the next on the
// album. The first case breaks the queue, the second the album order, each tried with 1000 ms
// left, well inside the time for preparing.
TEST_F(GaplessTest, OnlyTheAlbumsNextTrackNextInTheQueueIsPrepared)
{
    const struct {
        const char* name;
        QVector<int> queue;  // positions in ids
    } cases[] = {
        {"queue goes elsewhere", {0, 2, 1}},
        {"album played backwards", {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<qint64> queue;
        for (int i : c.queue)
            queue << ids[i];
        pb().set_queue(queue);
        pb().play_track_by_id(queue[0]);
        fake.set_player(1, 9000, 10000, 1);
        pb().poll_audio_progress();
        EXPECT_FALSE(pb().gapless_track_id().has_value());
        pb().stop_playback();
    }
    // With Auto Mix on, the album's next track is not faded into.
    pb().set_queue(ids);
    pb().toggle_automix();
    pb().play_track_by_id(ids[0]);
    // 6000 is past the point where a 5 s fade of a 10 s track would begin. No fade starts, and at
    // 7600 the join is prepared instead.
    fake.set_player(1, 6000, 10000, 1);
    pb().poll_audio_progress();
    EXPECT_FALSE(pb().crossfade_running());
    fake.set_player(1, 7600, 10000, 1);
    pb().poll_audio_progress();
    EXPECT_EQ(pb().gapless_track_id(), ids[1]);
}

// Shuffling by albums mixes the albums but not the tracks inside one, so Two still follows One and
// the join is prepared as without shuffle.
TEST_F(GaplessTest, AlbumShuffleKeepsTheAlbumsTracksGapless)
{
    library->reload_catalogue();  // the album was written behind its back
    pb().stop_playback();
    pb().set_shuffle_mode(ShuffleMode::Albums);
    pb().play_track_by_id(ids[0]);
    // The album from its first track, whatever the draw, then the other.
    EXPECT_EQ(pb().upcoming_context(2), QVector<qint64>({ids[1], ids[2]}));
    prepare();
}

// The switch and the length list are driven through the window. The button changes its object name
// together with its text, and index 3 of the list stands for 12 seconds.
TEST_F(PlaybackTest, AutomixSwitchAndLengthsUpdateTheirWidgets)
{
    make_window();
    window->automix_btn->click();
    EXPECT_EQ(window->automix_btn->text(), QStringLiteral("🔥 AUTO MIX ON"));
    EXPECT_EQ(window->automix_btn->objectName(), QStringLiteral("AutoMixOn"));
    EXPECT_EQ(ui.status, QStringLiteral("Auto Mix activé : crossfade VLC réel."));
    window->automix_btn->click();
    EXPECT_EQ(window->automix_btn->text(), QStringLiteral("Auto Mix OFF"));
    EXPECT_EQ(window->automix_btn->objectName(), QStringLiteral("AutoMixOff"));
    EXPECT_EQ(ui.status, QStringLiteral("Auto Mix désactivé."));

    window->crossfade_combo->setCurrentIndex(3);
    EXPECT_EQ(pb().crossfade_ms(), 12000);
    EXPECT_EQ(ui.status, QStringLiteral("Crossfade réglé sur 12 seconde(s)."));
}

}  // namespace

// Hands the command line to the test framework first, which takes out its own options. The
// application object is not set up here: each fixture calls test_app() before it makes a
// controller or a window.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
