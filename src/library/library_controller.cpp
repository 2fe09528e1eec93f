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

#include "library/background_pass.h"
#include "library/covers.h"
#include "library/disk_flush.h"
#include "library/folder_watcher.h"
#include "library/library_files.h"
#include "library/library_pass.h"
#include "library/loudness_store.h"
#include "library/path_text.h"
#include "library/session_store.h"
#include "library/text_fold.h"

LibraryController::LibraryController(const LibraryContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    step_timer_.setSingleShot(true);
    connect(&step_timer_, &QTimer::timeout, this, &LibraryController::_step);
    open_database();
}

void LibraryController::open_database()
{
    try {
        // The side tables are created on open: a damaged file must be found
        // out before that first write, and is then left exactly as it was.
        Database::check_readable(context_.db_file, context_.busy_timeout_ms);
        conn_.open(context_.db_file, context_.busy_timeout_ms);
        register_text_functions(conn_);
        setup_database();
    } catch (const DbError& e) {
        // The window cannot exist without its catalogue; say which file is at fault.
        throw DbError(QStringLiteral("base de données illisible ou endommagée (%1) : %2")
                          .arg(QDir::toNativeSeparators(context_.db_file), QString::fromUtf8(e.what()))
                          .toStdString());
    }
}

void LibraryController::setup_database()
{
    create_tracks_table(conn_);
    create_library_tables(conn_);
    folders_ = read_library_folders(conn_);
    missing_ = read_missing_tracks(conn_);
    create_loudness_table(conn_);
    create_player_state_table(conn_);
    conn_.commit();
    // Without its catalogue the window cannot be built: a failure here ends start-up.
    load_catalogue(conn_, catalogue_);
}

LibraryController::~LibraryController()
{
    // The threads of a pass end before the controller they report to.
    watcher_.reset();
    _cancel_pass(true);
}

void LibraryController::close()
{
    if (!conn_.is_open())
        return;
    watcher_.reset();
    if (periodic_)
        periodic_->stop();
    if (retry_)
        retry_->stop();
    // A scan or a pass still running is dropped first, so the held-back
    // writes do not commit its rows with them.
    _cancel_pass(true);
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
    if (!writes_held() && pending_.empty()) {
        ::count_play(conn_, track_id);
    } else {
        pending_.push_back({_PendingWrite::Kind::Play, track_id, 0, _timestamp_now()});
        if (!writes_held())
            _write_pending();
    }
    catalogue_.add_play(track_id);
    if (cataloguing_)
        catalogue_log_.push_back({track_id, std::nullopt});
}

bool LibraryController::toggle_favorite_by_id(qint64 track_id)
{
    if (!writes_held() && pending_.empty()) {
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
    if (cataloguing_)
        catalogue_log_.push_back({track_id, next});
    if (!writes_held())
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
// walk runs.
constexpr std::chrono::milliseconds SCAN_PUMP_INTERVAL{10};
}  // namespace

void LibraryController::scan_folder(const QString& folder, const ScanOptions& options)
{
    if (scanning_)
        return;
    // A pass in the background would commit with the scan or race it for the
    // same rows: it is dropped, and done again once the scan is over.
    _cancel_pass();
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
        _start_next_pass();
        return;
    }
    if (outcome) {
        // Still one scan at a time while the catalogue catches up: a scan or
        // a pass started from the event loop meanwhile would store rows the
        // copy being built knows nothing of.
        scanning_ = true;
        _refresh_catalogue(outcome->changed_ids);
        scanning_ = false;
        if (!conn_.is_open())
            return;
        if (!outcome->changed_ids.isEmpty())
            emit tracks_changed(outcome->changed_ids);
        emit scan_finished(outcome->added, outcome->updated, outcome->duplicates);
    }
    if (conn_.is_open())
        _start_next_pass();
}

void LibraryController::_refresh_catalogue(const QVector<qint64>& ids)
{
    // The rows are committed whatever happens here; the event loop runs
    // while the copy is brought up to date.
    if (ids.isEmpty())
        return;
    std::optional<_CatalogueCopy> copy = _start_catalogue_copy(ids);
    if (!copy)
        return;
    while (copy->work.wait_for(SCAN_PUMP_INTERVAL) != std::future_status::ready)
        QCoreApplication::processEvents();
    _adopt_catalogue_copy(*copy);
}

std::optional<LibraryController::_CatalogueCopy> LibraryController::_start_catalogue_copy(
    const QVector<qint64>& ids, std::function<void()> done)
{
    // Only the changed rows are read again, unless they are most of the
    // table (a first scan), where one pass over it is cheaper. Sorting a
    // large catalogue again takes longer than the window may wait (over
    // 100 ms at 100,000 tracks), hence the copy and the thread; the user's
    // writes meanwhile wait, then are applied to the copy.
    const bool reload = ids.size() > catalogue_.size() / 2;
    QVector<CatalogueRow> rows;
    if (!reload) {
        try {
            rows = read_catalogue_rows(conn_, ids);
        } catch (const DbError& e) {
            emit catalogue_reload_failed(QString::fromUtf8(e.what()));
            return std::nullopt;
        }
    }
    cataloguing_ = true;
    catalogue_log_.clear();
    _CatalogueCopy copy{std::make_unique<TrackCatalogue>(reload ? TrackCatalogue() : catalogue_), {}};
    copy.work = std::async(std::launch::async, [target = copy.catalogue.get(), reload, rows = std::move(rows),
                                                db_file = context_.db_file, timeout = context_.busy_timeout_ms,
                                                done = std::move(done)] {
        const auto tell = qScopeGuard([&done] {
            if (done)
                done();
        });
        if (!reload) {
            target->update(rows);
            return;
        }
        Database reader;
        reader.open(db_file, timeout);
        load_catalogue(reader, *target);
    });
    return copy;
}

void LibraryController::_adopt_catalogue_copy(_CatalogueCopy& copy)
{
    try {
        copy.work.get();
        catalogue_ = std::move(*copy.catalogue);
        for (const _CatalogueChange& change : catalogue_log_) {
            if (change.favorite)
                catalogue_.set_favorite(change.track_id, *change.favorite);
            else
                catalogue_.add_play(change.track_id);
        }
    } catch (const std::exception& e) {
        // The rows are committed; the catalogue in use stays as it was.
        emit catalogue_reload_failed(QString::fromUtf8(e.what()));
    }
    catalogue_log_.clear();
    cataloguing_ = false;
    try {
        _write_pending();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: écritures en attente : %s\n", e.what());
    }
}

std::optional<LibraryController::_ScanOutcome> LibraryController::_run_scan(const QString& folder,
                                                                            const ScanOptions& options)
{
    // The walk, and its comparison with what the last passes kept, run on a
    // thread of their own with a connection of their own: over a large
    // collection they take far longer than the window may go without
    // drawing. Closing the window meanwhile ends them early.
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
    const QString root = path_text(QFileInfo(folder).absoluteFilePath());
    std::atomic<bool> stop_walk{false};
    std::future<PassPlan> planning =
        std::async(std::launch::async, [root, full = options.full, db_file = context_.db_file,
                                        timeout = context_.busy_timeout_ms, &stop_walk] {
            Database reader;
            reader.open(db_file, timeout);
            return plan_pass(reader, {PassRequest{root, {}}}, full, &stop_walk);
        });
    if (!pump_until_done(planning)) {
        stop_walk = true;
        return std::nullopt;
    }
    PassPlan plan = planning.get();
    if (plan.found_files == 0) {
        emit scan_nothing_found();
        return std::nullopt;
    }
    // Remembered from now on, on its own: a scan cut short (the program
    // killed) is finished by the next pass over its folder.
    if (remember_library_folder(conn_, root)) {
        conn_.commit();
        _set_folders(read_library_folders(conn_));
    } else if (watcher_) {
        watcher_->retry_lost();  // a known folder that lost its watch
    }

    PassWriter writer(conn_, std::move(plan), missing_, options);
    // The window may be closed during a pump (or by a listener of the
    // progress): the connection is then gone, and the rows written so far
    // are dropped with it.
    const PassWriter::Step step = writer.store_all(
        [this](qsizetype index, qsizetype total, const QString& path) {
            emit scan_progress(index, total, QFileInfo(path).fileName());
        },
        [] { QCoreApplication::processEvents(); });
    if (step == PassWriter::Step::Closed || !conn_.is_open())
        return std::nullopt;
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
    for (const qint64 id : writer.marked_missing())
        missing_.insert(id);
    for (const qint64 id : writer.found_again())
        missing_.remove(id);
    // The rows are safe; the window draws once before the catalogue reads
    // them back, so the two never hold it up together.
    QCoreApplication::processEvents();
    if (!conn_.is_open())
        return std::nullopt;
    return _ScanOutcome{writer.added(), writer.refreshed() + writer.kept(), writer.changed_ids(), writer.duplicates()};
}

QHash<QString, QVariant> LibraryController::read_player_state()
{
    try {
        return ::read_player_state(conn_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: état du lecteur illisible : %s\n", e.what());
        return {};
    }
}

void LibraryController::clear_player_state()
{
    if (writes_held())
        return;
    ::clear_player_state(conn_);
    conn_.commit();
}
