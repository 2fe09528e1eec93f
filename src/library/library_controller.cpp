#include "library/library_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "library/covers.h"
#include "library/disk_flush.h"
#include "library/loudness_store.h"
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
        conn_.open(context_.db_file, context_.busy_timeout_ms);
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
    create_loudness_table(conn_);
    // Without its catalogue the window cannot be built: a failure here ends start-up.
    load_catalogue(conn_, catalogue_);
}

void LibraryController::close()
{
    if (!conn_.is_open())
        return;
    // A scan still running is dropped first, so the held-back writes do not
    // commit its rows with them.
    if (scanning_)
        conn_.rollback();
    try {
        _write_pending();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: écritures en attente perdues : %s\n", e.what());
    }
    conn_.close();
}

bool LibraryController::reload_catalogue()
{
    try {
        load_catalogue(conn_, catalogue_);
        return true;
    } catch (const DbError& e) {
        emit catalogue_reload_failed(QString::fromUtf8(e.what()));
        return false;
    }
}

QVector<qint64> LibraryController::search_ids(const QString& search_text, const QString& filter_key) const
{
    return catalogue_.ids(search_text, filter_key);
}

QVector<TrackRow> LibraryController::fetch_rows(const QString& search_text, const QString& filter_key)
{
    return fetch_track_rows(conn_, search_text, filter_key);
}

std::optional<TrackRow> LibraryController::read_track(qint64 track_id)
{
    std::optional<TrackRow> row = ::read_track(conn_, track_id);
    if (!row)
        return row;
    for (const _PendingWrite& write : pending_) {
        if (write.track_id != track_id)
            continue;
        if (write.kind == _PendingWrite::Kind::Favorite) {
            row->favorite = write.favorite;
            row->updated_at = write.at;
        } else {
            row->play_count += 1;
            row->last_played = write.at;
        }
    }
    return row;
}

std::optional<QString> LibraryController::read_track_path(qint64 track_id) { return ::read_track_path(conn_, track_id); }

namespace {
// Now, as SQLite's CURRENT_TIMESTAMP writes it.
QString _timestamp_now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
}  // namespace

void LibraryController::count_play(qint64 track_id)
{
    if (!scanning_ && pending_.empty()) {
        ::count_play(conn_, track_id);
    } else {
        pending_.push_back({_PendingWrite::Kind::Play, track_id, 0, _timestamp_now()});
        if (!scanning_)
            _write_pending();
    }
    catalogue_.add_play(track_id);
}

bool LibraryController::toggle_favorite_by_id(qint64 track_id)
{
    if (!scanning_ && pending_.empty()) {
        if (!toggle_favorite(conn_, track_id))
            return false;
        // The flag orders nothing: the entry changes in place.
        for (const CatalogueRow& row : read_catalogue_rows(conn_, {track_id}))
            catalogue_.set_favorite(row.id, row.favorite);
        return true;
    }
    // The flag as the user last set it, held-back writes included.
    const std::optional<TrackRow> row = read_track(track_id);
    if (!row)
        return false;
    const qint64 next = row->favorite != 0 ? 0 : 1;
    pending_.push_back({_PendingWrite::Kind::Favorite, track_id, next, _timestamp_now()});
    catalogue_.set_favorite(track_id, next);
    if (!scanning_)
        _write_pending();
    return true;
}

void LibraryController::_write_pending()
{
    if (pending_.empty() || !conn_.is_open())
        return;
    try {
        for (const _PendingWrite& write : pending_) {
            if (write.kind == _PendingWrite::Kind::Favorite)
                write_favorite(conn_, write.track_id, write.favorite, write.at);
            else
                write_play(conn_, write.track_id, write.at);
        }
        conn_.commit();
    } catch (...) {
        conn_.rollback();
        throw;
    }
    pending_.clear();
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
    std::optional<_ScanOutcome> outcome;
    QString failure;
    scanning_ = true;
    try {
        outcome = _run_scan(folder, options);
    } catch (const std::exception& e) {
        // Nothing of the scan is kept: its rows go, whatever the error.
        conn_.rollback();
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        conn_.rollback();
        failure = QStringLiteral("erreur inconnue");
    }
    scanning_ = false;
    // Closed during the scan: close() has dropped it and written what the
    // user did meanwhile.
    if (!conn_.is_open())
        return;
    // What the user did during the scan is written now, after its commit or
    // its rollback, and before the catalogue reads the rows back.
    try {
        _write_pending();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: écritures en attente : %s\n", e.what());
    }
    if (!failure.isEmpty()) {
        emit scan_failed(failure);
        return;
    }
    if (!outcome)
        return;
    // Only the rows this scan touched are read again, unless it touched most
    // of the table (a first scan), where one pass over it is cheaper. The
    // rows are committed whatever happens to this read.
    if (outcome->changed_ids.size() > catalogue_.size() / 2) {
        reload_catalogue();
    } else {
        try {
            catalogue_.update(read_catalogue_rows(conn_, outcome->changed_ids));
        } catch (const DbError& e) {
            emit catalogue_reload_failed(QString::fromUtf8(e.what()));
        }
    }
    if (!outcome->changed_ids.isEmpty())
        emit tracks_changed(outcome->changed_ids);
    emit scan_finished(outcome->added, outcome->updated);
}

std::optional<LibraryController::_ScanOutcome> LibraryController::_run_scan(const QString& folder,
                                                                            const ScanOptions& options)
{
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
        return std::nullopt;
    }
    const QStringList files = walking.get();
    if (files.isEmpty()) {
        emit scan_nothing_found();
        return std::nullopt;
    }

    LibraryScan scan(conn_);
    std::unique_ptr<CoverMemo> memo;
    if (options.reuse_pictures)
        memo = std::make_unique<CoverMemo>();
    // One worker: every file is read here, between two pumps, as before.
    // Should no worker thread start at all, the same.
    const int workers = options.worker_count();
    std::unique_ptr<ScanReader> reader;
    if (workers > 1) {
        reader = std::make_unique<ScanReader>(files, workers, workers * SCAN_WINDOW_PER_WORKER, memo.get(),
                                              options.start_thread);
        if (reader->thread_count() == 0)
            reader.reset();
    }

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
            return std::nullopt;
        if (!reader) {
            scan.store(path, read_scan_tags(path, memo.get()));
            continue;
        }
        std::optional<TrackTags> tags;
        while (!(tags = reader->take(i, std::max(SCAN_PUMP_INTERVAL - std::chrono::milliseconds(since_pump.elapsed()),
                                                  std::chrono::milliseconds(1))))) {
            pump();
            if (!conn_.is_open())
                return std::nullopt;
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
        return std::nullopt;
    // A commit that fails (a full disk, another program's lock held past
    // the wait) rolls back and throws: the scan then reports its failure.
    conn_.commit();
    // The rows are safe; the window draws once before the catalogue reads
    // them back, so the two never hold it up together.
    QCoreApplication::processEvents();
    if (!conn_.is_open())
        return std::nullopt;
    return _ScanOutcome{scan.added(), scan.updated(), scan.changed_ids()};
}
