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

#include "library/current/background_pass.h"
#include "library/covers/covers.h"
#include "library/store/disk_flush.h"
#include "library/current/folder_watcher.h"
#include "library/current/library_files.h"
#include "library/current/library_pass.h"
#include "library/loudness/loudness_store.h"
#include "library/playlists/playlist_controller.h"
#include "library/store/path_text.h"
#include "library/store/session_store.h"
#include "library/store/text_fold.h"

LibraryController::LibraryController(const LibraryContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    step_timer_.setSingleShot(true);
    connect(&step_timer_, &QTimer::timeout, this, &LibraryController::_step);
    open_database();
    writer_ = std::make_unique<LibraryWriter>(conn_, catalogue_, context_.db_file, context_.busy_timeout_ms);
    try {
        writer_->open_journal(context_.db_file + QStringLiteral(".writes"), [](const LibraryWriter::Write::Record& r) {
            return _user_write({r.kind == QLatin1String("favorite") ? _PendingWrite::Kind::Favorite
                                                                       : _PendingWrite::Kind::Play,
                                r.track_id, r.value, r.at});
        });
    } catch (const std::exception& e) {
        // The writes still wait in memory; only a kill during a scan loses them.
        std::fprintf(stderr, "Velora: journal des écritures : %s\n", e.what());
    }
    try {
        playlists_ = std::make_unique<PlaylistController>(*this);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("playlists illisibles (%1) : %2")
                          .arg(QDir::toNativeSeparators(context_.db_file), QString::fromUtf8(e.what()))
                          .toStdString());
    }
    connect(writer_.get(), &LibraryWriter::write_failed, this, &LibraryController::write_failed);
    connect(writer_.get(), &LibraryWriter::catalogue_reload_failed, this, &LibraryController::catalogue_reload_failed);
    // The lock or the disk is free again: a pass that failed on it need not
    // wait for its timer.
    connect(writer_.get(), &LibraryWriter::writes_resumed, this, [this] {
        if (retry_ && retry_->isActive()) {
            retry_->stop();
            _start_next_pass();
        }
    });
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
    // A pass ended here says nothing: its listeners may be going too.
    disconnect();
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
    // A scan's rows go; what the user did meanwhile is written, if it can be.
    writer_->finish_refresh();
    writer_->drop();
    if (writer_->waiting() > 0)
        std::fprintf(stderr, "Velora: écritures en attente perdues : %lld\n", static_cast<long long>(writer_->waiting()));
    conn_.close();
}

bool LibraryController::reload_catalogue()
{
    try {
        load_catalogue(conn_, catalogue_);
        emit writer_->catalogue_changed();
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

LibraryWriter::Write LibraryController::_user_write(const _PendingWrite& write)
{
    LibraryWriter::Write w;
    if (write.kind == _PendingWrite::Kind::Favorite) {
        w.what = QStringLiteral("Favori non enregistré");
        w.run = [write](Database& db) { write_favorite(db, write.track_id, write.favorite, write.at); };
        w.show = [write](TrackCatalogue& c) { c.set_favorite(write.track_id, write.favorite); };
        w.record = LibraryWriter::Write::Record{QStringLiteral("favorite"), write.track_id, write.favorite, write.at};
    } else {
        w.what = QStringLiteral("Écoute non comptée");
        w.run = [write](Database& db) { write_play(db, write.track_id, write.at); };
        // The count it gives, fixed when first shown.
        w.show = [write, count = std::make_shared<std::optional<qint64>>()](TrackCatalogue& c) {
            if (!*count)
                *count = c.play_count(write.track_id).value_or(0) + 1;
            c.set_play_count(write.track_id, **count);
            c.set_last_played(write.track_id, write.at);
        };
        w.record = LibraryWriter::Write::Record{QStringLiteral("play"), write.track_id, 0, write.at};
    }
    return w;
}

void LibraryController::_submit_user_write(_PendingWrite write)
{
    write.serial = ++pending_serial_;
    pending_.push_back(write);
    LibraryWriter::Write w = _user_write(write);
    w.written = [this, serial = write.serial] {
        std::erase_if(pending_, [serial](const _PendingWrite& p) { return p.serial == serial; });
    };
    writer_->submit(std::move(w));
}

void LibraryController::count_play(qint64 track_id)
{
    _submit_user_write({_PendingWrite::Kind::Play, track_id, 0, _timestamp_now()});
}

bool LibraryController::toggle_favorite_by_id(qint64 track_id)
{
    // The flag as the user last set it, writes not yet made included.
    const std::optional<TrackRow> row = read_track(track_id);
    if (!row)
        return false;
    _submit_user_write({_PendingWrite::Kind::Favorite, track_id, row->favorite != 0 ? 0 : 1, _timestamp_now()});
    return true;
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
    const auto done = qScopeGuard([this] { scanning_ = false; });
    writer_->hold();
    try {
        outcome = _run_scan(folder, options);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("erreur inconnue");
    }
    // Nothing of a scan that failed or was cut short is kept: its rows go,
    // and what the user did meanwhile is written now.
    writer_->drop();
    // Closed during the scan: close() has dropped it and written what the
    // user did meanwhile.
    if (!conn_.is_open())
        return;
    if (!failure.isEmpty()) {
        emit scan_failed(failure);
        scanning_ = false;
        _start_next_pass();
        return;
    }
    if (outcome) {
        if (!outcome->changed_ids.isEmpty())
            emit tracks_changed(outcome->changed_ids);
        emit scan_finished(outcome->added, outcome->updated, outcome->duplicates);
    }
    scanning_ = false;
    if (conn_.is_open())
        _start_next_pass();
}

void LibraryController::_commit_scan(const QVector<qint64>& ids)
{
    // Still one scan at a time while the catalogue catches up: a scan or a
    // pass started from the event loop meanwhile would store rows the copy
    // being built knows nothing of.
    bool caught_up = false;
    writer_->commit(ids, [&caught_up] { caught_up = true; });
    while (!caught_up && conn_.is_open())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Closed meanwhile: the copy is put in place before the scan returns.
    writer_->finish_refresh();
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
        writer_->commit({});
        writer_->hold();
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
    // The catalogue then reads the rows back, the event loop running.
    _commit_scan(writer.changed_ids());
    for (const qint64 id : writer.marked_missing())
        missing_.insert(id);
    for (const qint64 id : writer.found_again())
        missing_.remove(id);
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
    writer_->submit({QStringLiteral("Session non oubliée"), [](Database& db) { ::clear_player_state(db); }});
}
