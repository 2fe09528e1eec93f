#pragma once
// The player as the desktop sees it: the two MPRIS 2 interfaces on the
// session bus, for media keys, panel applets and the lock screen. Every
// command calls the same PlaybackController slot as the window's button, so
// it behaves the same (Auto Mix included); every change of what is shown goes
// out as PropertiesChanged.
//
// Written as a QDBusVirtualObject rather than adaptors so that a property
// write can be refused with an error (a NaN or negative volume), which an
// adaptor's setter cannot do.
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QTimer;
class VeloraMusicRizad;

extern const QString MPRIS_SERVICE_NAME;  // the first instance's bus name
extern const QString MPRIS_OBJECT_PATH;
extern const QString MPRIS_ROOT_INTERFACE;
extern const QString MPRIS_PLAYER_INTERFACE;
extern const QString MPRIS_NO_TRACK_PATH;
extern const QString MPRIS_PLAYLISTS_INTERFACE;

// One playlist as the desktop sees it: (o path, s name, s icon).
struct MprisPlaylist {
    QDBusObjectPath id;
    QString name;
    QString icon;
};
// The active one, when there is one: (b valid, (oss) playlist).
struct MprisMaybePlaylist {
    bool valid = false;
    MprisPlaylist playlist;
};
Q_DECLARE_METATYPE(MprisPlaylist)
Q_DECLARE_METATYPE(MprisMaybePlaylist)
class QDBusArgument;
QDBusArgument& operator<<(QDBusArgument& arg, const MprisPlaylist& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, MprisPlaylist& p);
QDBusArgument& operator<<(QDBusArgument& arg, const MprisMaybePlaylist& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, MprisMaybePlaylist& p);
// The object path that names a saved or smart playlist.
QString mpris_playlist_path(qint64 playlist_id);

// The object path that names a catalogue track in Metadata and SetPosition.
QString mpris_track_path(qint64 track_id);
// The cover as a file:// URL, only ever the cleaned copy in our covers
// folder; empty when the stored cover does not clean.
QString mpris_art_url(const QString& stored_cover_path);

class MprisService : public QDBusVirtualObject {
    Q_OBJECT
public:
    // A child of the window; on no bus until register_on succeeds.
    explicit MprisService(VeloraMusicRizad& window);
    ~MprisService() override;

    // Publishes the object, then takes the well-known name, or the
    // per-process ".instance<pid>" name when another instance holds it.
    // False, with the reason in error(), when the bus is not connected or
    // refuses; nothing stays registered then.
    bool register_on(const QDBusConnection& bus);
    const QString& service_name() const { return service_name_; }
    const QString& error() const { return error_; }

    // What a Properties.GetAll answers for each interface.
    QVariantMap root_properties() const;
    QVariantMap player_properties();
    QVariantMap playlists_properties() const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool _playing() const;
    QString _playback_status() const;
    QVariantMap _metadata();
    qint64 _position_us() const;
    // The properties whose changes are announced, as they are now.
    QVariantMap _announced_player_properties();
    // Controller signals only mark the state dirty; one pass after them
    // compares and announces, so a stop (button text, then position reset)
    // goes out as one change.
    void _schedule_refresh();
    void _refresh();

    QDBusMessage _call_player(const QDBusMessage& message);
    // Runs a player command for `message`: its reply, or an error reply
    // when the player warned instead of carrying it out.
    QDBusMessage _run_command(const QDBusMessage& message, const std::function<void()>& command);
    QDBusMessage _call_root(const QDBusMessage& message);
    QDBusMessage _call_playlists(const QDBusMessage& message);
    MprisPlaylist _playlist_of(qint64 id) const;
    void _announce_playlists();
    QDBusMessage _call_properties(const QDBusMessage& message);
    QDBusMessage _set_property(const QDBusMessage& message, const QString& interface, const QString& name,
                               const QVariant& value);
    void _emit_seeked(qint64 position_us);
    // Seeks the active deck through its controller, then says where it landed.
    void _seek_to_us(const char* name, qint64 position_us);

    VeloraMusicRizad& window_;
    std::optional<QDBusConnection> bus_;
    QString service_name_;
    QString error_;
    bool object_registered_ = false;

    QTimer* refresh_timer_ = nullptr;
    std::optional<qint64> track_id_;
    // Metadata is read from the catalogue once per track, then again only
    // while its length is still unknown.
    std::optional<qint64> metadata_track_;
    QVariantMap metadata_;
    QVariantMap announced_;
    QHash<qint64, QString> announced_playlists_;  // id → name, as last told
};

// Start-up: the window on the session bus. Without a bus the program runs
// on as before, after one line on standard error; null is returned then.
MprisService* start_mpris(VeloraMusicRizad& window, const QDBusConnection& bus = QDBusConnection::sessionBus());
