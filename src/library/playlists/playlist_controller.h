#pragma once
// The saved and smart playlists, without widgets: held in memory, every
// change shown at once and written through the library's one writer, each
// in a transaction of its own. Smart playlists are evaluated from the
// catalogue in memory, again after every change of it.
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>
#include <optional>

#include "library/playlists/playlist_store.h"
#include "library/playlists/smart_rules.h"

class LibraryController;

class PlaylistController : public QObject {
    Q_OBJECT
public:
    static inline const QString RECENTLY_PLAYED_NAME = QStringLiteral("Écoutés récemment");
    static inline const QString MOST_PLAYED_NAME = QStringLiteral("Les plus écoutés");

    // Reads the playlists (throws DbError when it cannot); a catalogue that
    // never had them gets the two ready-made smart playlists, once.
    explicit PlaylistController(LibraryController& library, QObject* parent = nullptr);

    // One entry as a list shows it: its track, and whether it cannot be played
    // (no catalogue track, or its file is gone); those keep their place.
    struct Entry {
        qint64 track_id = 0;
        bool missing = false;
        bool operator==(const Entry&) const = default;
    };

    // By name, then id.
    const QVector<PlaylistInfo>& playlists() const { return playlists_; }
    std::optional<PlaylistInfo> playlist(qint64 id) const;
    // A saved playlist's entries in order, or what a smart one lists now.
    QVector<Entry> entries(qint64 id) const;
    // The saved entries as stored, with the path and tags each keeps.
    QVector<PlaylistEntry> stored_entries(qint64 id) const { return entries_.value(id); }
    // What plays: the tracks of the entries that are not missing, in order.
    QVector<qint64> playable_ids(qint64 id) const;
    // The playlist whose name folds (as the search folds) to the same text.
    std::optional<qint64> find_by_name(const QString& name) const;
    // A smart playlist's rule, none when its stored text is damaged (the
    // reason is in rule_error).
    std::optional<SmartRule> smart_rule(qint64 id) const;
    QString rule_error(qint64 id) const { return rule_errors_.value(id); }

    // The playlist last started as a whole (from the desktop or by voice),
    // while it exists.
    std::optional<qint64> active() const { return playlist(active_).has_value() ? std::optional(active_) : std::nullopt; }
    void set_active(qint64 id)
    {
        if (id != active_)
            active_ = id, emit active_changed();
    }

    // Seams for tests: the source of the random orders' seeds and the clock (seconds
    // since 1970 UTC) of « in the last N days ».
    void set_random_source(std::function<quint32(quint32)> random) { random_ = std::move(random); }
    void set_clock(std::function<qint64()> now) { now_ = std::move(now); }

public slots:
    // Each returns the new playlist's id.
    qint64 create_playlist(const QString& name, const QVector<qint64>& track_ids = {});
    qint64 create_smart_playlist(const QString& name, const SmartRule& rule);
    void rename_playlist(qint64 id, const QString& name);
    void set_smart_rule(qint64 id, const SmartRule& rule);
    void delete_playlist(qint64 id);
    // At `position` (past the end, or -1: at the end). The same track may
    // come twice.
    void add_tracks(qint64 id, const QVector<qint64>& track_ids, int position = -1);
    // Entries that may have no catalogue track (an import's), kept with
    // their path and tags for a later scan to find.
    void add_entries(qint64 id, const QVector<PlaylistEntry>& entries, int position = -1);
    void remove_entries(qint64 id, const QVector<int>& positions);
    // The entries at `positions` go, in their order, to stand before the
    // entry that was at `to` (past the end: at the end).
    void move_entries(qint64 id, const QVector<int>& positions, int to);
    // The queue's content saved over the playlist.
    void replace_tracks(qint64 id, const QVector<qint64>& track_ids);
    // Evaluates every smart playlist again now (it is also done after every
    // catalogue change, on the event loop's next turn).
    void refresh_smart();

signals:
    void playlists_changed();         // one added, renamed, changed kind or deleted
    void entries_changed(qint64 id);  // what it lists changed
    void changes_written();           // the changes made so far are committed
    void rule_damaged(qint64 id, const QString& reason);
    void active_changed();

private:
    PlaylistInfo* _find(qint64 id);
    qint64 _add_playlist(PlaylistInfo info);
    void _sort();
    void _save_entries(qint64 id);
    void _save_info(const PlaylistInfo& info);
    void _submit(std::function<void(Database&)> run);
    QVector<PlaylistEntry> _entries_for(const QVector<qint64>& track_ids);
    void _fill_in_entries();
    bool _evaluate(const PlaylistInfo& info);
    void _schedule_smart();

    LibraryController& library_;
    QVector<PlaylistInfo> playlists_;
    QHash<qint64, QVector<PlaylistEntry>> entries_;
    QHash<qint64, QVector<qint64>> smart_ids_;
    QHash<qint64, QString> rule_errors_;
    // Per smart playlist, the seed of its random order: evaluated again, it
    // keeps its order unless what it matches changes.
    QHash<qint64, quint32> seeds_;
    qint64 next_id_ = 1;
    qint64 active_ = 0;
    QTimer smart_timer_;
    std::function<quint32(quint32)> random_;
    std::function<qint64()> now_;
};
