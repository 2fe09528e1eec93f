#include "library/current/library_pass.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <optional>

#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/files/file_walk.h"
#include "library/current/library_files.h"
#include "library/files/scan_reader.h"
#include "library/store/path_text.h"

namespace {
// Files the workers may read ahead of the one being stored, per worker (as
// the window's scan does).
constexpr int WINDOW_PER_WORKER = 32;
constexpr std::chrono::milliseconds PUMP_INTERVAL{10};

bool _folder_in_scopes(const QString& folder, const QVector<PassScope>& scopes)
{
    return std::any_of(scopes.begin(), scopes.end(), [&](const PassScope& scope) {
        return scope.recursive ? is_below_or_at(folder, scope.folder) : folder == scope.folder;
    });
}

bool _stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// What is on disk now under the request's scopes; nullopt when the root is
// missing or empty (an unmounted drive, a share that is down: its tracks are
// left as they are, not marked missing).
std::optional<FolderWalk> _walk_scopes(const PassRequest& request, const QVector<PassScope>& scopes,
                                       const std::atomic<bool>* stop)
{
    if (request.scopes.isEmpty()) {
        FolderWalk walk = walk_audio_tree(request.root, stop);
        if (!walk.found || walk.files.isEmpty())
            return std::nullopt;
        return walk;
    }
    const FolderWalk top = walk_audio_folder(request.root);
    if (!top.found || !top.has_entries)
        return std::nullopt;
    FolderWalk walk;
    for (const PassScope& scope : scopes) {
        if (_stopped(stop))
            return walk;
        FolderWalk part = scope.recursive ? walk_audio_tree(scope.folder, stop) : walk_audio_folder(scope.folder);
        walk.files += part.files;
        walk.pictures.insert(part.pictures);
    }
    // Scopes overlap when a folder is listed with one of its parents.
    std::stable_sort(walk.files.begin(), walk.files.end(),
                     [](const WalkedFile& a, const WalkedFile& b) { return walk_order_less(a.path, b.path); });
    walk.files.erase(std::unique(walk.files.begin(), walk.files.end(),
                                 [](const WalkedFile& a, const WalkedFile& b) { return a.path == b.path; }),
                     walk.files.end());
    return walk;
}

// What the last passes kept about the scopes, by path.
struct _Kept {
    QHash<QString, StoredTrackFile> stored;
    QHash<QString, SkippedFile> skipped;
    QHash<QString, quint64> pictures;
};

// False when `stop` ended it.
bool _read_kept(Database& db, const QVector<PassScope>& scopes, const std::atomic<bool>* stop, _Kept& kept)
{
    for (const PassScope& scope : scopes) {
        const bool complete = for_each_track_below(
            db, scope.folder,
            [&](const StoredTrackFile& file) {
                if (scope.recursive || is_directly_in(file.path, scope.folder))
                    kept.stored.insert(file.path, file);
            },
            stop);
        if (!complete)
            return false;
        for (const SkippedFile& file : read_skipped_below(db, scope.folder))
            if (scope.recursive || is_directly_in(file.path, scope.folder))
                kept.skipped.insert(file.path, file);
        for (const auto& [folder, signature] : read_folder_pictures(db, scope.folder))
            if (scope.recursive || folder == scope.folder)
                kept.pictures.insert(folder, signature);
    }
    return true;
}

// The folders whose pictures changed (their tracks' cover may have), with
// the signatures to keep or forget put in the plan.
QSet<QString> _plan_pictures(const FolderWalk& walk, const _Kept& kept, const QVector<PassScope>& scopes, PassPlan& plan)
{
    QSet<QString> repictured;
    for (auto it = walk.pictures.cbegin(); it != walk.pictures.cend(); ++it) {
        if (kept.pictures.value(it.key(), 0) != it.value()) {
            repictured.insert(it.key());
            plan.pictures.append({it.key(), it.value()});
        }
    }
    for (auto it = kept.pictures.cbegin(); it != kept.pictures.cend(); ++it)
        if (!walk.pictures.contains(it.key()) && _folder_in_scopes(it.key(), scopes))
            plan.pictures.append({it.key(), 0});
    return repictured;
}

// Each walked file: kept, skipped again, or read. Returns the paths walked.
QSet<QString> _plan_files(const FolderWalk& walk, const _Kept& kept, const QSet<QString>& repictured, bool read_all,
                          PassPlan& plan, QVector<std::pair<qsizetype, KeyDigest>>& candidates)
{
    plan.found_files += walk.files.size();
    QSet<QString> walked;
    walked.reserve(walk.files.size());
    for (const WalkedFile& file : walk.files) {
        walked.insert(file.path);
        PlannedFile planned{file.path, file.stamp, FileAction::Read, false};
        const auto row = kept.stored.constFind(file.path);
        const auto skip = kept.skipped.constFind(file.path);
        planned.had_skip_entry = skip != kept.skipped.constEnd();
        const bool fresh = !read_all && !repictured.contains(parent_folder(file.path));
        if (row != kept.stored.constEnd()) {
            if (fresh && row->stamp && *row->stamp == file.stamp) {
                planned.action = FileAction::Keep;
                if (row->missing)
                    plan.back.append(row->id);
            }
        } else if (fresh && planned.had_skip_entry && skip->stamp == file.stamp) {
            // Still a duplicate unless its twin lost its file: settled once
            // the keys are read.
            planned.action = FileAction::Skip;
            candidates.append({plan.files.size(), skip->key});
        }
        if (planned.action == FileAction::Read)
            ++plan.reads;
        plan.files.append(std::move(planned));
    }
    return walked;
}

// Tracks whose file was not met: gone, unless it is there after all (a
// folder the walk could not enter, a name it leaves out). Duplicates not met
// are forgotten.
void _plan_gone(const _Kept& kept, const QSet<QString>& walked, PassPlan& plan)
{
    for (auto it = kept.stored.cbegin(); it != kept.stored.cend(); ++it) {
        if (walked.contains(it.key()))
            continue;
        const bool there = path_exists(it.key());
        if (!there && !it->missing)
            plan.gone.append(it->id);
        else if (there && it->missing)
            plan.back.append(it->id);
    }
    for (auto it = kept.skipped.cbegin(); it != kept.skipped.cend(); ++it)
        if (!walked.contains(it.key()))
            plan.forgotten_skips.append(it.key());
}

// One root's share of the plan; false when the root is missing or empty.
bool _plan_root(Database& db, const PassRequest& request, bool read_all, const std::atomic<bool>* stop, PassPlan& plan,
                QVector<std::pair<qsizetype, KeyDigest>>& candidates)
{
    const QVector<PassScope> scopes =
        request.scopes.isEmpty() ? QVector<PassScope>{{request.root, true}} : request.scopes;
    const std::optional<FolderWalk> walk = _walk_scopes(request, scopes, stop);
    if (!walk)
        return false;
    _Kept kept;
    if (_stopped(stop) || !_read_kept(db, scopes, stop, kept))
        return true;
    const QSet<QString> repictured = _plan_pictures(*walk, kept, scopes, plan);
    const QSet<QString> walked = _plan_files(*walk, kept, repictured, read_all, plan, candidates);
    _plan_gone(kept, walked, plan);
    return true;
}

// A track whose file went away may have been copied elsewhere first, the
// copy left out as its duplicate: a move between disks is a copy, then a
// delete. Such a copy, wherever it lies, is read so that it takes the
// track's row with its history, as a move does.
void _plan_takeovers(const QVector<SkippedFile>& skipped, PassPlan& plan)
{
    const QSet<qint64> gone(plan.gone.begin(), plan.gone.end());
    QSet<KeyDigest> gone_keys;
    for (auto it = plan.keys.cbegin(); it != plan.keys.cend(); ++it)
        if (gone.contains(it.value()))
            gone_keys.insert(it.key());
    if (gone_keys.isEmpty())
        return;
    QSet<QString> planned;
    planned.reserve(plan.files.size());
    for (const PlannedFile& file : std::as_const(plan.files))
        planned.insert(file.path);
    for (const SkippedFile& file : skipped) {
        if (!gone_keys.contains(file.key) || planned.contains(file.path))
            continue;
        const std::optional<FileStamp> stamp = read_file_stamp(file.path);
        if (!stamp)
            continue;  // gone as well
        plan.files.append({file.path, *stamp, FileAction::Read, true});
        ++plan.reads;
    }
}
}  // namespace

PassPlan plan_pass(Database& db, const QVector<PassRequest>& requests, bool read_all, const std::atomic<bool>* stop)
{
    PassPlan plan;
    QVector<std::pair<qsizetype, KeyDigest>> candidates;
    for (const PassRequest& request : requests) {
        if (!_plan_root(db, request, read_all, stop, plan, candidates))
            plan.absent_roots.append(request.root);
        if (_stopped(stop)) {
            plan.stopped = true;
            return plan;
        }
    }
    // Duplicates anywhere that may take over a gone track's row.
    const QVector<SkippedFile> skipped = plan.gone.isEmpty() ? QVector<SkippedFile>{} : read_skipped_files(db);
    // The keys are read only when a file is to be stored, a duplicate's twin
    // checked or a gone track's duplicate looked for: an unchanged library
    // costs the walk and one read of its stamps.
    if (plan.reads > 0 || !candidates.isEmpty() || !skipped.isEmpty()) {
        plan.keys = read_library_keys(db, stop);
        for (const auto& [index, key] : candidates) {
            if (!key_would_skip(db, plan.keys, key)) {
                plan.files[index].action = FileAction::Read;
                ++plan.reads;
            }
        }
        _plan_takeovers(skipped, plan);
    }
    plan.stopped = _stopped(stop);
    return plan;
}

PassWriter::PassWriter(Database& db, PassPlan plan, const QSet<qint64>& missing, const ScanOptions& options)
    : db_(db), plan_(std::move(plan)), missing_(missing)
{
    scan_ = std::make_unique<LibraryScan>(db_, std::move(plan_.keys));
    if (plan_.reads == 0)
        return;
    if (options.reuse_pictures)
        memo_ = std::make_unique<CoverMemo>();
    const int workers = options.worker_count();
    if (workers > 1) {
        QStringList to_read;
        to_read.reserve(plan_.reads);
        for (const PlannedFile& file : plan_.files)
            if (file.action == FileAction::Read)
                to_read.append(file.path);
        reader_ = std::make_unique<ScanReader>(to_read, workers, workers * WINDOW_PER_WORKER, memo_.get(),
                                               options.start_thread);
        // Should no worker thread start at all, each file is read here.
        if (reader_->thread_count() == 0)
            reader_.reset();
    }
}

// The readers stop first: a file under way finishes, the rest are dropped.
PassWriter::~PassWriter() = default;

int PassWriter::added() const { return scan_->added(); }
int PassWriter::refreshed() const { return scan_->updated(); }
const QVector<qint64>& PassWriter::changed_ids() const { return scan_->changed_ids(); }

void PassWriter::_store(const PlannedFile& file, const TrackTags& tags)
{
    const LibraryScan::Outcome outcome = scan_->store(file.path, tags);
    // A cover our side failed to write keeps the file unstamped: it is read
    // again at the next pass, when the disk may have room.
    if (outcome == LibraryScan::Outcome::Skipped) {
        ++duplicates_;
        if (tags.cover_unsure)
            forget_skipped_file(db_, file.path);
        else
            store_skipped_file(db_, file.path, file.stamp, scan_->last_key());
        return;
    }
    if (tags.cover_unsure)
        forget_track_file(db_, scan_->last_id());
    else
        store_track_file(db_, scan_->last_id(), file.stamp);
    stored_ids_.insert(scan_->last_id());
    if (file.had_skip_entry)
        forget_skipped_file(db_, file.path);
}

PassWriter::Step PassWriter::store_some(std::chrono::steady_clock::time_point deadline, qsizetype read_limit)
{
    using Clock = std::chrono::steady_clock;
    while (next_ < plan_.files.size()) {
        const PlannedFile& file = plan_.files.at(next_);
        if (read_limit >= 0 && reads_done_ >= read_limit && file.action == FileAction::Read)
            return Step::More;
        if (file.action == FileAction::Keep) {
            ++kept_;
        } else if (file.action == FileAction::Skip) {
            ++duplicates_;
        } else if (file.action == FileAction::Read) {
            if (reader_) {
                const std::optional<TrackTags> tags = reader_->take(reads_done_, std::chrono::milliseconds(0));
                if (!tags)
                    return Step::Waiting;
                _store(file, *tags);
            } else {
                _store(file, read_scan_tags(file.path, memo_.get()));
            }
            ++reads_done_;
        }
        ++next_;
        if (Clock::now() >= deadline && next_ < plan_.files.size())
            return Step::More;
    }
    if (!finished_)
        _finish();
    return Step::Done;
}

PassWriter::Step PassWriter::store_all(
    const std::function<void(qsizetype index, qsizetype total, const QString& path)>& progress,
    const std::function<void()>& pump)
{
    QElapsedTimer since_pump;
    since_pump.start();
    auto do_pump = [&] {
        pump();
        since_pump.restart();
    };
    while (next_ < plan_.files.size()) {
        const PlannedFile& file = plan_.files.at(next_);
        if (file.action == FileAction::Keep) {
            ++kept_;
            ++next_;
            continue;
        }
        if (file.action == FileAction::Skip) {
            ++duplicates_;
            ++next_;
            continue;
        }
        progress(reads_done_ + 1, plan_.reads, file.path);
        if (!reader_ || reads_done_ == 0 || std::chrono::milliseconds(since_pump.elapsed()) >= PUMP_INTERVAL)
            do_pump();
        if (!db_.is_open())
            return Step::Closed;
        if (!reader_) {
            _store(file, read_scan_tags(file.path, memo_.get()));
        } else {
            std::optional<TrackTags> tags;
            while (!(tags = reader_->take(reads_done_, std::max(PUMP_INTERVAL - std::chrono::milliseconds(since_pump.elapsed()),
                                                                std::chrono::milliseconds(1))))) {
                do_pump();
                if (!db_.is_open())
                    return Step::Closed;
            }
            _store(file, *tags);
        }
        ++reads_done_;
        ++next_;
    }
    if (!finished_)
        _finish();
    return Step::Done;
}

void PassWriter::_finish()
{
    finished_ = true;
    for (const auto& [folder, signature] : plan_.pictures)
        store_folder_pictures(db_, folder, signature);
    for (const QString& path : plan_.forgotten_skips)
        forget_skipped_file(db_, path);
    for (const qint64 id : plan_.gone) {
        // A file moved within the pass took its row along: the row is not missing.
        if (stored_ids_.contains(id))
            continue;
        set_track_missing(db_, id, true);
        marked_missing_.append(id);
    }
    QSet<qint64> found(plan_.back.begin(), plan_.back.end());
    for (const qint64 id : std::as_const(stored_ids_))
        if (missing_.contains(id))
            found.insert(id);
    for (const qint64 id : std::as_const(found)) {
        set_track_missing(db_, id, false);
        found_again_.append(id);
    }
    std::sort(found_again_.begin(), found_again_.end());
}
