/*
 * Publishes the music player on D-Bus as an MPRIS object, so that desktop controls can read its
 * state and command it. A call enters through handleMessage, goes by interface name to one of the
 * _call_ methods, and ends as a reply or an error reply. The other way, signals from the playback
 * controller start a zero-delay timer, whose _refresh compares the current properties with the
 * last announced ones and sends only the differences. Playlist changes are announced at once,
 * without that timer. register_on has to succeed before anything is sent, and start_mpris ties
 * construction and registration together.
 */
#include "ui/mpris.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "library/covers/covers.h"
#include "library/library_controller.h"
#include "library/playlists/playlist_controller.h"
#include "playback/run_action.h"
#include "ui/main_window.h"

// Preferred bus name. When it is taken, register_on appends ".instance" and the process id, so
// process 4242 would ask for this name followed by ".instance4242".
const QString MPRIS_SERVICE_NAME = QStringLiteral("org.mpris.MediaPlayer2.velora_music_rizad");
const QString MPRIS_OBJECT_PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString MPRIS_ROOT_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2");
const QString MPRIS_PLAYER_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Object path given as mpris:trackid while no track is known. The metadata needs a valid object
// path even then, because D-Bus has no empty one.
const QString MPRIS_NO_TRACK_PATH = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
const QString MPRIS_PLAYLISTS_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Playlists");

namespace {

const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");
const QString TRACK_PATH_PREFIX = QStringLiteral("/org/velora_music_rizad/track/");
// Used both to build playlist paths and to parse them back in ActivatePlaylist. Changing it
// changes the ids that clients hold.
const QString PLAYLIST_PATH_PREFIX = QStringLiteral("/org/velora_music_rizad/playlist/");
// The orderings GetPlaylists accepts; other names are refused. Its sort has a case for the first
// two and treats whatever remains as ModifiedDate, so a new entry here needs a sort case of its
// own.
const QStringList PLAYLIST_ORDERINGS = {QStringLiteral("Alphabetical"), QStringLiteral("CreationDate"),
                                        QStringLiteral("ModifiedDate")};

const QString ERROR_INVALID_ARGS = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString ERROR_UNKNOWN_METHOD = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString ERROR_UNKNOWN_INTERFACE = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString ERROR_UNKNOWN_PROPERTY = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString ERROR_READ_ONLY = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString ERROR_NOT_SUPPORTED = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString ERROR_FAILED = QStringLiteral("org.freedesktop.DBus.Error.Failed");

// The formats the scanner takes in, by their usual MIME names.
const QStringList SUPPORTED_MIME_TYPES = {
    QStringLiteral("audio/aac"),        QStringLiteral("audio/x-aiff"),      QStringLiteral("audio/flac"),
    QStringLiteral("audio/x-flac"),     QStringLiteral("audio/mp4"),         QStringLiteral("audio/x-m4a"),
    QStringLiteral("audio/mpeg"),       QStringLiteral("audio/ogg"),         QStringLiteral("audio/x-vorbis+ogg"),
    QStringLiteral("audio/opus"),       QStringLiteral("audio/wav"),         QStringLiteral("audio/x-wav"),
    QStringLiteral("audio/x-ms-wma")};

// Holds bare interface elements with no enclosing node, since Qt wraps the text itself when it
// answers an Introspect call. The text is not checked against the code: argument types here have
// to match the signature strings tested in the _call_ methods, property names the maps built
// below, and "readwrite" the three properties that _set_property accepts.
const char INTROSPECTION_XML[] = R"xml(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg name="Offset" type="x" direction="in"/>
    </method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri">
      <arg name="Uri" type="s" direction="in"/>
    </method>
    <signal name="Seeked">
      <arg name="Position" type="x"/>
    </signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Playlists">
    <method name="ActivatePlaylist">
      <arg name="PlaylistId" type="o" direction="in"/>
    </method>
    <method name="GetPlaylists">
      <arg name="Index" type="u" direction="in"/>
      <arg name="MaxCount" type="u" direction="in"/>
      <arg name="Order" type="s" direction="in"/>
      <arg name="ReverseOrder" type="b" direction="in"/>
      <arg name="Playlists" type="a(oss)" direction="out"/>
    </method>
    <signal name="PlaylistChanged">
      <arg name="Playlist" type="(oss)"/>
    </signal>
    <property name="PlaylistCount" type="u" access="read"/>
    <property name="Orderings" type="as" access="read"/>
    <property name="ActivePlaylist" type="(b(oss))" access="read"/>
  </interface>
)xml";

// Makes a text fit for one line of an error reply or of stderr. Runs of white space shrink to one
// space and the ends are trimmed: "No file\n\n song " becomes "No file song".
QString one_line(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

}  // namespace

// Track 42 becomes "/org/velora_music_rizad/track/42". SetPosition compares this text with the
// client's path, so both sides must come from this function. The id must not be negative, because
// "-" is not allowed in a D-Bus path.
QString mpris_track_path(qint64 track_id) { return TRACK_PATH_PREFIX + QString::number(track_id); }
QString mpris_playlist_path(qint64 playlist_id) { return PLAYLIST_PATH_PREFIX + QString::number(playlist_id); }

// Writes the structure (oss) declared in the introspection text. The field order is the wire
// format, and the matching operator>> has to read in the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const MprisPlaylist& p)
{
    arg.beginStructure();
    arg << p.id << p.name << p.icon;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MprisPlaylist& p)
{
    arg.beginStructure();
    arg >> p.id >> p.name >> p.icon;
    arg.endStructure();
    return arg;
}

// Writes (b(oss)): the flag, then the nested structure through the MprisPlaylist operator above.
// The playlist part is sent even when the flag is false, so it must always hold a valid object
// path.
QDBusArgument& operator<<(QDBusArgument& arg, const MprisMaybePlaylist& p)
{
    arg.beginStructure();
    arg << p.valid << p.playlist;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MprisMaybePlaylist& p)
{
    arg.beginStructure();
    arg >> p.valid >> p.playlist;
    arg.endStructure();
    return arg;
}

QString mpris_art_url(const QString& stored_cover_path)
{
    const QString clean = sanitize_cover_file(stored_cover_path);
    if (clean.isEmpty())
        return QString();
    return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(clean).absoluteFilePath()).toEncoded());
}

// The window becomes the QObject parent and so owns the service. No bus is touched here: signals
// that arrive before register_on succeeds reach _refresh or _announce_playlists, which return
// without sending.
MprisService::MprisService(VeloraMusicRizad& window) : QDBusVirtualObject(&window), window_(window)
{
    // Single shot with a zero interval: it fires once when control is back in the event loop. A
    // track change that raises five signals in a row therefore gives one comparison and at most
    // one PropertiesChanged.
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(0);
    connect(refresh_timer_, &QTimer::timeout, this, [this] { run_action("mpris refresh", [&] { _refresh(); }); });

    PlaybackController* pb = &window_.playback();
    // The id is stored at once, not in the refresh, so _metadata and the SetPosition check use the
    // new track even when a call arrives before the timer fires.
    connect(pb, &PlaybackController::now_playing_changed, this, [this](qint64 id) {
        track_id_ = id;
        _schedule_refresh();
    });
    connect(pb, &PlaybackController::position_reset, this, &MprisService::_schedule_refresh);
    connect(pb, &PlaybackController::play_button_text_changed, this, &MprisService::_schedule_refresh);
    connect(pb, &PlaybackController::playing_changed, this, &MprisService::_schedule_refresh);
    connect(pb, &PlaybackController::master_volume_changed, this, &MprisService::_schedule_refresh);
    connect(pb, &PlaybackController::shuffle_changed, this, &MprisService::_schedule_refresh);
    connect(pb, &PlaybackController::repeat_changed, this, &MprisService::_schedule_refresh);
    connect(pb, &PlaybackController::queue_changed, this, &MprisService::_schedule_refresh);
    // The poll also brings a length that was not known at the start, and a
    // queue that changed under the grid.
    connect(pb, &PlaybackController::position_changed, this, &MprisService::_schedule_refresh);

    // Must run before the first QVariant holding one of these types is put in a message, since Qt
    // cannot marshal a type it has no registered operators for. The list needs its own
    // registration for the GetPlaylists reply.
    qDBusRegisterMetaType<MprisPlaylist>();
    qDBusRegisterMetaType<QList<MprisPlaylist>>();
    qDBusRegisterMetaType<MprisMaybePlaylist>();
    PlaylistController* lists = &window_.library().playlists();
    connect(lists, &PlaylistController::playlists_changed, this, &MprisService::_announce_playlists);
    connect(lists, &PlaylistController::active_changed, this, &MprisService::_announce_playlists);
}

// Uses only the bus members and not window_. As a child, the service can be deleted from the
// window's QObject destructor, when the derived window object behind the reference is already
// gone.
MprisService::~MprisService()
{
    if (!bus_)
        return;
    if (!service_name_.isEmpty())
        bus_->unregisterService(service_name_);
    if (object_registered_)
        bus_->unregisterObject(MPRIS_OBJECT_PATH);
}

// Publishes the object, then claims a name, in that order, so that a client which sees the name
// appear finds the object already answering. On failure it undoes what was done, resets bus_ and
// leaves the reason in error_. An empty bus_ is what the destructor and the sending methods test.
bool MprisService::register_on(const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        error_ = reason.isEmpty() ? QStringLiteral("pas de bus de session") : reason;
        return false;
    }
    bus_ = bus;
    // SingleNode limits the virtual object to this exact path, so calls to paths below it do not
    // come here.
    if (!bus_->registerVirtualObject(MPRIS_OBJECT_PATH, this, QDBusConnection::SingleNode)) {
        error_ = QStringLiteral("objet %1 déjà publié").arg(MPRIS_OBJECT_PATH);
        bus_.reset();
        return false;
    }
    object_registered_ = true;
    // A second instance gets a name of its own instead of failing.
    const QStringList names = {MPRIS_SERVICE_NAME,
                               MPRIS_SERVICE_NAME + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())};
    for (const QString& name : names) {
        if (bus_->registerService(name)) {
            service_name_ = name;
            // Takes the current state as already announced. Clients fetch it with GetAll on
            // arrival, and later refreshes send only what differs from it. The playlist names are
            // recorded for the same reason, so that the first change does not look like a set of
            // new playlists.
            announced_ = _announced_player_properties();
            for (const PlaylistInfo& p : window_.library().playlists().playlists())
                announced_playlists_.insert(p.id, p.name);
            return true;
        }
    }
    // The error text is read before the object is unregistered and the connection reset, as both
    // could lose it.
    error_ = QStringLiteral("nom %1 refusé : %2").arg(names.last(), bus_->lastError().message());
    bus_->unregisterObject(MPRIS_OBJECT_PATH);
    object_registered_ = false;
    bus_.reset();
    return false;
}

// ---- state

bool MprisService::_playing() const
{
    // The active deck alone: during an Auto Mix fade the outgoing deck still
    // sounds, but Play and Pause act on the incoming one.
    return window_.playback().is_current_playing();
}

QString MprisService::_playback_status() const
{
    if (_playing())
        return QStringLiteral("Playing");
    // Read from the player at each call, never from a refresh still to come:
    // a call can arrive before the refresh that a play scheduled.
    return window_.playback().loaded_track_id() ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

// The player counts in milliseconds and MPRIS in microseconds: 1500 ms gives 1500000. A negative
// time from the player counts as 0, so callers can rely on a result that is not negative.
qint64 MprisService::_position_us() const
{
    return std::max<qint64>(0, window_.playback().current_time_ms()) * 1000;
}

// Builds the track's metadata and caches it with the id it was built for, because player signals
// and property reads come often and each build reads the library. It is not const for that reason.
// An entry with no value is left out of the map instead of being sent empty.
QVariantMap MprisService::_metadata()
{
    if (!track_id_) {
        // Forgets the cached id as well, so the next track is built afresh even if it is the same
        // one as before.
        metadata_track_.reset();
        metadata_ = {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(MPRIS_NO_TRACK_PATH))}};
        return metadata_;
    }
    // A cached map without a length is worth rebuilding only once the player knows one. Say track
    // 7 was built with no length: while the player reports 0 ms the cached map is returned, and
    // when a poll brings 180000 ms both tests fail and the rebuilt map carries 180000000.
    const bool length_missing = !metadata_.contains(QStringLiteral("mpris:length"));
    if (metadata_track_ == track_id_ && !length_missing)
        return metadata_;
    if (metadata_track_ == track_id_ && window_.playback().current_length_ms() <= 0)
        return metadata_;

    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(mpris_track_path(*track_id_))));
    std::optional<TrackRow> row;
    try {
        row = window_.library().read_track(*track_id_);
    } catch (...) {
        // A catalogue that cannot be read leaves only the id to show.
    }
    qint64 length_us = 0;
    if (row) {
        // An untitled track shows its file name without the last extension: "/m/01 Intro.flac"
        // gives "01 Intro".
        const QString title = row->title.isEmpty() ? QFileInfo(row->path).completeBaseName() : row->title;
        map.insert(QStringLiteral("xesam:title"), title);
        // xesam:artist is a list of strings in MPRIS, hence the one-element list; a plain string
        // would have the wrong D-Bus type.
        if (!row->artist.isEmpty())
            map.insert(QStringLiteral("xesam:artist"), QStringList{row->artist});
        if (!row->album.isEmpty())
            map.insert(QStringLiteral("xesam:album"), row->album);
        // The library's duration is in seconds with a fraction, so 215.4 becomes 215400000. It
        // takes precedence, and the player's length is used only when the row is absent or has no
        // positive duration.
        if (row->duration > 0)
            length_us = static_cast<qint64>(std::llround(row->duration * 1e6));
        const QString art = mpris_art_url(row->cover_path);
        if (!art.isEmpty())
            map.insert(QStringLiteral("mpris:artUrl"), art);
    }
    if (length_us <= 0)
        length_us = std::max<qint64>(0, window_.playback().current_length_ms()) * 1000;
    if (length_us > 0)
        map.insert(QStringLiteral("mpris:length"), length_us);
    metadata_track_ = track_id_;
    metadata_ = map;
    return metadata_;
}

// The player properties whose changes are signalled. Position is kept out on purpose: the poll
// schedules a refresh at each tick, and with Position in the map each of those would send a
// signal. Clients work out the position themselves and are corrected by Seeked.
QVariantMap MprisService::_announced_player_properties()
{
    const PlaybackController& pb = window_.playback();
    const bool ready = pb.vlc_ready();
    // Needs both a ready engine and a current path. CanSeek also asks for a known length, the same
    // three conditions that the Seek call tests before acting.
    const bool has_media = ready && !pb.current_path().isEmpty();
    const bool has_queue = !pb.playlist_ids().isEmpty() || !pb.shown_ids().isEmpty();
    const RepeatMode repeat = pb.repeat_mode();
    return {
        {QStringLiteral("Shuffle"), pb.shuffle_mode() != ShuffleMode::Off},
        {QStringLiteral("LoopStatus"), repeat == RepeatMode::One   ? QStringLiteral("Track")
                                       : repeat == RepeatMode::All ? QStringLiteral("Playlist")
                                                                   : QStringLiteral("None")},
        {QStringLiteral("PlaybackStatus"), _playback_status()},
        {QStringLiteral("Metadata"), _metadata()},
        {QStringLiteral("Volume"), pb.master_volume()},
        {QStringLiteral("CanGoNext"), pb.can_go_next()},
        {QStringLiteral("CanGoPrevious"), has_queue},
        {QStringLiteral("CanPlay"), has_media || pb.selected_track_id().has_value()},
        {QStringLiteral("CanPause"), has_media},
        {QStringLiteral("CanSeek"), has_media && pb.current_length_ms() > 0},
    };
}

QVariantMap MprisService::root_properties() const
{
    return {
        {QStringLiteral("CanQuit"), true},
        {QStringLiteral("CanRaise"), true},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), QStringLiteral("Velora Music Rizad")},
        {QStringLiteral("DesktopEntry"), QStringLiteral("velora-music-rizad")},
        {QStringLiteral("SupportedUriSchemes"), QStringList{QStringLiteral("file")}},
        {QStringLiteral("SupportedMimeTypes"), SUPPORTED_MIME_TYPES},
    };
}

// An id that the library does not know still gives a valid path, with an empty name. The icon is
// left empty in each case.
MprisPlaylist MprisService::_playlist_of(qint64 id) const
{
    const std::optional<PlaylistInfo> info = window_.library().playlists().playlist(id);
    return {QDBusObjectPath(mpris_playlist_path(id)), info ? info->name : QString(), QString()};
}

QVariantMap MprisService::playlists_properties() const
{
    const PlaylistController& lists = window_.library().playlists();
    // With no active playlist the path is "/", the shortest valid object path, because an empty
    // one cannot be marshalled.
    MprisMaybePlaylist active;
    if (const std::optional<qint64> id = lists.active())
        active = {true, _playlist_of(*id)};
    else
        active.playlist = {QDBusObjectPath(QStringLiteral("/")), QString(), QString()};
    return {
        {QStringLiteral("PlaylistCount"), uint(lists.playlists().size())},
        {QStringLiteral("Orderings"), PLAYLIST_ORDERINGS},
        {QStringLiteral("ActivePlaylist"), QVariant::fromValue(active)},
    };
}

// Compares the playlists with the names recorded last time. From {1: "A", 2: "B"} to {1: "A", 2:
// "C", 3: "D"} it sends one PlaylistChanged, for 2, and then the properties with a count of 3. A
// new playlist gets no signal of its own, and a deleted one shows only in the count.
void MprisService::_announce_playlists()
{
    if (!bus_ || service_name_.isEmpty())
        return;
    // A renamed playlist gets its own signal; the count and the active one
    // go out as properties.
    QHash<qint64, QString> names;
    for (const PlaylistInfo& p : window_.library().playlists().playlists()) {
        names.insert(p.id, p.name);
        const auto was = announced_playlists_.constFind(p.id);
        if (was == announced_playlists_.constEnd() || *was == p.name)
            continue;
        QDBusMessage changed =
            QDBusMessage::createSignal(MPRIS_OBJECT_PATH, MPRIS_PLAYLISTS_INTERFACE, QStringLiteral("PlaylistChanged"));
        changed << QVariant::fromValue(_playlist_of(p.id));
        bus_->send(changed);
    }
    // Replaces the whole record instead of updating it, so deleted playlists drop out and an id
    // that comes back counts as new.
    announced_playlists_ = std::move(names);
    QDBusMessage signal =
        QDBusMessage::createSignal(MPRIS_OBJECT_PATH, PROPERTIES_INTERFACE, QStringLiteral("PropertiesChanged"));
    QVariantMap properties = playlists_properties();
    properties.remove(QStringLiteral("Orderings"));  // never changes
    signal << MPRIS_PLAYLISTS_INTERFACE << properties << QStringList();
    bus_->send(signal);
}

// The signature is tested along with the member name. That is what makes the args.at() calls below
// valid, since it fixes the number and types of the arguments. A known name with another signature
// falls through to the InvalidArgs reply near the end.
QDBusMessage MprisService::_call_playlists(const QDBusMessage& message)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    PlaylistController& lists = window_.library().playlists();
    if (member == QLatin1String("ActivatePlaylist") && message.signature() == QLatin1String("o")) {
        const QString path = qvariant_cast<QDBusObjectPath>(args.at(0)).path();
        // ok starts false and only a successful number conversion sets it, so a path without the
        // prefix and one with a tail such as "abc" are refused by the same test. A path ending in
        // "/playlist/12" gives 12.
        bool ok = false;
        const qint64 id = path.startsWith(PLAYLIST_PATH_PREFIX) ? path.mid(PLAYLIST_PATH_PREFIX.size()).toLongLong(&ok) : 0;
        if (!ok || !lists.playlist(id))
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("playlist inconnue : %1").arg(path));
        // Checked before set_active, so a playlist with nothing playable is refused and the active
        // playlist stays as it was.
        const QVector<qint64> ids = lists.playable_ids(id);
        if (ids.isEmpty())
            return message.createErrorReply(ERROR_FAILED, QStringLiteral("playlist vide"));
        lists.set_active(id);
        run_action("ActivatePlaylist", [&] { window_.playback().play_all(ids); });
        return message.createReply();
    }
    if (member == QLatin1String("GetPlaylists") && message.signature() == QLatin1String("uusb")) {
        const uint index = args.at(0).toUInt();
        const uint max_count = args.at(1).toUInt();
        const QString order = args.at(2).toString();
        if (!PLAYLIST_ORDERINGS.contains(order))
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("ordre inconnu : %1").arg(order));
        QVector<PlaylistInfo> all = lists.playlists();  // by name
        if (order != QLatin1String("Alphabetical")) {
            const bool created = order == QLatin1String("CreationDate");
            // Dates are compared as text, and equal dates are settled by id. That gives a fixed
            // order, so a client that reads the list page by page does not see entries swap places
            // between calls.
            std::stable_sort(all.begin(), all.end(), [created](const PlaylistInfo& a, const PlaylistInfo& b) {
                const QString& x = created ? a.created_at : a.updated_at;
                const QString& y = created ? b.created_at : b.updated_at;
                return x != y ? x < y : a.id < b.id;
            });
        }
        // Reversal comes before the page is cut, so index 0 with ReverseOrder is the last entry of
        // the normal order.
        if (args.at(3).toBool())
            std::reverse(all.begin(), all.end());
        QList<MprisPlaylist> out;
        // With four playlists, index 1 and a count of 2 give the second and third. An index past
        // the end or a count of 0 gives an empty list, not an error.
        for (qsizetype i = index; i < all.size() && out.size() < qsizetype(max_count); ++i)
            out.append(_playlist_of(all.at(i).id));
        return message.createReply(QVariant::fromValue(out));
    }
    if (member == QLatin1String("ActivatePlaylist") || member == QLatin1String("GetPlaylists"))
        return message.createErrorReply(ERROR_INVALID_ARGS,
                                        QStringLiteral("%1 : arguments %2").arg(member, message.signature()));
    return message.createErrorReply(ERROR_UNKNOWN_METHOD, member);
}

// The signalled properties plus those a client has to ask for: the position, which moves all the
// time, and values that are constant here. The rate limits are all 1.0, which tells clients that
// the speed cannot be changed.
QVariantMap MprisService::player_properties()
{
    QVariantMap map = _announced_player_properties();
    map.insert(QStringLiteral("Position"), _position_us());
    map.insert(QStringLiteral("Rate"), 1.0);
    map.insert(QStringLiteral("MinimumRate"), 1.0);
    map.insert(QStringLiteral("MaximumRate"), 1.0);
    map.insert(QStringLiteral("CanControl"), true);
    return map;
}

// Does nothing while a refresh is waiting. Restarting the timer would be of no use, as the pending
// refresh reads the state when it runs.
void MprisService::_schedule_refresh()
{
    if (!refresh_timer_->isActive())
        refresh_timer_->start();
}

// Runs from the timer, or directly from a property read that found a refresh pending. Stopping the
// timer first keeps the second case from doing the same comparison again later.
void MprisService::_refresh()
{
    refresh_timer_->stop();
    if (!bus_ || service_name_.isEmpty())
        return;
    const QVariantMap now = _announced_player_properties();
    QVariantMap changed;
    // A key absent from announced_ gives an invalid QVariant, which differs from a real value, so
    // it is sent. Metadata is compared as one value: a length found late sends the whole map
    // again.
    for (auto it = now.constBegin(); it != now.constEnd(); ++it)
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    announced_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(MPRIS_OBJECT_PATH, PROPERTIES_INTERFACE, QStringLiteral("PropertiesChanged"));
    signal << MPRIS_PLAYER_INTERFACE << changed << QStringList();
    bus_->send(signal);
}

// Seeks, then announces. The player takes whole milliseconds, so 1999 µs becomes 1. Callers have
// already bounded the position by the track length, which _seek_to_us does not check. The Seeked
// signal carries the position read back from the player, not the one asked for.
void MprisService::_seek_to_us(const char* name, qint64 position_us)
{
    PlaybackController& pb = window_.playback();
    run_action(name, [&] { pb.seek_current(static_cast<int>(position_us / 1000)); });
    _emit_seeked(_position_us());
}

void MprisService::_emit_seeked(qint64 position_us)
{
    if (!bus_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(MPRIS_OBJECT_PATH, MPRIS_PLAYER_INTERFACE, QStringLiteral("Seeked"));
    signal << position_us;
    bus_->send(signal);
}

// ---- calls

QString MprisService::introspect(const QString& path) const
{
    return path == MPRIS_OBJECT_PATH ? QString::fromLatin1(INTROSPECTION_XML) : QString();
}

// Returning false hands the message back to Qt, and returning true means it was dealt with here.
// No exception may leave this method into Qt's dispatch code, so both kinds of catch turn it into
// an error reply.
bool MprisService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != MPRIS_OBJECT_PATH)
        return false;
    const QString interface = message.interface();
    QDBusMessage reply;
    try {
        if (interface == MPRIS_PLAYER_INTERFACE)
            reply = _call_player(message);
        else if (interface == MPRIS_ROOT_INTERFACE)
            reply = _call_root(message);
        else if (interface == MPRIS_PLAYLISTS_INTERFACE)
            reply = _call_playlists(message);
        else if (interface == PROPERTIES_INTERFACE)
            reply = _call_properties(message);
        else
            return false;  // introspection and peer calls are Qt's
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: MPRIS %s : %s\n", qPrintable(message.member()), e.what());
        reply = message.createErrorReply(ERROR_FAILED, QString::fromUtf8(e.what()));
    } catch (...) {
        reply = message.createErrorReply(ERROR_FAILED, QStringLiteral("erreur inconnue"));
    }
    // A caller can mark a call as needing no reply. The command has run by then, and only the
    // answer is dropped.
    if (!message.isReplyRequired())
        return true;
    connection.send(reply);
    return true;
}

QDBusMessage MprisService::_call_root(const QDBusMessage& message)
{
    const QString member = message.member();
    if (!message.signature().isEmpty())
        return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("%1 ne prend aucun argument").arg(member));
    if (member == QLatin1String("Raise")) {
        // A minimised window has to be restored first, as raise() and activateWindow() only change
        // stacking and focus.
        if (window_.isMinimized())
            window_.showNormal();
        window_.show();
        window_.raise();
        window_.activateWindow();
        return message.createReply();
    }
    // The window is also the timer's context object, so if it is destroyed before the event loop
    // gets there, the close is dropped and the pointer is not used.
    if (member == QLatin1String("Quit")) {
        // Answered first: the close may end the event loop.
        QTimer::singleShot(0, &window_, [w = &window_] { w->close(); });
        return message.createReply();
    }
    return message.createErrorReply(ERROR_UNKNOWN_METHOD, member);
}

QDBusMessage MprisService::_call_player(const QDBusMessage& message)
{
    PlaybackController& pb = window_.playback();
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();

    using Slot = void (PlaybackController::*)();
    // Commands with no arguments and no state test, mapped to the controller method each one
    // calls. Play and Pause are not in the table because they must first look at whether the
    // player is playing.
    const std::pair<const char*, Slot> plain[] = {
        {"PlayPause", &PlaybackController::toggle_play}, {"Next", &PlaybackController::next_track},
        {"Previous", &PlaybackController::previous_track}, {"Stop", &PlaybackController::stop_playback}};
    for (const auto& entry : plain) {
        if (member != QLatin1String(entry.first))
            continue;
        if (!signature.isEmpty())
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("%1 ne prend aucun argument").arg(member));
        const Slot slot = entry.second;
        return _run_command(message, [&] { (pb.*slot)(); });
    }
    if (member == QLatin1String("Play") || member == QLatin1String("Pause")) {
        if (!signature.isEmpty())
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("%1 ne prend aucun argument").arg(member));
        // The play button toggles; these two only ever go one way.
        const bool want_playing = member == QLatin1String("Play");
        // Already in the wanted state: replies without touching the player, as a toggle would do
        // the opposite. Pause on a stopped player ends here too.
        if (_playing() == want_playing)
            return message.createReply();
        return _run_command(message, [&] { pb.toggle_play(); });
    }
    if (member == QLatin1String("Seek")) {
        if (signature != QLatin1String("x"))
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("Seek attend un décalage (x)"));
        const qint64 length_ms = pb.current_length_ms();
        if (!pb.vlc_ready() || pb.current_path().isEmpty() || length_ms <= 0)
            return message.createReply();  // nothing to seek in: ignored, as CanSeek says
        const qint64 offset = args.at(0).toLongLong();
        const qint64 now = _position_us();
        // Saturating sum: an offset near the int64 limits must not wrap.
        qint64 target = 0;
        // The offset is the client's and can be any int64. On overflow with a positive offset the
        // target becomes the largest int64, which lies beyond any track length and so leads to the
        // next track.
        if (__builtin_add_overflow(now, offset, &target))
            target = offset > 0 ? std::numeric_limits<qint64>::max() : 0;
        // Going back past the start means the start: at 10 s, an offset of -15 s gives -5000000
        // and then 0.
        target = std::max<qint64>(0, target);
        // Strictly greater, so a target exactly at the end still seeks. For a track of 200000 ms
        // the limit is 200000000 µs.
        if (target > length_ms * 1000) {
            // Past the end reads as going to the next track.
            return _run_command(message, [&] { pb.next_track(); });
        }
        _seek_to_us("Seek", target);
        return message.createReply();
    }
    if (member == QLatin1String("SetPosition")) {
        if (signature != QLatin1String("ox"))
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("SetPosition attend (o, x)"));
        const QString track = qvariant_cast<QDBusObjectPath>(args.at(0)).path();
        const qint64 position = args.at(1).toLongLong();
        // The client names the track it means. If playback has moved on since it read the
        // metadata, the paths differ and the call is refused, so an old position is not applied to
        // the new track.
        if (!track_id_ || track != mpris_track_path(*track_id_) || pb.current_path().isEmpty())
            return message.createErrorReply(ERROR_INVALID_ARGS,
                                            QStringLiteral("%1 n'est pas le titre en cours").arg(track));
        const qint64 length_ms = pb.current_length_ms();
        if (!pb.vlc_ready() || length_ms <= 0)
            return message.createErrorReply(ERROR_NOT_SUPPORTED, QStringLiteral("durée du titre inconnue"));
        // Unlike Seek, an absolute position outside the track is an error and is not clamped. Both
        // ends, 0 and the full length, are accepted.
        if (position < 0 || position > length_ms * 1000)
            return message.createErrorReply(
                ERROR_INVALID_ARGS, QStringLiteral("position %1 µs hors du titre (0 à %2)").arg(position).arg(length_ms * 1000));
        _seek_to_us("SetPosition", position);
        return message.createReply();
    }
    if (member == QLatin1String("OpenUri")) {
        if (signature != QLatin1String("s"))
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("OpenUri attend une adresse (s)"));
        return message.createErrorReply(ERROR_NOT_SUPPORTED,
                                        QStringLiteral("ouvrir une adresse n'est pas pris en charge ; ajoutez le dossier "
                                                       "à la bibliothèque"));
    }
    return message.createErrorReply(ERROR_UNKNOWN_METHOD, member);
}

// Runs a player command and turns a warning raised during it into an error reply. Only warnings
// emitted before the command returns are caught; a failure the player finds later cannot change a
// reply already made.
QDBusMessage MprisService::_run_command(const QDBusMessage& message, const std::function<void()>& command)
{
    // A command the player could not carry out (a missing file, no engine)
    // answers with its error at once; the window shows its box afterwards.
    std::optional<PlaybackWarning> refused;
    const QMetaObject::Connection listening =
        connect(&window_.playback(), &PlaybackController::warning, this, [&refused](const PlaybackWarning& w) {
            // Keeps the first warning when several are raised.
            if (!refused)
                refused = w;
        });
    // The lambda holds a reference to the local refused. The guard is declared after it and is
    // therefore destroyed first, so the connection is gone before refused is, including when the
    // command throws.
    const auto stop_listening = qScopeGuard([&listening] { disconnect(listening); });
    command();  // an exception becomes the caller's error reply
    if (refused)
        return message.createErrorReply(ERROR_FAILED, one_line(refused->text));
    return message.createReply();
}

QDBusMessage MprisService::_call_properties(const QDBusMessage& message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();
    auto properties_of = [this](const QString& interface) -> std::optional<QVariantMap> {
        if (interface == MPRIS_ROOT_INTERFACE)
            return root_properties();
        if (interface == MPRIS_PLAYLISTS_INTERFACE)
            return playlists_properties();
        if (interface == MPRIS_PLAYER_INTERFACE) {
            // Without this, a client could read the new state here and then receive a signal for a
            // change it already knows. Sending the pending announcement first keeps the signal
            // ahead of the reply.
            if (refresh_timer_->isActive())
                _refresh();  // answer after the announcement it would contradict
            return player_properties();
        }
        return std::nullopt;
    };
    if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
        const std::optional<QVariantMap> all = properties_of(args.at(0).toString());
        if (!all)
            return message.createErrorReply(ERROR_UNKNOWN_INTERFACE, args.at(0).toString());
        const QString name = args.at(1).toString();
        if (!all->contains(name))
            return message.createErrorReply(ERROR_UNKNOWN_PROPERTY, name);
        // Get returns type v, so the value is wrapped in a QDBusVariant. Without it the reply
        // would carry the bare type, which clients do not expect.
        return message.createReply(QVariant::fromValue(QDBusVariant(all->value(name))));
    }
    if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
        const std::optional<QVariantMap> all = properties_of(args.at(0).toString());
        if (!all)
            return message.createErrorReply(ERROR_UNKNOWN_INTERFACE, args.at(0).toString());
        return message.createReply(QVariant(*all));
    }
    if (member == QLatin1String("Set") && signature == QLatin1String("ssv"))
        return _set_property(message, args.at(0).toString(), args.at(1).toString(),
                             qvariant_cast<QDBusVariant>(args.at(2)).variant());
    if (member == QLatin1String("Get") || member == QLatin1String("GetAll") || member == QLatin1String("Set"))
        return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("%1 : arguments %2").arg(member, signature));
    return message.createErrorReply(ERROR_UNKNOWN_METHOD, member);
}

QDBusMessage MprisService::_set_property(const QDBusMessage& message, const QString& interface, const QString& name,
                                         const QVariant& value)
{
    // The maps are built just to learn which properties exist. Each known interface has a map with
    // entries, so an empty one can only mean an unknown interface. The checks go from interface to
    // property to writability to value, and the caller gets the error of the first that fails.
    const QVariantMap known = interface == MPRIS_ROOT_INTERFACE        ? root_properties()
                              : interface == MPRIS_PLAYER_INTERFACE    ? player_properties()
                              : interface == MPRIS_PLAYLISTS_INTERFACE ? playlists_properties()
                                                                       : QVariantMap();
    if (known.isEmpty())
        return message.createErrorReply(ERROR_UNKNOWN_INTERFACE, interface);
    if (!known.contains(name))
        return message.createErrorReply(ERROR_UNKNOWN_PROPERTY, name);
    if (interface == MPRIS_PLAYER_INTERFACE && name == QLatin1String("Shuffle")) {
        // Tests the exact type instead of converting, because toBool() would also accept numbers
        // and strings.
        if (value.metaType().id() != QMetaType::Bool)
            return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("Shuffle est un booléen (b)"));
        PlaybackController& pb = window_.playback();
        // On keeps the kind of shuffle already chosen; titles when none was.
        const ShuffleMode mode = !value.toBool()                       ? ShuffleMode::Off
                                 : pb.shuffle_mode() != ShuffleMode::Off ? pb.shuffle_mode()
                                                                         : ShuffleMode::Tracks;
        run_action("Shuffle", [&] { pb.set_shuffle_mode(mode); });
        return message.createReply();
    }
    if (interface == MPRIS_PLAYER_INTERFACE && name == QLatin1String("LoopStatus")) {
        // A value of another type becomes an empty string, which matches none of the three names
        // and ends in the InvalidArgs reply. The pairs here must stay the inverse of those in
        // _announced_player_properties.
        const QString text = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
        const std::optional<RepeatMode> mode = text == QLatin1String("None")       ? std::optional(RepeatMode::Off)
                                               : text == QLatin1String("Playlist") ? std::optional(RepeatMode::All)
                                               : text == QLatin1String("Track")    ? std::optional(RepeatMode::One)
                                                                                   : std::nullopt;
        if (!mode)
            return message.createErrorReply(ERROR_INVALID_ARGS,
                                            QStringLiteral("LoopStatus : None, Track ou Playlist"));
        run_action("LoopStatus", [&] { window_.playback().set_repeat_mode(*mode); });
        return message.createReply();
    }
    // Volume is the last writable property, so whatever reaches this line and is not the player's
    // Volume exists but is read-only.
    if (interface != MPRIS_PLAYER_INTERFACE || name != QLatin1String("Volume"))
        return message.createErrorReply(ERROR_READ_ONLY, name);
    if (value.metaType().id() != QMetaType::Double)
        return message.createErrorReply(ERROR_INVALID_ARGS, QStringLiteral("Volume est un nombre (d)"));
    const double volume = value.toDouble();
    // NaN needs its own test because comparisons with it are false, and lround has no defined
    // result for it. Negative values are refused, while those above 1.0 are capped below: 0.426
    // gives 43 and 1.7 gives 100.
    if (std::isnan(volume) || volume < 0.0)
        return message.createErrorReply(ERROR_INVALID_ARGS,
                                        QStringLiteral("volume %1 refusé : de 0.0 à 1.0").arg(volume));
    // The slider's scale: whole percents, 100 at most.
    const int percent = static_cast<int>(std::lround(std::min(volume, 1.0) * 100.0));
    run_action("Volume", [&] { window_.playback().set_master_volume(percent); });
    return message.createReply();
}

// Returns a service owned by the window, which the caller must not delete as its own, or nullptr
// when the bus or the names are refused. The failure is only logged, so the caller can go on
// without desktop control. The error text belongs to the service and is printed before the service
// is deleted.
MprisService* start_mpris(VeloraMusicRizad& window, const QDBusConnection& bus)
{
    auto* service = new MprisService(window);
    if (service->register_on(bus))
        return service;
    std::fprintf(stderr, "Velora: D-Bus indisponible, pas de contrôle par le bureau (MPRIS) : %s\n",
                 one_line(service->error()).toLocal8Bit().constData());
    delete service;
    return nullptr;
}
