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
#include <QVector>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "library/catalogue.h"
#include "library/database.h"
#include "library/diagnostic.h"
#include "library/library_context.h"
#include "library/scan.h"
#include "library/track_store.h"

class FolderWatcher;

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
    // After a pass failed (the file locked by another program, a full disk).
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
    // The two small writes the user makes. While a scan or a pass writes
    // they are kept, in order, and written once it has committed or was
    // dropped: its transaction stays whole, and nothing the user did is lost.
    void count_play(qint64 track_id);
    // Flips the favourite flag; false when no such track exists.
    bool toggle_favorite_by_id(qint64 track_id);
    qsizetype pending_writes() const { return pending_.size(); }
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
    bool writes_held() const { return scanning_ || storing_ || cataloguing_; }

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
    // rows here in short slices of one open transaction, committed at its
    // end (and every 2,000 files read, or 20 s, on a long pass).
    void refresh_library();
    void refresh_folders(const QStringList& folders);
    bool refreshing() const { return pass_ != nullptr; }

signals:
    void scan_nothing_found();
    // Before file `index` (from 1) of the `total` to read is read (files
    // unchanged since they were last read are not).
    void scan_progress(qsizetype index, qsizetype total, const QString& file_name);
    void scan_finished(int added, int updated);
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

private:
    void open_database();
    void setup_database();
    struct _ScanOutcome {
        int added = 0;
        int updated = 0;
        QVector<qint64> changed_ids;
    };
    // After a commit: the catalogue reads the changed rows again.
    void _refresh_catalogue(const QVector<qint64>& ids);
    // A copy of the catalogue brought up to date on a thread with the rows a
    // commit changed; it replaces the one in use once done.
    struct _CatalogueCopy {
        std::unique_ptr<TrackCatalogue> catalogue;
        std::future<void> work;
    };
    // None when the changed rows could not be read (told through
    // catalogue_reload_failed). `done` runs on the thread as it ends.
    std::optional<_CatalogueCopy> _start_catalogue_copy(const QVector<qint64>& ids,
                                                        std::function<void()> done = {});
    // Waits for the copy, puts it in place with what the user changed
    // meanwhile, then writes the user's held-back writes.
    void _adopt_catalogue_copy(_CatalogueCopy& copy);
    void _set_folders(const QStringList& folders);

    // ---- background passes (library_refresh.cpp)
    struct _Pass;
    void _queue_root(const QString& root);
    void _queue_folder(const QString& root, const QString& folder);
    void _start_next_pass();
    void _plan_ready(quint64 serial);
    void _step();
    void _pass_failed(const QString& reason);
    void _pass_committed();
    void _catalogue_ready(quint64 serial);
    void _end_pass(bool start_next);
    // Drops a running pass (done again later); `quiet`: says nothing (closing).
    void _cancel_pass(bool quiet = false);
    void _requeue(const _Pass& pass);
    // The scan's own work, up to its commit; nothing when it found no file
    // or the window closed meanwhile. Throws on a database or reading error.
    std::optional<_ScanOutcome> _run_scan(const QString& folder, const ScanOptions& options);
    // Writes the held-back writes and commits them; they stay held when that fails.
    void _write_pending();

    struct _PendingWrite {
        enum class Kind { Favorite, Play } kind;
        qint64 track_id = 0;
        qint64 favorite = 0;  // Favorite: the new flag
        QString at;           // the time of the change, as SQLite writes CURRENT_TIMESTAMP
    };

    LibraryContext context_;
    Database conn_;
    TrackCatalogue catalogue_;
    bool scanning_ = false;
    std::vector<_PendingWrite> pending_;

    QStringList folders_;
    QSet<qint64> missing_;
    KeepCurrentOptions keep_options_;
    std::unique_ptr<FolderWatcher> watcher_;
    QTimer* periodic_ = nullptr;  // made when the watch limit is reached
    QTimer* retry_ = nullptr;     // made when a pass first fails
    QString last_failure_;
    // What waits for a pass: whole folders, and single folders by their root.
    QSet<QString> queued_roots_;
    QHash<QString, QSet<QString>> queued_folders_;
    std::unique_ptr<_Pass> pass_;
    quint64 pass_serial_ = 0;
    bool storing_ = false;  // a pass's transaction is open
    // The catalogue is being brought up to date on a copy: what the user
    // changes meanwhile is also applied to the copy once it is in place.
    bool cataloguing_ = false;
    struct _CatalogueChange {
        qint64 track_id = 0;
        std::optional<qint64> favorite;  // none: one more play
    };
    std::vector<_CatalogueChange> catalogue_log_;
    bool startup_pass_asked_ = false;
    QTimer step_timer_;     // drives a pass's slices; idle otherwise
};
