// The library kept current: remembered folders, the watcher over them and
// the passes it asks for, run in the background one at a time.
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>

#include "library/current/background_pass.h"
#include "library/store/disk_flush.h"
#include "library/current/folder_watcher.h"
#include "library/library_controller.h"
#include "library/current/library_files.h"
#include "library/current/library_pass.h"
#include "library/store/path_text.h"

namespace {
// The longest a pass's slice keeps the GUI thread before the event loop runs
// again; well under a frame at 60 Hz.
constexpr std::chrono::milliseconds SLICE{8};
// How soon a pass looks again at tags not yet read, or at a flush not done.
constexpr int WAIT_MS = 4;
// The first try again after a pass failed comes after this share of the
// options' retry_ms; each failure in a row doubles it, up to retry_ms.
constexpr int FIRST_RETRY_SHARE = 15;
// Beyond this many folders changed under one root, one pass over the whole
// root costs less than a look at each.
constexpr int MAX_FOLDERS_PER_PASS = 200;
}  // namespace

void LibraryController::_set_folders(const QStringList& folders)
{
    folders_ = folders;
    if (watcher_)
        watcher_->set_roots(folders_);
}

qsizetype LibraryController::count_folder_tracks(const QString& folder)
{
    return tracks_below(conn_, path_text(folder)).size();
}

qsizetype LibraryController::forget_folder(const QString& folder, bool remove_tracks)
{
    // During a scan the removal's commit would commit the scan half way.
    if (scanning_)
        return 0;
    const QString text = path_text(folder);
    // A pass would write its rows back, or commit with the removal.
    _cancel_pass();
    QVector<qint64> removed;
    writer_->hold();
    try {
        forget_library_folder(conn_, text);
        if (remove_tracks) {
            removed = tracks_below(conn_, text);
            remove_tracks_below(conn_, text);
            forget_files_below(conn_, text);
        }
        writer_->commit({});
    } catch (...) {
        writer_->drop();
        _start_next_pass();
        throw;
    }
    for (const qint64 id : removed)
        missing_.remove(id);
    queued_roots_.remove(text);
    queued_folders_.remove(text);
    _set_folders(read_library_folders(conn_));
    if (!removed.isEmpty())
        reload_catalogue();
    _start_next_pass();
    return removed.size();
}

void LibraryController::start_keeping_current(const KeepCurrentOptions& options)
{
    if (watcher_ || !conn_.is_open())
        return;
    keep_options_ = options;
    watcher_ = std::make_unique<FolderWatcher>(options.debounce_ms, options.watch_cap);
    connect(watcher_.get(), &FolderWatcher::folders_changed, this, &LibraryController::refresh_folders);
    connect(watcher_.get(), &FolderWatcher::watch_limit_reached, this, [this] {
        emit watch_limit_reached();
        if (!periodic_) {
            periodic_ = new QTimer(this);
            connect(periodic_, &QTimer::timeout, this, &LibraryController::refresh_library);
        }
        periodic_->start(keep_options_.periodic_ms);
    });
    // What changed while the program was closed, once the watches are in
    // place: a change made during that pass is seen by the watcher.
    connect(watcher_.get(), &FolderWatcher::watches_ready, this, [this] {
        if (startup_pass_asked_)
            return;
        startup_pass_asked_ = true;
        refresh_library();
    });
    watcher_->set_roots(folders_);
}

void LibraryController::_queue_root(const QString& root)
{
    queued_roots_.insert(root);
    queued_folders_.remove(root);
}

void LibraryController::_queue_folder(const QString& root, const QString& folder)
{
    if (!queued_roots_.contains(root))
        queued_folders_[root].insert(folder);
}

void LibraryController::refresh_library()
{
    for (const QString& root : std::as_const(folders_))
        _queue_root(root);
    _start_next_pass();
}

void LibraryController::refresh_folders(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString text = path_text(folder);
        for (const QString& root : std::as_const(folders_)) {
            if (is_below_or_at(text, root)) {
                _queue_folder(root, text);
                break;
            }
        }
    }
    _start_next_pass();
}

void LibraryController::_requeue(const _Pass& pass)
{
    for (const QString& root : pass.roots)
        _queue_root(root);
    for (auto it = pass.folders.cbegin(); it != pass.folders.cend(); ++it)
        for (const QString& folder : it.value())
            _queue_folder(it.key(), folder);
}

void LibraryController::_start_next_pass()
{
    if (pass_ || scanning_ || !conn_.is_open())
        return;
    // Only folders still remembered; one root after the other, in order.
    struct Work {
        QString root;
        QStringList folders;  // empty: the whole root
    };
    QVector<Work> work;
    auto pass = std::make_unique<_Pass>();
    for (const QString& root : std::as_const(folders_)) {
        if (queued_roots_.contains(root)) {
            work.append({root, {}});
            pass->roots.insert(root);
            continue;
        }
        const auto it = queued_folders_.constFind(root);
        if (it == queued_folders_.constEnd() || it->isEmpty())
            continue;
        // Each folder is walked with everything below it: a folder moved in
        // is reported through its new parent only. One inside another is
        // covered by it, and the root itself means the whole root.
        QStringList folders(it->begin(), it->end());
        std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
        QStringList outer;
        for (const QString& folder : std::as_const(folders))
            if (std::none_of(outer.cbegin(), outer.cend(), [&](const QString& o) { return is_below_or_at(folder, o); }))
                outer.append(folder);
        if (outer.contains(root) || outer.size() > MAX_FOLDERS_PER_PASS) {
            work.append({root, {}});
            pass->roots.insert(root);
            continue;
        }
        outer.sort();
        work.append({root, outer});
        pass->folders.insert(root, *it);
    }
    queued_roots_.clear();
    queued_folders_.clear();
    if (work.isEmpty()) {
        emit library_current();
        return;
    }
    // A root or mount point that lost its watch is looked at with every
    // pass; one that is back comes as one more pass over it.
    if (watcher_)
        watcher_->retry_lost();
    pass->serial = ++pass_serial_;
    const quint64 serial = pass->serial;
    std::atomic<bool>* stop = &pass->stop;
    pass->planning = std::async(
        std::launch::async,
        [this, serial, stop, work, db_file = context_.db_file, timeout = context_.busy_timeout_ms] {
            // Told when done, whatever the outcome; the future holds it.
            struct Tell {
                LibraryController* owner;
                quint64 serial;
                ~Tell()
                {
                    QMetaObject::invokeMethod(owner, [o = owner, s = serial] { o->_plan_ready(s); },
                                              Qt::QueuedConnection);
                }
            } tell{this, serial};
            Database reader;
            reader.open(db_file, timeout);
            QVector<PassRequest> requests;
            for (const Work& w : work) {
                PassRequest request{w.root, {}};
                for (const QString& folder : w.folders)
                    request.scopes.append({folder, true});
                requests.append(request);
            }
            return plan_pass(reader, requests, false, stop);
        });
    pass_ = std::move(pass);
}

void LibraryController::_plan_ready(quint64 serial)
{
    if (!pass_ || pass_->serial != serial || pass_->phase != _Pass::Phase::Planning)
        return;
    PassPlan plan;
    try {
        plan = pass_->planning.get();
    } catch (const std::exception& e) {
        _pass_failed(QString::fromUtf8(e.what()));
        return;
    }
    if (plan.stopped || !plan.changes_anything()) {
        // Nothing changed: nothing is written and nothing is said.
        pass_.reset();
        _start_next_pass();
        return;
    }
    try {
        pass_->writer = std::make_unique<PassWriter>(conn_, std::move(plan), missing_, ScanOptions{});
    } catch (const std::exception& e) {
        _pass_failed(QString::fromUtf8(e.what()));
        return;
    }
    // From here until each commit, the user's small writes wait, as during a scan.
    writer_->hold(false);
    pass_->phase = _Pass::Phase::Storing;
    pass_->since_commit.start();
    step_timer_.start(0);
}

void LibraryController::_step()
{
    if (!pass_ || !conn_.is_open())
        return;
    if (pass_->phase == _Pass::Phase::Storing)
        _store_slice();
    else if (pass_->phase == _Pass::Phase::Flushing)
        _commit_slice();
}

void LibraryController::_store_slice()
{
    PassWriter::Step step = PassWriter::Step::Waiting;
    try {
        step = pass_->writer->store_some(std::chrono::steady_clock::now() + SLICE);
    } catch (const std::exception& e) {
        _pass_failed(QString::fromUtf8(e.what()));
        return;
    }
    emit refresh_progress(pass_->writer->stored(), pass_->writer->total());
    if (!pass_ || !conn_.is_open())
        return;  // closed by a listener
    pass_->stored_all = step == PassWriter::Step::Done;
    // Committed about every half second (the context's transaction_ms): a
    // kill keeps whole files' rows, and the user's writes wait no longer.
    const bool due = pass_->since_commit.elapsed() >= context_.transaction_ms &&
                     pass_->writer->stored() > 0;
    if (!pass_->stored_all && !due) {
        // More now, or the workers are still reading: the window has the
        // thread meanwhile.
        step_timer_.start(step == PassWriter::Step::More ? 0 : WAIT_MS);
        return;
    }
    // The covers the pass wrote go to disk on a thread, ahead of the commit.
    pass_->phase = _Pass::Phase::Flushing;
    pass_->flushing =
        std::async(std::launch::async, [db_file = context_.db_file] { return flush_file_system_of(db_file); });
    step_timer_.start(WAIT_MS);
}

void LibraryController::_commit_slice()
{
    if (pass_->flushing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        step_timer_.start(WAIT_MS);
        return;
    }
    const QVector<qint64>& all = pass_->writer->changed_ids();
    const QVector<qint64> ids = all.mid(pass_->ids_committed);
    pass_->phase = _Pass::Phase::Cataloguing;
    try {
        // The catalogue takes the rows of every commit, the last one and
        // those on the way; the user's writes go in right after.
        writer_->commit(ids, [this, serial = pass_->serial] { _slice_committed(serial); });
    } catch (const std::exception& e) {
        _pass_failed(QString::fromUtf8(e.what()));
    }
}

void LibraryController::_slice_committed(quint64 serial)
{
    if (!pass_ || pass_->serial != serial || pass_->phase != _Pass::Phase::Cataloguing)
        return;
    const PassWriter& writer = *pass_->writer;
    const QVector<qint64> ids = writer.changed_ids().mid(pass_->ids_committed);
    pass_->ids_committed = writer.changed_ids().size();
    pass_->committed.added = writer.added();
    pass_->committed.updated = writer.refreshed();
    pass_->committed.changed_ids = writer.changed_ids();
    // The loudness pass and the others hear of these rows now.
    if (!ids.isEmpty())
        emit tracks_changed(ids);
    if (!pass_ || pass_->serial != serial || !conn_.is_open())
        return;  // closed by a listener
    if (pass_->stored_all) {
        _pass_committed(!pass_->stop);
        return;
    }
    if (pass_->stop)
        return;  // being dropped: its caller goes on
    writer_->hold(false);
    pass_->since_commit.restart();
    pass_->phase = _Pass::Phase::Storing;
    step_timer_.start(0);
}

void LibraryController::_pass_committed(bool start_next)
{
    const PassWriter& writer = *pass_->writer;
    LibraryUpdate update;
    update.added = writer.added();
    update.updated = writer.refreshed();
    update.missing = int(writer.marked_missing().size());
    update.found = int(writer.found_again().size());
    update.changed_ids = writer.changed_ids();
    for (const qint64 id : writer.marked_missing())
        missing_.insert(id);
    for (const qint64 id : writer.found_again())
        missing_.remove(id);
    last_failure_.clear();
    retry_ms_ = 0;
    pass_.reset();
    if (update.changed())
        emit library_updated(update);
    if (start_next && conn_.is_open())
        _start_next_pass();
}

void LibraryController::_tell_committed_part()
{
    // Rows a dropped pass committed on its way are in the file and in the
    // catalogue; the next pass finds them unchanged and says nothing of
    // them, so they are told now.
    if (!pass_ || pass_->committed.changed_ids.isEmpty())
        return;
    const LibraryUpdate part = pass_->committed;
    pass_->committed = {};
    emit library_updated(part);
}

void LibraryController::_end_pass(bool start_next)
{
    pass_.reset();
    if (start_next && conn_.is_open())
        _start_next_pass();
}

void LibraryController::_retry_later()
{
    // Tried again later: a lock held by another program goes away, a disk
    // gets room again. Sooner at first; at once when the user's writes go
    // through again (see the constructor).
    if (!retry_) {
        retry_ = new QTimer(this);
        retry_->setSingleShot(true);
        connect(retry_, &QTimer::timeout, this, &LibraryController::_start_next_pass);
    }
    retry_ms_ = retry_ms_ == 0 ? std::max(1, keep_options_.retry_ms / FIRST_RETRY_SHARE)
                               : std::min(retry_ms_ * 2, keep_options_.retry_ms);
    retry_->start(retry_ms_);
}

void LibraryController::_pass_failed(const QString& reason)
{
    step_timer_.stop();
    if (pass_) {
        pass_->stop = true;
        if (pass_->phase != _Pass::Phase::Planning)
            writer_->drop();
        _requeue(*pass_);
        _tell_committed_part();
        _end_pass(false);
    }
    if (reason != last_failure_)
        emit refresh_failed(reason);
    last_failure_ = reason;
    _retry_later();
}

void LibraryController::_cancel_pass(bool quiet)
{
    if (!pass_)
        return;
    step_timer_.stop();
    pass_->stop = true;
    if (pass_->phase == _Pass::Phase::Cataloguing) {
        // Committed already: the catalogue's copy is let finish and put in
        // place; a last slice then ends the pass as usual.
        writer_->finish_refresh();
        if (!pass_)
            return;
    } else if (pass_->phase != _Pass::Phase::Planning) {
        writer_->drop();
    }
    _requeue(*pass_);
    if (!quiet)
        _tell_committed_part();
    _end_pass(false);
}
