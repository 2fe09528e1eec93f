#include "library/library_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "library/covers.h"
#include "library/disk_flush.h"
#include "library/scan_reader.h"
#include "library/text_fold.h"

LibraryController::LibraryController(const LibraryContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    open_database();
}

void LibraryController::open_database()
{
    try {
        conn_.open(context_.db_file);
        register_text_functions(conn_);
        setup_database();
    } catch (const DbError& e) {
        // The window cannot exist without its catalogue; say which file is at fault
        // and leave it untouched for the user to inspect or restore.
        throw DbError(QStringLiteral("base de données illisible ou endommagée (%1) : %2")
                          .arg(QDir::toNativeSeparators(context_.db_file), QString::fromUtf8(e.what()))
                          .toStdString());
    }
}

void LibraryController::setup_database()
{
    create_tracks_table(conn_);
    reload_catalogue();
}

void LibraryController::reload_catalogue() { load_catalogue(conn_, catalogue_); }

QVector<qint64> LibraryController::search_ids(const QString& search_text, const QString& filter_key) const
{
    return catalogue_.ids(search_text, filter_key);
}

QVector<TrackRow> LibraryController::fetch_rows(const QString& search_text, const QString& filter_key)
{
    return fetch_track_rows(conn_, search_text, filter_key);
}

std::optional<TrackRow> LibraryController::read_track(qint64 track_id) { return ::read_track(conn_, track_id); }

std::optional<QString> LibraryController::read_track_path(qint64 track_id) { return ::read_track_path(conn_, track_id); }

void LibraryController::count_play(qint64 track_id)
{
    ::count_play(conn_, track_id);
    catalogue_.add_play(track_id);
}

bool LibraryController::toggle_favorite_by_id(qint64 track_id)
{
    if (!toggle_favorite(conn_, track_id))
        return false;
    // The flag orders nothing: the entry changes in place.
    for (const CatalogueRow& row : read_catalogue_rows(conn_, {track_id}))
        catalogue_.set_favorite(row.id, row.favorite);
    return true;
}

LibraryHealth LibraryController::diagnose_library() { return diagnose_tracks(conn_); }

namespace {
// The longest the GUI thread goes without running its event loop while the
// workers read (and well under one frame at 60 Hz when results flow).
constexpr std::chrono::milliseconds SCAN_PUMP_INTERVAL{10};
// Files the workers may read ahead of the one being stored, per worker: a
// few albums, so a worker can start on the next album while another cleans
// this one's pictures. Only finished tags wait in it, a few hundred bytes each.
constexpr int SCAN_WINDOW_PER_WORKER = 32;
}  // namespace

void LibraryController::scan_folder(const QString& folder, const ScanOptions& options)
{
    if (scanning_)
        return;
    scanning_ = true;
    const auto scan_ended = qScopeGuard([this] { scanning_ = false; });
    // The walk runs on a thread of its own: over a large collection it takes
    // far longer than the window may go without drawing. Closing the window
    // meanwhile ends it early.
    // The event loop runs until `task` is done; false when the window was
    // closed meanwhile (the task's future still waits for it on return).
    auto pump_until_done = [this](auto& task) {
        while (task.wait_for(SCAN_PUMP_INTERVAL) != std::future_status::ready) {
            QCoreApplication::processEvents();
            if (!conn_.is_open())
                return false;
        }
        return conn_.is_open();
    };
    std::atomic<bool> stop_walk{false};
    std::future<QStringList> walking =
        std::async(std::launch::async, [folder, &stop_walk] { return list_audio_files(folder, &stop_walk); });
    if (!pump_until_done(walking)) {
        stop_walk = true;
        return;
    }
    const QStringList files = walking.get();
    if (files.isEmpty()) {
        emit scan_nothing_found();
        return;
    }

    LibraryScan scan(conn_);
    std::unique_ptr<CoverMemo> memo;
    if (options.reuse_pictures)
        memo = std::make_unique<CoverMemo>();
    // One worker: every file is read here, between two pumps, as before.
    const int workers = options.worker_count();
    std::unique_ptr<ScanReader> reader;
    if (workers > 1)
        reader = std::make_unique<ScanReader>(files, workers, workers * SCAN_WINDOW_PER_WORKER, memo.get());

    QElapsedTimer since_pump;
    since_pump.start();
    // The window may be closed during a pump (or by a listener of the
    // progress): the connection is then gone, and the rows written so far
    // are dropped with it.
    auto pump = [&] {
        QCoreApplication::processEvents();
        since_pump.restart();
    };
    auto pump_due = [&] { return std::chrono::milliseconds(since_pump.elapsed()) >= SCAN_PUMP_INTERVAL; };
    const qsizetype total = files.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QString& path = files.at(i);
        emit scan_progress(i + 1, total, QFileInfo(path).fileName());
        if (!reader || i == 0 || pump_due())
            pump();
        if (!conn_.is_open())
            return;
        if (!reader) {
            scan.store(path, read_scan_tags(path, memo.get()));
            continue;
        }
        std::optional<TrackTags> tags;
        while (!(tags = reader->take(i, std::max(SCAN_PUMP_INTERVAL - std::chrono::milliseconds(since_pump.elapsed()),
                                                  std::chrono::milliseconds(1))))) {
            pump();
            if (!conn_.is_open())
                return;
        }
        scan.store(path, *tags);
    }
    // The scan wrote a cover for most files: written out first, on a thread,
    // they no longer hold up the commit's flush with the window frozen
    // (over a second after 20,000 files). Closing the window meanwhile drops
    // the rows, as anywhere else in the scan.
    std::future<bool> flushing =
        std::async(std::launch::async, [db_file = context_.db_file] { return flush_file_system_of(db_file); });
    if (!pump_until_done(flushing))
        return;
    conn_.commit();
    // The rows are safe; the window draws once before the catalogue reads
    // them back, so the two never hold it up together.
    QCoreApplication::processEvents();
    if (!conn_.is_open())
        return;
    // Only the rows this scan touched are read again, unless it touched most
    // of the table (a first scan), where one pass over it is cheaper.
    if (scan.changed_ids().size() > catalogue_.size() / 2)
        reload_catalogue();
    else
        catalogue_.update(read_catalogue_rows(conn_, scan.changed_ids()));
    emit scan_finished(scan.added(), scan.updated());
}
