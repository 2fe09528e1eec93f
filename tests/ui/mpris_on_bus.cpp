// The window's MPRIS object driven as a desktop drives it: every call and
// every signal goes through a private session bus (the program runs under
// dbus-run-session), from a client connection of its own. The window runs
// on the fake libVLC, whose call log shows what each command did; one case
// plays through the system libVLC into a PulseAudio null sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDialog>
#include <QLabel>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSlider>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unistd.h>

#include "engine/engine_loader.h"
#include "library/library_controller.h"
#include "library/playlists/playlist_controller.h"
#include "engine/fake_vlc_control.h"
#include "engine/vlc_binding.h"
#include "library/covers/covers.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "ui/mpris.h"

namespace {

const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");
const QString INVALID_ARGS = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// What a desktop sees: signals from the player's object, and calls that
// wait for their reply while the window's event loop keeps running.
class DesktopClient : public QObject {
    Q_OBJECT
public:
    // A named connection is separate from the one QDBusConnection::sessionBus() shares, so this
    // client has its own address on the bus and its traffic really passes through the daemon.
    explicit DesktopClient(const QString& connection_name)
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name))
    {
    }

    // Both signals end in one slot, which takes the raw message whatever the signal's arguments
    // are, so received keeps them in order of arrival. SetUp repeats this on the shared client; Qt
    // keeps one hook for an identical subscription, so a signal is still recorded once.
    void listen(const QString& service)
    {
        for (const auto& [iface, name] : {std::pair{PROPERTIES, QStringLiteral("PropertiesChanged")},
                                          std::pair{MPRIS_PLAYER_INTERFACE, QStringLiteral("Seeked")}})
            bus.connect(service, MPRIS_OBJECT_PATH, iface, name, this, SLOT(record(QDBusMessage)));
    }

    // The service answers from this same thread, so a blocking call would wait for a reply that
    // the stopped event loop could never send. The call goes out asynchronously and the loop is
    // turned until the reply is in.
    QDBusMessage call(const QString& service, const QString& iface, const QString& member,
                      const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, MPRIS_OBJECT_PATH, iface, member);
        m.setArguments(args);
        // The bus timeout of 5 s is shorter than the 6 s wait below, so a call without an answer
        // finishes as an error reply before the wait gives up.
        QDBusPendingCall pending = bus.asyncCall(m, 5000);
        (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    }

    // A refused read comes back as an invalid QVariant, which toString() turns into an empty
    // string, toBool() into false and toLongLong() into 0.
    QVariant get(const QString& service, const QString& iface, const QString& name)
    {
        const QDBusMessage reply = call(service, PROPERTIES, QStringLiteral("Get"), {iface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QVariant();
        // Get returns its value wrapped in a variant, so one layer is taken off here. A map or
        // structure inside may still be marshalled; as_map and qdbus_cast deal with that.
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }

    // Writes a property of the player interface only. The value is wrapped in QDBusVariant because
    // Set takes a variant as its third argument; a bare double would give the call another
    // signature.
    QDBusMessage set(const QString& service, const QString& name, const QVariant& value)
    {
        return call(service, PROPERTIES, QStringLiteral("Set"),
                    {MPRIS_PLAYER_INTERFACE, name, QVariant::fromValue(QDBusVariant(value))});
    }

    // The changed properties of each PropertiesChanged received so far.
    QList<QVariantMap> changes() const
    {
        // PropertiesChanged carries the interface name, the map of changed values and the list of
        // invalidated names, so the map is argument 1. Seeked messages share the same list and are
        // passed over.
        QList<QVariantMap> out;
        for (const QDBusMessage& m : received)
            if (m.member() == QLatin1String("PropertiesChanged"))
                out << qdbus_cast<QVariantMap>(m.arguments().value(1));
        return out;
    }

    QDBusConnection bus;
    // Grows until a test clears it. Tests clear it just before the action they measure, so that
    // what is left came after that action.
    QList<QDBusMessage> received;

public slots:
    // Found by its name and argument type at run time through SLOT(record(QDBusMessage)). Renaming
    // it or changing its argument still compiles, but the connections then fail and nothing is
    // recorded.
    void record(const QDBusMessage& message) { received << message; }
};

// A map that arrived inside a variant is still marshalled.
QVariantMap as_map(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    // A missing value ends here too and gives an empty map, so the checks on its keys fail instead
    // of the cast.
    return v.toMap();
}

// Replies that are not errors give a fixed text, so comparing with an expected error name fails
// with a readable message when a call unexpectedly succeeds.
QString error_name(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QStringLiteral("(no error)");
}

// Lets signals cross the bus both ways.
void settle_bus(int ms = 150) { QTest::qWait(ms); }

DesktopClient& desktop()
{
    // Made on first use and kept for the whole program, so test_app() has to run first. Messages
    // recorded by one test stay in it until the next one clears them.
    static DesktopClient client(QStringLiteral("mpris_test_desktop"));
    return client;
}

// Runs one window on the fake engine with its MPRIS service registered under the plain name. Tests
// act as the desktop through player(), player_property() and desktop(), then compare the bus's
// answers with the controller behind pb() and with the fake's call log.
class MprisBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        ASSERT_TRUE(desktop().bus.isConnected()) << "run this program under dbus-run-session";
        // The fake is one object for the program, so the log and player states of the previous
        // test are dropped before a new window uses it.
        fake.reset();
        // Has to be set before make_window(), which builds the window from this context.
        app.context().playback = {fake.library, QString()};
        window = make_window();
        mpris = start_mpris(*window);
        ASSERT_NE(mpris, nullptr);
        // The plain name is granted only if the previous test's window has given it up; otherwise
        // the service would take a name with an instance suffix, and the calls below would miss
        // it.
        ASSERT_EQ(mpris->service_name(), MPRIS_SERVICE_NAME);
        desktop().listen(MPRIS_SERVICE_NAME);
        // Forgets what was announced before the test proper, so a test starts with an empty
        // record.
        desktop().received.clear();
    }
    // The window goes before the next SetUp, which needs the service name free again. The mpris
    // pointer must not be used after this.
    void TearDown() override { window.reset(); }

    std::unique_ptr<VeloraMusicRizad> make_window()
    {
        auto w = make_main_window(app.context());
        // Recorded dialogs return at once, where a real modal box would hold up the test until
        // somebody closed it.
        w->set_dialogs(std::make_unique<RecordingDialogs>());
        w->playback().progress_timer()->stop();  // the test steps the poll
        return w;
    }

    // Makes a track that can be played: a file on disk, a row in the window's own catalogue and a
    // place at the end of the queue. A test's tracks are therefore queued in the order it adds
    // them, which is the order Next walks.
    qint64 add_track(VeloraMusicRizad& w, const QString& title, const QString& artist = QString(),
                     const QString& album = QString(), double duration = 0.0, const QString& cover = QString())
    {
        const QString path = app.file(title + QStringLiteral(".wav"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("RIFF");  // an empty file would not be played
        f.close();
        Database& db = w.library().database();
        db.query(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, duration, cover_path) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {path, title, artist, album, duration, cover});
        db.commit();
        // Identifiers grow with each insert here, so the highest one is the row just added.
        const qint64 id = db.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
        // set_queue replaces the list, so the identifiers already shown are copied and the new one
        // appended: after Alpha and Bravo the queue is {a, b}.
        w.playback().set_queue(QVector<qint64>(w.playback().shown_ids()) << id);
        return id;
    }

    QDBusMessage player(const QString& member, const QVariantList& args = {})
    {
        return desktop().call(MPRIS_SERVICE_NAME, MPRIS_PLAYER_INTERFACE, member, args);
    }
    QVariant player_property(const QString& name)
    {
        return desktop().get(MPRIS_SERVICE_NAME, MPRIS_PLAYER_INTERFACE, name);
    }
    QString status() { return player_property(QStringLiteral("PlaybackStatus")).toString(); }
    PlaybackController& pb() { return window->playback(); }

    // The log calls the two players P1 and P2; P1 serves deck A and P2 serves deck B, the one an
    // Auto Mix fade brings in.
    FakeVlc& fake = FakeVlc::get();
    TempAppDir app;
    // Declared after app, so it is destroyed first and the data folder outlives the window that
    // uses it.
    std::unique_ptr<VeloraMusicRizad> window;
    MprisService* mpris = nullptr;
};

// Reads the root interface in one GetAll, as an applet does when it meets a player, then uses its
// two methods on the real window.
TEST_F(MprisBusTest, RootInterfaceNamesTheProgramAndRaisesAndClosesItsWindow)
{
    const QDBusMessage all = desktop().call(MPRIS_SERVICE_NAME, PROPERTIES, QStringLiteral("GetAll"),
                                            {MPRIS_ROOT_INTERFACE});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << error_name(all).toStdString();
    const QVariantMap root = as_map(all.arguments().value(0));
    EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Velora Music Rizad"));
    EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("velora-music-rizad"));
    EXPECT_TRUE(root.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_TRUE(root.value(QStringLiteral("CanQuit")).toBool());
    EXPECT_FALSE(root.value(QStringLiteral("HasTrackList")).toBool());
    EXPECT_EQ(root.value(QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{QStringLiteral("file")});
    EXPECT_TRUE(root.value(QStringLiteral("SupportedMimeTypes")).toStringList().contains(QStringLiteral("audio/mpeg")));

    // Applets find the interfaces by introspection.
    const QDBusMessage xml = desktop().call(MPRIS_SERVICE_NAME, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                            QStringLiteral("Introspect"));
    const QString text = xml.arguments().value(0).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("<interface name=\"org.mpris.MediaPlayer2\">")));
    EXPECT_TRUE(text.contains(QStringLiteral("<interface name=\"org.mpris.MediaPlayer2.Player\">")));

    // The fixture never shows the window, so becoming visible can only be the work of Raise.
    ASSERT_FALSE(window->isVisible());
    desktop().call(MPRIS_SERVICE_NAME, MPRIS_ROOT_INTERFACE, QStringLiteral("Raise"));
    EXPECT_TRUE(window->isVisible());
    desktop().call(MPRIS_SERVICE_NAME, MPRIS_ROOT_INTERFACE, QStringLiteral("Quit"));
    // The window may close after the reply to Quit has left, so its disappearance is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
}

// Walks one player through a table of commands and compares the engine calls exactly, so an extra
// or missing call fails as well as a wrong one.
TEST_F(MprisBusTest, TransportCommandsReachTheEngineThroughTheController)
{
    const qint64 a = add_track(*window, QStringLiteral("Alpha"));
    const qint64 b = add_track(*window, QStringLiteral("Bravo"));
    pb().set_selected_track_id(a);
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(player_property(QStringLiteral("CanGoNext")).toBool());

    // Each step: the call, the engine commands it gave, the status after.
    struct Step {
        const char* call;
        QStringList commands;
        const char* status;
    };
    const QString alpha = app.file(QStringLiteral("Alpha.wav"));
    // Each step starts from the state the one before left, so a new row changes what later rows
    // expect. The volume 75 is the starting master volume of 0.75 in percent; P2 is the idle deck
    // and is kept at 0.
    const Step steps[] = {
        {"Pause", {}, "Stopped"},  // nothing plays: nothing to pause
        {"Play", {}, "Playing"},   // commands checked below, the whole start
        {"Play", {}, "Playing"},   // already playing: no toggle
        {"PlayPause", {QStringLiteral("libvlc_media_player_pause(P1)")}, "Paused"},
        {"Pause", {}, "Paused"},
        {"PlayPause",
         {QStringLiteral("libvlc_audio_set_volume(P1,75)"), QStringLiteral("libvlc_audio_set_volume(P2,0)"),
          QStringLiteral("libvlc_media_player_play(P1)")},
         "Playing"},
        {"Stop",
         {QStringLiteral("libvlc_media_player_stop(P1)"), QStringLiteral("libvlc_audio_set_volume(P1,0)"),
          QStringLiteral("libvlc_media_player_stop(P2)"), QStringLiteral("libvlc_audio_set_volume(P2,0)")},
         "Stopped"},
        {"Play",
         {QStringLiteral("libvlc_audio_set_volume(P1,75)"), QStringLiteral("libvlc_audio_set_volume(P2,0)"),
          QStringLiteral("libvlc_media_player_play(P1)")},
         "Playing"},
    };
    int index = 0;
    for (const Step& step : steps) {
        // Leaves only this step's calls in the log.
        fake.clear_log();
        const QDBusMessage reply = player(QString::fromLatin1(step.call));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << step.call << " " << error_name(reply).toStdString();
        // The first Play also has to load the track, so only the play call and the loaded file are
        // checked. The number is the row's position in the table: a row inserted before it must
        // move this test too.
        if (index == 1) {
            EXPECT_TRUE(fake.commands().contains(QStringLiteral("libvlc_media_player_play(P1)")));
            EXPECT_EQ(pb().current_path_a(), alpha);
        } else {
            EXPECT_EQ(fake.commands(), step.commands) << "step " << index << " " << step.call;
        }
        // Read back over the bus, so the published status is checked and not only the controller's
        // own state.
        EXPECT_EQ(status(), QString::fromLatin1(step.status)) << "step " << index << " " << step.call;
        ++index;
    }

    // Next and Previous walk the queue, as the window's buttons do.
    player(QStringLiteral("Next"));
    EXPECT_EQ(pb().selected_track_id(), b);
    // Without Auto Mix a new track replaces the old one on deck A, so the same deck holds Bravo
    // now and Alpha again after Previous.
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("Bravo.wav")));
    player(QStringLiteral("Previous"));
    EXPECT_EQ(pb().selected_track_id(), a);
    EXPECT_EQ(pb().current_path_a(), alpha);
    // Opening a file by address is refused with the error that says so, even though the root
    // interface names the file scheme.
    EXPECT_EQ(error_name(player(QStringLiteral("OpenUri"), {QStringLiteral("file:///tmp/x.mp3")})),
              QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
}

// Covers the one case where Next does not reuse the playing deck: with Auto Mix on, Two starts on
// deck B while One is still sounding on deck A.
TEST_F(MprisBusTest, NextWithAutoMixStartsACrossfadeLikeTheButton)
{
    add_track(*window, QStringLiteral("One"));
    const qint64 two = add_track(*window, QStringLiteral("Two"));
    // This flips the setting, so the test relies on Auto Mix being off in a fresh data folder.
    pb().toggle_automix();
    pb().play_all(pb().shown_ids());
    player(QStringLiteral("Next"));
    EXPECT_TRUE(pb().crossfade_running());
    EXPECT_EQ(pb().active_deck(), QStringLiteral("B"));
    EXPECT_EQ(pb().selected_track_id(), two);
    EXPECT_EQ(status(), QStringLiteral("Playing"));
}

// During an Auto Mix fade the outgoing deck still sounds, but Play and Pause
// act on the incoming one, and the status follows it.
TEST_F(MprisBusTest, PauseDuringAFadePausesTheIncomingDeckAndStaysPaused)
{
    const qint64 one = add_track(*window, QStringLiteral("One"));
    const qint64 two = add_track(*window, QStringLiteral("Two"));
    pb().toggle_automix();
    pb().play_track_by_id(one);
    // The second start finds a track already playing and fades to it on deck B, which is why the
    // expected calls below name P2.
    pb().play_track_by_id(two);
    ASSERT_TRUE(pb().crossfade_running());
    // The fade goes on meanwhile: its ticks set both decks' volumes whenever
    // a slow call lets the event loop run, so only the transport is compared.
    auto transport = [&] {
        QStringList out = fake.commands();
        out.removeIf([](const QString& c) { return c.startsWith(QLatin1String("libvlc_audio_set_volume")); });
        return out;
    };
    fake.clear_log();
    player(QStringLiteral("Pause"));
    EXPECT_EQ(transport(), QStringList{QStringLiteral("libvlc_media_player_pause(P2)")});
    EXPECT_EQ(status(), QStringLiteral("Paused"));
    fake.clear_log();
    // libvlc_media_player_pause is a toggle, so sending it again would resume the sound. A Pause
    // while paused must therefore send no transport call at all.
    player(QStringLiteral("Pause"));
    EXPECT_TRUE(transport().isEmpty()) << transport().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(status(), QStringLiteral("Paused"));
    player(QStringLiteral("Play"));
    // Only asks that the incoming deck was started, since resuming may send other transport calls
    // as well.
    EXPECT_TRUE(transport().contains(QStringLiteral("libvlc_media_player_play(P2)")));
    EXPECT_EQ(status(), QStringLiteral("Playing"));
}

// With the window's real boxes: a command the player refuses answers the
// desktop at once with an error, and the box comes afterwards, once, however
// many calls asked.
TEST_F(MprisBusTest, ARefusedCommandAnswersAtOnceAndItsBoxFollowsOnce)
{
    // The fixture's recorder never opens a box. What matters here is whether the reply waits for
    // the box, so the real dialogs replace it.
    window->set_dialogs(std::make_unique<QtDialogs>(window.get()));
    window->show();
    const qint64 gone = add_track(*window, QStringLiteral("Gone"));
    // The row and the queue entry stay while the file goes, so the command gets as far as starting
    // the track and is refused there.
    QFile::remove(app.file(QStringLiteral("Gone.wav")));
    pb().set_selected_track_id(gone);

    QList<QDBusPendingCall> calls;
    int boxes = 0;
    bool answered_while_box_open = false;
    QString box_text;
    QTimer watch;
    watch.setInterval(20);
    // Fires inside the box's own event loop, which is the only code running while the box is open.
    // It counts the box, gathers its text, waits for the replies and then closes it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("seen").toBool())
            return;
        // qWaitFor below turns the event loop, so this timer fires again while the same box is
        // still open. The mark on the box keeps it from being counted twice.
        box->setProperty("seen", true);
        ++boxes;
        for (QLabel* label : box->findChildren<QLabel*>())
            box_text += label->text();
        // The box is still open during this wait, so the result is true only if all the calls were
        // answered without anyone closing it.
        answered_while_box_open = QTest::qWaitFor(
            [&] { return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); }); },
            3000);
        // Closing the box lets the code that opened it carry on; without this the test would stay
        // inside the box.
        box->reject();
    });
    watch.start();
    // The calls are sent without waiting, so all three are under way before the event loop turns
    // and a box can open. desktop().call() would let the first one finish before the second was
    // sent.
    for (int i = 0; i < 3; ++i)
        calls << desktop().bus.asyncCall(
            QDBusMessage::createMethodCall(MPRIS_SERVICE_NAME, MPRIS_OBJECT_PATH, MPRIS_PLAYER_INTERFACE,
                                           QStringLiteral("PlayPause")),
            5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes > 0; }, 5000));
    // One box is already counted; a second one queued by the other calls would open during this
    // pause and raise the count.
    QTest::qWait(500);  // time for any further box
    watch.stop();

    EXPECT_TRUE(answered_while_box_open);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(box_text.contains(QStringLiteral("Le fichier audio est introuvable."))) << box_text.toStdString();
    // Sharing one box does not mean sharing one answer: each caller gets its own error, with the
    // reason in its message.
    for (const QDBusPendingCall& c : calls) {
        EXPECT_EQ(error_name(c.reply()), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        EXPECT_TRUE(c.reply().errorMessage().contains(QStringLiteral("introuvable")));
    }
}

// The bus counts in microseconds and the engine in milliseconds, so this follows positions through
// both conversions and through the limits at the start and end of a track.
TEST_F(MprisBusTest, SeekAndSetPositionMoveTheDeckAndAnnounceIt)
{
    const qint64 a = add_track(*window, QStringLiteral("Alpha"));
    const qint64 b = add_track(*window, QStringLiteral("Bravo"));
    pb().play_track_by_id(a);
    // The fake takes the time and the length in milliseconds: 10000 is read back as 10'000'000
    // microseconds below.
    fake.set_player(1, 10000, 180000, 1);  // 10 s into 3 min
    EXPECT_EQ(player_property(QStringLiteral("Position")).toLongLong(), 10'000'000);
    EXPECT_TRUE(player_property(QStringLiteral("CanSeek")).toBool());
    const QString track = mpris_track_path(a);

    struct Move {
        const char* call;
        QVariantList args;
        qint64 expected_ms;
    };
    // Seek is relative and SetPosition absolute: 5 s from 10 s gives 15000 ms, while 42'000'000 µs
    // gives 42000 ms wherever the deck is. The smallest 64-bit offset must also end at 0 and not
    // wrap round. A position equal to the length, 180 s, is still accepted.
    const Move moves[] = {
        {"Seek", {qlonglong(5'000'000)}, 15000},
        {"Seek", {qlonglong(-60'000'000)}, 0},  // before the start: the start
        {"Seek", {std::numeric_limits<qlonglong>::min()}, 0},
        {"SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(42'000'000)}, 42000},
        {"SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(180'000'000)}, 180000},
    };
    for (const Move& move : moves) {
        fake.clear_log();
        desktop().received.clear();
        const QDBusMessage reply = player(QString::fromLatin1(move.call), move.args);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << move.call << error_name(reply).toStdString();
        EXPECT_EQ(fake.commands(),
                  QStringList{QStringLiteral("libvlc_media_player_set_time(P1,%1)").arg(move.expected_ms)})
            << move.call << " " << move.expected_ms;
        // The signal travels apart from the reply and may come later, so it gets time to arrive.
        settle_bus();
        ASSERT_FALSE(desktop().received.isEmpty()) << move.call;
        EXPECT_EQ(desktop().received.last().member(), QStringLiteral("Seeked"));
        // Seeked gives the new position and not the distance: the first move announces 15'000'000,
        // not 5'000'000.
        EXPECT_EQ(desktop().received.last().arguments().value(0).toLongLong(), move.expected_ms * 1000);
    }

    // Refused, with nothing sent to the engine: a track that is not the
    // current one (another, unknown, stale), a position outside the track.
    const struct {
        const char* what;
        QString track;
        qlonglong position;
    } refused[] = {
        {"another track", mpris_track_path(b), 1'000'000},
        {"unknown track", mpris_track_path(987654), 1'000'000},
        {"no track", MPRIS_NO_TRACK_PATH, 1'000'000},
        {"past the end", track, 180'000'001},
        {"negative", track, -1},
    };
    // The wrong tracks come with a position of 1 s, which is within the track, so only the track
    // can be the reason for refusal. The position 180'000'001 is one microsecond too far; cut to
    // milliseconds it would be 180000 and look valid, so the comparison has to be made in
    // microseconds.
    for (const auto& bad : refused) {
        fake.clear_log();
        const QDBusMessage reply =
            player(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(bad.track)), bad.position});
        EXPECT_EQ(error_name(reply), INVALID_ARGS) << bad.what;
        EXPECT_TRUE(fake.commands().isEmpty()) << bad.what << ": " << fake.commands().join(' ').toStdString();
    }

    // After a track change the old id is stale.
    pb().play_track_by_id(b);
    // Gives Bravo a length of 120 s, so the 1 s asked for next is in range and only the old track
    // path is wrong, and the later seek of 121 s goes past the end.
    fake.set_player(1, 0, 120000, 1);
    fake.clear_log();
    EXPECT_EQ(error_name(player(QStringLiteral("SetPosition"),
                                {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(1'000'000)})),
              INVALID_ARGS);
    EXPECT_TRUE(fake.commands().isEmpty());

    // Seeking past the end goes on to the next track.
    player(QStringLiteral("Seek"), {qlonglong(121'000'000)});
    // Bravo is last in the queue {a, b}, and a fresh window repeats the whole list, so the next
    // track is Alpha again.
    EXPECT_EQ(pb().selected_track_id(), a);
}

// A volume written by the desktop has to reach four places: the engine, the controller, the
// window's slider and the announcement. A refused one has to leave all four alone.
TEST_F(MprisBusTest, VolumeWritesGoToTheMasterVolumeAndBadValuesChangeNothing)
{
    const qint64 a = add_track(*window, QStringLiteral("Alpha"));
    pb().play_track_by_id(a);
    // Lets the announcements from starting the track arrive before the record is cleared; a late
    // one would be taken for the volume's.
    settle_bus();
    fake.clear_log();
    desktop().received.clear();

    const QDBusMessage ok = desktop().set(MPRIS_SERVICE_NAME, QStringLiteral("Volume"), 0.5);
    ASSERT_EQ(ok.type(), QDBusMessage::ReplyMessage) << error_name(ok).toStdString();
    // The master volume applies to the deck that plays, so P1 gets 50 and the idle P2 stays at 0.
    EXPECT_EQ(fake.commands(), QStringList({QStringLiteral("libvlc_audio_set_volume(P1,50)"),
                                            QStringLiteral("libvlc_audio_set_volume(P2,0)")}));
    EXPECT_DOUBLE_EQ(pb().master_volume(), 0.5);
    EXPECT_EQ(window->volume->value(), 50);  // the slider follows
    EXPECT_DOUBLE_EQ(player_property(QStringLiteral("Volume")).toDouble(), 0.5);
    settle_bus();
    ASSERT_FALSE(desktop().changes().isEmpty());
    EXPECT_EQ(desktop().changes().last().value(QStringLiteral("Volume")).toDouble(), 0.5);

    // Above the top of the slider: the top.
    desktop().set(MPRIS_SERVICE_NAME, QStringLiteral("Volume"), 1.7);
    EXPECT_DOUBLE_EQ(pb().master_volume(), 1.0);
    // Puts the volume back to a known 0.5, which the refused writes below must leave untouched.
    desktop().set(MPRIS_SERVICE_NAME, QStringLiteral("Volume"), 0.5);
    settle_bus();

    // The string holds a usable number on purpose: it must be refused for its type and not
    // converted. Rate exists but cannot be written, while Loudness does not exist, and the two
    // give different errors.
    const struct {
        const char* what;
        QVariant value;
        const char* property;
        QString error;
    } refused[] = {
        {"NaN", std::nan(""), "Volume", INVALID_ARGS},
        {"negative", -0.25, "Volume", INVALID_ARGS},
        {"a string", QStringLiteral("0.3"), "Volume", INVALID_ARGS},
        {"read-only", 2.0, "Rate", QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly")},
        {"unknown", 0.3, "Loudness", QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty")},
    };
    for (const auto& bad : refused) {
        fake.clear_log();
        desktop().received.clear();
        const QDBusMessage reply = desktop().set(MPRIS_SERVICE_NAME, QString::fromLatin1(bad.property), bad.value);
        EXPECT_EQ(error_name(reply), bad.error) << bad.what;
        // Nothing should arrive, so a short wait gives a wrong announcement the chance to show up
        // before the checks.
        settle_bus(50);
        EXPECT_TRUE(fake.commands().isEmpty()) << bad.what;
        EXPECT_DOUBLE_EQ(pb().master_volume(), 0.5) << bad.what;
        EXPECT_EQ(window->volume->value(), 50) << bad.what;
        EXPECT_TRUE(desktop().changes().isEmpty()) << bad.what;
    }
}

TEST_F(MprisBusTest, TrackChangeAnnouncesTheNewMetadataWithOnlyTheCleanedCover)
{
    // An untrusted picture next to the music: only its cleaned copy in the
    // covers folder may be named to the desktop.
    const QString source = app.file(QStringLiteral("folder.jpg"));
    {
        // A real picture, which the cover pipeline can read and copy, in contrast to the file
        // below.
        QImage image(400, 400, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(source, "JPG", 90));
    }
    const QString not_a_picture = app.file(QStringLiteral("cover.jpg"));
    {
        QFile f(not_a_picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A picture by its name only. Bravo points to it, so its metadata must come without a
        // cover.
        f.write("<html>not a picture</html>");
    }
    // The row holds the path of the raw picture, so publishing the stored path unchanged would
    // fail the checks further down.
    const qint64 a = add_track(*window, QStringLiteral("Alpha"), QStringLiteral("Ann"), QStringLiteral("First"), 181.5,
                               source);
    const qint64 b = add_track(*window, QStringLiteral("Bravo"), QString(), QString(), 0.0, not_a_picture);
    pb().play_track_by_id(a);
    settle_bus();
    desktop().received.clear();

    player(QStringLiteral("Next"));
    settle_bus();
    ASSERT_FALSE(desktop().changes().isEmpty());
    QVariantMap changed = desktop().changes().last();
    QVariantMap meta = as_map(changed.value(QStringLiteral("Metadata")));
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(meta.value(QStringLiteral("mpris:trackid"))).path(), mpris_track_path(b));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bravo"));
    // What is not known is left out of the map and not sent empty, so these look for the key and
    // not for a value.
    EXPECT_FALSE(meta.contains(QStringLiteral("mpris:artUrl"))) << meta.value(QStringLiteral("mpris:artUrl")).toString().toStdString();
    EXPECT_FALSE(meta.contains(QStringLiteral("xesam:artist")));
    EXPECT_FALSE(meta.contains(QStringLiteral("mpris:length")));  // not known yet

    // The length the engine reports once playing is announced when known.
    desktop().received.clear();
    // The row of Bravo has no duration, so this length can only come from the engine: 95000 ms
    // becomes 95'000'000 µs.
    fake.set_player(1, 1000, 95000, 1);
    // The fixture stopped the progress timer, so the test runs by hand the poll that notices the
    // new length.
    pb().poll_audio_progress();
    settle_bus();
    ASSERT_FALSE(desktop().changes().isEmpty());
    meta = as_map(desktop().changes().last().value(QStringLiteral("Metadata")));
    EXPECT_EQ(meta.value(QStringLiteral("mpris:length")).toLongLong(), 95'000'000);

    desktop().received.clear();
    player(QStringLiteral("Previous"));
    settle_bus();
    const QList<QVariantMap> changes = desktop().changes();
    ASSERT_EQ(changes.size(), 1);  // one announcement per change
    meta = as_map(changes.last().value(QStringLiteral("Metadata")));
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(meta.value(QStringLiteral("mpris:trackid"))).path(), mpris_track_path(a));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Ann")});
    EXPECT_EQ(meta.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("First"));
    // From the duration in the row, 181.5 s, with the half second kept.
    EXPECT_EQ(meta.value(QStringLiteral("mpris:length")).toLongLong(), 181'500'000);
    const QUrl art(meta.value(QStringLiteral("mpris:artUrl")).toString());
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    // The covers folder is the one TempAppDir set for this test. The picture named to the desktop
    // must lie directly in it, be another file than the source, and exist.
    EXPECT_EQ(QFileInfo(art.toLocalFile()).absolutePath(), QFileInfo(cover_settings().covers_dir).absoluteFilePath());
    EXPECT_NE(art.toLocalFile(), source);
    EXPECT_TRUE(QFileInfo::exists(art.toLocalFile()));

    // Stop is one change, straight to Stopped.
    desktop().received.clear();
    player(QStringLiteral("Stop"));
    settle_bus();
    ASSERT_EQ(desktop().changes().size(), 1);
    EXPECT_EQ(desktop().changes().first().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));

    // The poll repeats the same values every 250 ms: nothing is announced.
    desktop().received.clear();
    // Four polls stand for one second of playing time.
    for (int i = 0; i < 4; ++i)
        pb().poll_audio_progress();
    settle_bus();
    EXPECT_TRUE(desktop().changes().isEmpty());
}

// Two windows live in this process, each with its own data folder, controller and bus connection.
// They share the fake engine and its log, so the test compares the controllers' volumes and not
// the log.
TEST_F(MprisBusTest, ASecondInstanceTakesItsOwnNameAndControlsOnlyItsWindow)
{
    TempAppDir second_dir;
    second_dir.context().playback = {fake.library, QString()};
    auto second = make_main_window(second_dir.context());
    second->set_dialogs(std::make_unique<RecordingDialogs>());
    // Another process would have its own connection; so does this window.
    const QDBusConnection second_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    MprisService* other = start_mpris(*second, second_bus);
    ASSERT_NE(other, nullptr);
    // The process number makes the name unique: process 4321 gets the plain name followed by
    // .instance4321.
    const QString name = MPRIS_SERVICE_NAME + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(other->service_name(), name);

    desktop().set(name, QStringLiteral("Volume"), 0.2);
    EXPECT_DOUBLE_EQ(second->playback().master_volume(), 0.2);
    // The first window still has its starting volume, so the write reached only the window whose
    // name was called.
    EXPECT_DOUBLE_EQ(pb().master_volume(), 0.75);

    // Gone with its window: the name is free again.
    second.reset();
    // Asks the bus daemon itself who owns the name. The daemon is another process, so the blocking
    // call used below can be answered without this program's event loop.
    QDBusMessage has = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    has << name;
    EXPECT_FALSE(desktop().bus.call(has).arguments().value(0).toBool());
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// Does not use the fixture, whose SetUp needs a working bus.
TEST(MprisWithoutBus, RegistrationFailsWithOneLineOnStandardErrorAndTheWindowStillWorks)
{
    test_app();
    TempAppDir app;
    auto window = make_main_window(app.context());
    // No socket exists at this path, so the connection object is made but never connected.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/velora-bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());

    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    // Empties the buffer first, so that text written earlier goes to the real output and is not
    // counted among the captured lines.
    fflush(stderr);
    const int saved = dup(2);
    // Swaps the descriptor itself, so output is caught whether it comes through stdio or is
    // written straight to descriptor 2.
    dup2(captured.handle(), 2);
    MprisService* service = start_mpris(*window, nowhere);
    // Text still in the buffer has to reach the file before the descriptor is put back, or it
    // would go to the real output and be missed.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);

    EXPECT_EQ(service, nullptr);
    // A failed start must not leave a half-made service among the window's children.
    EXPECT_EQ(window->findChildren<MprisService*>().size(), 0);
    // Descriptor 2 shared the file's position while it was redirected, so writing moved it to the
    // end and reading has to begin again from 0.
    captured.seek(0);
    const QStringList lines = QString::fromLocal8Bit(captured.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("D-Bus"))) << lines[0].toStdString();
    // The slider still drives the controller without a bus: 30 of 100 gives 0.3.
    window->volume->setValue(30);
    EXPECT_DOUBLE_EQ(window->playback().master_volume(), 0.3);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

// ---- the system libVLC, heard on a PulseAudio null sink

QString run(const QString& program, const QStringList& args, bool* ok)
{
    // Sets ok to false if the program cannot start, takes longer than 10 s, crashes or returns a
    // code other than 0. It blocks the event loop meanwhile, so it suits only programs that need
    // no answer from the window.
    QProcess p;
    p.start(program, args);
    *ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}


// Runs the same commands on a real engine, where starting, pausing and moving take time, so states
// are waited for and not compared at once. Without a sound daemon or a system libVLC the test is
// skipped; a daemon that refuses the sink makes it fail.
TEST(MprisRealAudio, DesktopCommandsDriveTheSystemEngineOnANullSink)
{
    test_app();
    bool ok = false;
    run(QStringLiteral("pactl"), {QStringLiteral("info")}, &ok);
    if (!ok)
        GTEST_SKIP() << "no PulseAudio daemon is reachable; scripts/test.sh starts one";
    // The process number keeps test programs running side by side on the same daemon from using
    // one sink.
    const QString sink = QStringLiteral("velora_mpris_test_%1").arg(QCoreApplication::applicationPid());
    // pactl prints the number of the module it loaded, which is what unloading it needs.
    const QString module = run(QStringLiteral("pactl"),
                               {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                QStringLiteral("sink_name=") + sink},
                               &ok);
    ASSERT_TRUE(ok) << "PulseAudio refused a null sink";
    // ASSERT and GTEST_SKIP leave the function early, so a destructor unloads the module on those
    // ways out too. It is declared before the engine and the window, so they are gone before the
    // sink is.
    struct Unload {
        QString module;
        ~Unload()
        {
            bool done = false;
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}, &done);
        }
    } unload{module};
    // The PulseAudio client library reads this variable to choose its output, so it is set before
    // the engine is loaded and sound goes to the null sink.
    qputenv("PULSE_SINK", sink.toUtf8());

    TempAppDir app;
    std::shared_ptr<VlcLibrary> vlc;
    try {
        vlc = load_system_vlc(EngineFolders{app.path(), QString(), QString()});
    } catch (const VlcError& e) {
        GTEST_SKIP() << "no system libVLC: " << e.what();
    }
    app.context().playback = {vlc, QString()};
    // At 20 s the tone still has 8 s to play after the jump to 12 s below, so the later checks do
    // not meet the end of the track.
    write_tone(app.file(QStringLiteral("tone.wav")), 440.0, 20.0, 0.4);
    auto window = make_main_window(app.context());
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    ASSERT_TRUE(window->playback().vlc_ready()) << window->playback().vlc_error().toStdString();
    Database& db = window->library().database();
    db.query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
             {app.file(QStringLiteral("tone.wav")), QStringLiteral("Tone")});
    db.commit();
    const qint64 id = db.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
    window->playback().set_queue({id});
    window->playback().set_selected_track_id(id);
    MprisService* mpris = start_mpris(*window);
    ASSERT_NE(mpris, nullptr);
    // The name is asked of the service and not assumed, so the test also works if the plain name
    // was taken.
    const QString name = mpris->service_name();
    auto status = [&] { return desktop().get(name, MPRIS_PLAYER_INTERFACE, QStringLiteral("PlaybackStatus")).toString(); };
    auto position = [&] { return desktop().get(name, MPRIS_PLAYER_INTERFACE, QStringLiteral("Position")).toLongLong(); };

    desktop().call(name, MPRIS_PLAYER_INTERFACE, QStringLiteral("Play"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Playing"); }, 5000)) << status().toStdString();
    // A status of Playing alone does not show that time advances; 300'000 µs means the engine has
    // really played 0.3 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return position() > 300'000; }, 5000));

    const QDBusMessage set = desktop().call(
        name, PROPERTIES, QStringLiteral("Set"),
        {MPRIS_PLAYER_INTERFACE, QStringLiteral("Position"), QVariant::fromValue(QDBusVariant(qlonglong(1)))});
    // Position can be read but not written as a property; a desktop moves the track through
    // SetPosition, used next.
    EXPECT_EQ(error_name(set), QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
    // SetPosition is checked against the track's length, so the test waits until the engine has
    // reported one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().current_length_ms() > 0; }, 5000));
    desktop().call(name, MPRIS_PLAYER_INTERFACE, QStringLiteral("SetPosition"),
                   {QVariant::fromValue(QDBusObjectPath(mpris_track_path(id))), qlonglong(12'000'000)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return position() >= 12'000'000; }, 3000)) << position();

    desktop().call(name, MPRIS_PLAYER_INTERFACE, QStringLiteral("PlayPause"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Paused"); }, 3000)) << status().toStdString();
    const qint64 paused_at = position();
    QTest::qWait(600);
    // In the 0.6 s pause a running track would advance by about 600'000 µs, well beyond the
    // 100'000 allowed here for an engine that settles a little late.
    EXPECT_NEAR(static_cast<double>(position()), static_cast<double>(paused_at), 100'000.0);

    desktop().call(name, MPRIS_PLAYER_INTERFACE, QStringLiteral("Stop"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QLatin1String("Stopped"); }, 3000));
    // The window lets go of the service name and the engine while the sink still exists.
    window.reset();
    qunsetenv("PULSE_SINK");
}

}  // namespace

namespace {
// playerctl, as a user runs it; the window's event loop turns meanwhile, so
// it can answer.
QString run_playerctl(const QStringList& args)
{
    // playerctl waits for answers from this very process, so waitForFinished() would block both
    // sides. The process state is watched from the event loop instead, and one that hangs for 10 s
    // is killed.
    QProcess process;
    // playerctl knows a player by what follows org.mpris.MediaPlayer2. in its bus name, so this
    // must match the end of the service name.
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=velora_music_rizad")} + args);
    if (!process.waitForStarted(5000))
        return QStringLiteral("<not started>");
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        process.kill();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
}  // namespace

// Changes the modes from both sides, with playerctl as a real client for the desktop's part, and
// checks that each side sees what the other did.
TEST_F(MprisBusTest, ShuffleAndLoopFollowTheDesktopBothWays)
{
    const qint64 a = add_track(*window, QStringLiteral("Alpha"));
    add_track(*window, QStringLiteral("Bravo"));
    pb().play_track_by_id(a);
    settle_bus();
    EXPECT_FALSE(player_property(QStringLiteral("Shuffle")).toBool());
    EXPECT_EQ(player_property(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));

    // Each command changes one mode and must keep the other, so the rows build on each other:
    // after loop Track the shuffle set by the first row is still on. Track, None and Playlist
    // stand for One, Off and All.
    const struct {
        QStringList args;
        ShuffleMode shuffle;
        RepeatMode repeat;
    } steps[] = {
        {{"shuffle", "On"}, ShuffleMode::Tracks, RepeatMode::All},
        {{"loop", "Track"}, ShuffleMode::Tracks, RepeatMode::One},
        {{"loop", "None"}, ShuffleMode::Tracks, RepeatMode::Off},
        {{"shuffle", "Off"}, ShuffleMode::Off, RepeatMode::Off},
    };
    for (const auto& step : steps) {
        run_playerctl(step.args);
        EXPECT_EQ(pb().shuffle_mode(), step.shuffle) << step.args.join(' ').toStdString();
        EXPECT_EQ(pb().repeat_mode(), step.repeat) << step.args.join(' ').toStdString();
    }
    // At the end of the context with repeat off there is no next.
    pb().next_track();
    settle_bus();
    EXPECT_FALSE(player_property(QStringLiteral("CanGoNext")).toBool());

    // A change made in the window is announced.
    desktop().received.clear();
    pb().set_repeat_mode(RepeatMode::All);
    // The bus knows shuffle only as on or off, so shuffling by albums has to read as true just
    // like shuffling by tracks.
    pb().set_shuffle_mode(ShuffleMode::Albums);
    settle_bus();
    ASSERT_FALSE(desktop().changes().isEmpty());
    // The two modes were set by two calls, yet the last announcement has to carry both values.
    EXPECT_EQ(desktop().changes().last().value(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    EXPECT_TRUE(desktop().changes().last().value(QStringLiteral("Shuffle")).toBool());
    EXPECT_EQ(run_playerctl({QStringLiteral("loop")}), QStringLiteral("Playlist"));
    // With the whole list repeated, the last track has a next one again.
    EXPECT_TRUE(player_property(QStringLiteral("CanGoNext")).toBool());

    // A value the desktop cannot mean changes nothing.
    const QDBusMessage bad = desktop().set(MPRIS_SERVICE_NAME, QStringLiteral("LoopStatus"), QStringLiteral("Forever"));
    EXPECT_EQ(error_name(bad), INVALID_ARGS);
    EXPECT_EQ(pb().repeat_mode(), RepeatMode::All);
}

// Lists the playlists as a desktop menu does, starts one by its object path, and checks that
// renaming is announced and that bad requests leave the playing track alone.
TEST_F(MprisBusTest, PlaylistsAreListedAndOneActivatedPlaysIt)
{
    const qint64 a = add_track(*window, QStringLiteral("Alpha"));
    add_track(*window, QStringLiteral("Bravo"));
    const qint64 c = add_track(*window, QStringLiteral("Charlie"));
    // The tracks were written straight into the database, so the library reads them in before a
    // playlist refers to them.
    window->library().reload_catalogue();
    PlaylistController& lists = window->library().playlists();
    // Charlie comes before Alpha, unlike in the catalogue, so the checks below can tell the
    // playlist's order from the order of insertion.
    const qint64 soir = lists.create_playlist(QStringLiteral("Soir"), {c, a});
    settle_bus();
    // Besides it, the two smart playlists a new catalogue comes with.
    const auto list = [&](uint index, uint count, const QString& order, bool reverse) {
        const QDBusMessage reply = desktop().call(MPRIS_SERVICE_NAME, MPRIS_PLAYLISTS_INTERFACE,
                                                  QStringLiteral("GetPlaylists"), {index, count, order, reverse});
        // An error is returned as a list holding its name, so refused and accepted requests are
        // compared in the same way.
        QStringList names;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringList{error_name(reply)};
        for (const MprisPlaylist& p : qdbus_cast<QList<MprisPlaylist>>(reply.arguments().value(0)))
            names << p.name;
        return names;
    };
    EXPECT_EQ(desktop().get(MPRIS_SERVICE_NAME, MPRIS_PLAYLISTS_INTERFACE, QStringLiteral("PlaylistCount")).toUInt(), 3u);
    EXPECT_EQ(desktop().get(MPRIS_SERVICE_NAME, MPRIS_PLAYLISTS_INTERFACE, QStringLiteral("Orderings")).toStringList(),
              (QStringList{"Alphabetical", "CreationDate", "ModifiedDate"}));
    // The accented É sorts with E, before L and S; sorting by character codes would put it last.
    EXPECT_EQ(list(0, 10, "Alphabetical", false), (QStringList{"Écoutés récemment", "Les plus écoutés", "Soir"}));
    // Reversed, the list is Soir, Les plus écoutés, Écoutés récemment; index 1 with a count of 1
    // picks the middle one.
    EXPECT_EQ(list(1, 1, "Alphabetical", true), (QStringList{"Les plus écoutés"}));
    EXPECT_EQ(list(0, 10, "Loudest", false), (QStringList{INVALID_ARGS}));

    const auto active = [&] {
        // The property is a structure, a flag followed by a playlist, and arrives marshalled. The
        // flag says whether the playlist part means anything.
        return qdbus_cast<MprisMaybePlaylist>(
            desktop().get(MPRIS_SERVICE_NAME, MPRIS_PLAYLISTS_INTERFACE, QStringLiteral("ActivePlaylist")).value<QDBusArgument>());
    };
    EXPECT_FALSE(active().valid);
    desktop().received.clear();
    const auto activate = [&](const QString& path) {
        return desktop().call(MPRIS_SERVICE_NAME, MPRIS_PLAYLISTS_INTERFACE, QStringLiteral("ActivatePlaylist"),
                              {QVariant::fromValue(QDBusObjectPath(path))});
    };
    const QDBusMessage reply = activate(mpris_playlist_path(soir));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error_name(reply).toStdString();
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("Charlie.wav")));
    // Activating a playlist replaces the three tracks queued by add_track with the playlist's own
    // two, in its order.
    EXPECT_EQ(pb().playlist_ids(), (QVector<qint64>{c, a}));
    EXPECT_TRUE(active().valid);
    EXPECT_EQ(active().playlist.id.path(), mpris_playlist_path(soir));
    settle_bus();
    const QList<QVariantMap> changes = desktop().changes();
    // Starting a track announces other properties too, so the active playlist is looked for in all
    // the announcements.
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(),
                            [](const QVariantMap& m) { return m.contains(QStringLiteral("ActivePlaylist")); }));

    // A rename is told by the playlist's own signal.
    desktop().bus.connect(MPRIS_SERVICE_NAME, MPRIS_OBJECT_PATH, MPRIS_PLAYLISTS_INTERFACE,
                          QStringLiteral("PlaylistChanged"), &desktop(), SLOT(record(QDBusMessage)));
    // PlaylistChanged belongs to the playlists interface, which listen() does not cover, hence the
    // connection just made. It records into the same list, cleared here before the rename.
    desktop().received.clear();
    lists.rename_playlist(soir, QStringLiteral("Nuit"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::any_of(desktop().received.begin(), desktop().received.end(),
                           [](const QDBusMessage& m) { return m.member() == QLatin1String("PlaylistChanged"); });
    }, 5000));
    for (const QDBusMessage& m : desktop().received)
        if (m.member() == QLatin1String("PlaylistChanged")) {
            // The signal carries the playlist as it is after the change, so a desktop can update
            // its menu without asking again. The path stays the same and only the name differs.
            const MprisPlaylist p = qdbus_cast<MprisPlaylist>(m.arguments().value(0));
            EXPECT_EQ(p.id.path(), mpris_playlist_path(soir));
            EXPECT_EQ(p.name, QStringLiteral("Nuit"));
        }

    // An unknown playlist, and one with nothing to play, start nothing.
    EXPECT_EQ(error_name(activate(mpris_playlist_path(999))), INVALID_ARGS);
    // This playlist exists but has no track to give, so the error is a failure and not a bad
    // argument.
    EXPECT_EQ(error_name(activate(mpris_playlist_path(*lists.find_by_name(PlaylistController::MOST_PLAYED_NAME)))),
              QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    // Both refusals must leave Charlie loaded, so a request is checked before the current track is
    // given up.
    EXPECT_EQ(pb().current_path_a(), app.file(QStringLiteral("Charlie.wav")));
}

#include "mpris_on_bus.moc"
