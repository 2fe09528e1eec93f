#pragma once
// The library: the catalogue's connection and track store, the folder scan,
// the passes that keep it current, and the health report. It shows nothing
// itself: it reports by signals.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "library/store/catalogue.h"
#include "library/store/database.h"
#include "library/store/diagnostic.h"
#include "library/library_context.h"
#include "library/store/library_writer.h"
#include "library/files/scan.h"
#include "library/store/track_store.h"

class FolderWatcher;
class PlaylistController;

// What a pass in the background changed.
struct LibraryUpdate {
    int added = 0;
    int updated = 0;  // read again: changed, moved or renamed
    int missing = 0;  // newly marked missing
    int found = 0;    // missing no more
    QVector<qint64> changed_ids;  // rows written, in walk order
    bool changed() const { return added + updated + missing + found > 0; }
};

// How the library keeps itself current once asked to.
struct KeepCurrentOptions {
    int debounce_ms = 2000;  // quiet time after the last change of a burst
    int watch_cap = 0;       // most folders watched (0: the system's limit)
    // With the watch limit reached: one pass over every folder this often.
    int periodic_ms = 5 * 60 * 1000;
    // After a pass failed (the file locked by another program, a full disk):
    // the first try again comes after a fifteenth of this (2 s), then twice
    // as late each time up to this; and at once when the user's writes go
    // through again.
    int retry_ms = 30 * 1000;
};

class LibraryController : public QObject {
    Q_OBJECT
public:
    // Opens the catalogue and makes its table. Throws DbError with a French
    // text naming the file when it cannot be read.
    explicit LibraryController(const LibraryContext& context, QObject* parent = nullptr);
    ~LibraryController() override;

    Database& database() { return conn_; }
    const QString& database_file() const { return context_.db_file; }
    // The player's saved state (session_store.h); none when unreadable.
    QHash<QString, QVariant> read_player_state();
    // Forgets it: the next start is a first one. Done at start-up only.
    void clear_player_state();
    // The one writer on that connection: every write goes through it.
    LibraryWriter& writer() { return *writer_; }
    // The saved and smart playlists (playlists/playlist_controller.h).
    PlaylistController& playlists() { return *playlists_; }
    const LibraryContext& context() const { return context_; }
    // Ends the connection. A scan or a pass still running is dropped with no
    // commit; the small writes held back meanwhile are written first.
    void close();

    // The ids the grid shows for a search text and a filter key, in its order,
    // from the catalogue held in memory.
    QVector<qint64> search_ids(const QString& search_text, const QString& filter_key) const;
    // The same answer, with whole rows, straight from the grid statement.
    QVector<TrackRow> fetch_rows(const QString& search_text, const QString& filter_key);
    // Reads the catalogue again from the table, for writes made behind its
    // back. The new one is built aside: when the read fails, the old one
    // stays in use, catalogue_reload_failed says why, and false is returned.
    bool reload_catalogue();
    const TrackCatalogue& catalogue() const { return catalogue_; }
    // A track's row, with the writes held back by a running scan applied.
    std::optional<TrackRow> read_track(qint64 track_id);
    std::optional<QString> read_track_path(qint64 track_id);
    // The two small writes the user makes, through the writer: while a scan
    // or a pass holds its transaction, or another program the file's lock,
    // they are kept, in order, and written as soon as they can be. The
    // catalogue shows them at once.
    void count_play(qint64 track_id);
    // Flips the favourite flag; false when no such track exists.
    bool toggle_favorite_by_id(qint64 track_id);
    qsizetype pending_writes() const { return writer_->waiting(); }
    LibraryHealth diagnose_library();

    // Scans `folder` in one transaction: every audio file below it is added,
    // refreshed or skipped as a duplicate, and the folder is remembered. Only
    // files new or changed since they were last read are read (all of them
    // with options.full), on worker threads (ScanOptions), and stored here in
    // walk order; tracks whose file is gone are marked missing. The event
    // loop keeps running meanwhile, and closing the connection during it
    // ends the scan with no commit. One scan at a time: a call made while a
    // scan runs (from its event loop) does nothing, since a second scan would
    // commit the first one's rows half way and write the same covers at once.
    // A pass running in the background is dropped first and done again after.
    void scan_folder(const QString& folder, const ScanOptions& options = {});
    bool scanning() const { return scanning_; }
    // While a scan or a background pass holds its rows in an open
    // transaction (or the catalogue is being rebuilt from them), a write made
    // now would commit them half way: writes wait until this turns false.
    bool writes_held() const { return writer_->held(); }

    // ---- keeping the library current (library_refresh.cpp)
    // The folders scanned so far, which the library keeps current; none lies
    // inside another.
    const QStringList& library_folders() const { return folders_; }
    // Tracks stored below a folder.
    qsizetype count_folder_tracks(const QString& folder);
    // Forgets a folder: it is no longer watched nor passed over. Its tracks
    // stay unless `remove_tracks`; then they go with their favourites and
    // plays. Returns the tracks removed. Does nothing while a scan runs.
    qsizetype forget_folder(const QString& folder, bool remove_tracks);
    // Tracks whose file was gone at the last pass over their folder.
    bool is_missing(qint64 track_id) const { return missing_.contains(track_id); }
    const QSet<qint64>& missing_tracks() const { return missing_; }

    // Watches the remembered folders, then makes one pass over them all for
    // what changed while the program was closed. Nothing is watched, and no
    // timer runs, until this is called.
    void start_keeping_current(const KeepCurrentOptions& options = {});
    bool keeping_current() const { return watcher_ != nullptr; }
    // Passes in the background, one at a time: over every remembered folder,
    // or over the folders the watcher saw change (each with everything below
    // it). Each walks, compares and reads off this thread, then stores its
    // rows here in short slices, committed about every half second, each
    // commit holding whole files; the user's writes go in between.
    void refresh_library();
    void refresh_folders(const QStringList& folders);
    bool refreshing() const { return pass_ != nullptr; }

signals:
    void scan_nothing_found();
    // Before file `index` (from 1) of the `total` to read is read (files
    // unchanged since they were last read are not).
    void scan_progress(qsizetype index, qsizetype total, const QString& file_name);
    // `duplicates`: files left out as duplicates of a stored track.
    void scan_finished(int added, int updated, int duplicates);
    // After a scan or a pass committed its rows: the tracks it added or read
    // again (moved ones included), in walk order.
    void tracks_changed(const QVector<qint64>& ids);
    // A pass in the background changed something (rows, missing marks).
    void library_updated(const LibraryUpdate& update);
    // A background pass stored `done` of its `total` files.
    void refresh_progress(qsizetype done, qsizetype total);
    // No pass is running or waiting.
    void library_current();
    // A pass in the background failed; it is tried again later.
    void refresh_failed(const QString& reason);
    // Some folders cannot be watched (the system's limit): passes over every
    // folder run at intervals instead. Said once.
    void watch_limit_reached();
    // The scan stopped on an error (a full disk, a lock held by another
    // program past the wait): nothing of it was kept.
    void scan_failed(const QString& reason);
    void catalogue_reload_failed(const QString& reason);
    // A write failed and is kept to be tried again: "<what> : <detail>".
    void write_failed(const QString& text);

private:
    void open_database();
    void setup_database();
    struct _ScanOutcome {
        int added = 0;
        int updated = 0;
        QVector<qint64> changed_ids;
        int duplicates = 0;
    };
    // Commits the scan's rows and waits, running the event loop, until the
    // catalogue has them. Throws when the commit is refused.
    void _commit_scan(const QVector<qint64>& ids);
    void _set_folders(const QStringList& folders);

    // ---- background passes (library_refresh.cpp)
    struct _Pass;
    void _queue_root(const QString& root);
    void _queue_folder(const QString& root, const QString& folder);
    void _start_next_pass();
    void _plan_ready(quint64 serial);
    void _step();
    void _store_slice();
    void _commit_slice();
    void _slice_committed(quint64 serial);
    void _pass_failed(const QString& reason);
    void _pass_committed(bool start_next);
    // A pass dropped after some of its commits: what those stored is told.
    void _tell_committed_part();
    void _end_pass(bool start_next);
    void _retry_later();
    // Drops a running pass (done again later); `quiet`: says nothing (closing).
    void _cancel_pass(bool quiet = false);
    void _requeue(const _Pass& pass);
    // The scan's own work, up to its commit; nothing when it found no file
    // or the window closed meanwhile. Throws on a database or reading error.
    std::optional<_ScanOutcome> _run_scan(const QString& folder, const ScanOptions& options);
    // The user's writes not yet committed, as read_track shows them.
    struct _PendingWrite {
        enum class Kind { Favorite, Play } kind;
        qint64 track_id = 0;
        qint64 favorite = 0;  // Favorite: the new flag
        QString at;           // the time of the change, as SQLite writes CURRENT_TIMESTAMP
        quint64 serial = 0;
    };
    static LibraryWriter::Write _user_write(const _PendingWrite& write);
    void _submit_user_write(_PendingWrite write);

    LibraryContext context_;
    Database conn_;
    TrackCatalogue catalogue_;
    std::unique_ptr<LibraryWriter> writer_;
    std::unique_ptr<PlaylistController> playlists_;  // goes before the writer it writes through
    bool scanning_ = false;  // one scan at a time
    std::vector<_PendingWrite> pending_;
    quint64 pending_serial_ = 0;

    QStringList folders_;
    QSet<qint64> missing_;
    KeepCurrentOptions keep_options_;
    std::unique_ptr<FolderWatcher> watcher_;
    QTimer* periodic_ = nullptr;  // made when the watch limit is reached
    QTimer* retry_ = nullptr;     // made when a pass first fails
    int retry_ms_ = 0;            // grows while passes keep failing
    QString last_failure_;
    // What waits for a pass: whole folders, and single folders by their root.
    QSet<QString> queued_roots_;
    QHash<QString, QSet<QString>> queued_folders_;
    std::unique_ptr<_Pass> pass_;
    quint64 pass_serial_ = 0;
    bool startup_pass_asked_ = false;
    QTimer step_timer_;     // drives a pass's slices; idle otherwise
};
