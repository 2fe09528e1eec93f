#pragma once
// The library: the catalogue's connection and track store, the folder scan
// and the health report. It shows nothing itself: it reports by signals.
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>
#include <vector>

#include "library/catalogue.h"
#include "library/database.h"
#include "library/diagnostic.h"
#include "library/library_context.h"
#include "library/scan.h"
#include "library/track_store.h"

class LibraryController : public QObject {
    Q_OBJECT
public:
    // Opens the catalogue and makes its table. Throws DbError with a French
    // text naming the file when it cannot be read.
    explicit LibraryController(const LibraryContext& context, QObject* parent = nullptr);

    Database& database() { return conn_; }
    // Ends the connection. A scan still running is dropped with no commit;
    // the small writes it held back are written first.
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
    // The two small writes the user makes. While a scan runs they are kept,
    // in order, and written once the scan has committed or was dropped: the
    // scan's transaction stays whole, and nothing the user did is lost.
    void count_play(qint64 track_id);
    // Flips the favourite flag; false when no such track exists.
    bool toggle_favorite_by_id(qint64 track_id);
    qsizetype pending_writes() const { return pending_.size(); }
    LibraryHealth diagnose_library();

    // Scans `folder` in one transaction: every audio file below it is added,
    // refreshed or skipped as a duplicate. Files are read on worker threads
    // (ScanOptions) and stored here in walk order; the event loop keeps
    // running meanwhile, and closing the connection during it ends the scan
    // with no commit. One scan at a time: a call made while a scan runs (from
    // its event loop) does nothing, since a second scan would commit the
    // first one's rows half way and write the same covers at once.
    void scan_folder(const QString& folder, const ScanOptions& options = {});
    bool scanning() const { return scanning_; }

signals:
    void scan_nothing_found();
    // Before file `index` (from 1) of `total` is read.
    void scan_progress(qsizetype index, qsizetype total, const QString& file_name);
    void scan_finished(int added, int updated);
    // Tracks added or changed by a pass over the folders, once committed.
    void tracks_changed(const QVector<qint64>& ids);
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
};
