#include "library/library_pass.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "library/covers.h"
#include "library/database.h"
#include "library/file_walk.h"
#include "library/library_files.h"
#include "library/scan_reader.h"

namespace {
// Files the workers may read ahead of the one being stored, per worker (as
// the window's scan does).
constexpr int WINDOW_PER_WORKER = 32;
constexpr std::chrono::milliseconds PUMP_INTERVAL{10};

// The folder of a path text, as the walk writes folders: "/" and "C:\" keep
// their separator.
QString _parent_of(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(QDir::separator());
    if (cut <= 0 || path.at(cut - 1) == QLatin1Char(':'))
        return path.left(cut + 1);
    return path.left(cut);
}

// Whether `path` lies directly in `folder`, not deeper.
bool _directly_in(const QString& path, const QString& folder)
{
    const QString from = paths_below(folder).from;
    return path.startsWith(from) && path.indexOf(QDir::separator(), from.size()) < 0;
}

bool _folder_in_scopes(const QString& folder, const QVector<PassScope>& scopes)
{
    return std::any_of(scopes.begin(), scopes.end(), [&](const PassScope& scope) {
        return scope.recursive ? is_below_or_at(folder, scope.folder) : folder == scope.folder;
    });
}

bool _stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// One root's share of the plan; false when the root is missing or empty.
bool _plan_root(Database& db, const PassRequest& request, bool read_all, const std::atomic<bool>* stop, PassPlan& plan,
                QVector<std::pair<qsizetype, KeyDigest>>& candidates)
{
    const bool whole = request.scopes.isEmpty();
    const QVector<PassScope> scopes = whole ? QVector<PassScope>{{request.root, true}} : request.scopes;

    // What is on disk now.
    FolderWalk walk;
    if (whole) {
        walk = walk_audio_tree(request.root, stop);
        // An unmounted drive or a share that is down: its tracks are left
        // as they are, not marked missing.
        if (!walk.found || walk.files.isEmpty())
            return false;
    } else {
        const FolderWalk top = walk_audio_folder(request.root);
        if (!top.found || !top.has_entries)
            return false;
        for (const PassScope& scope : scopes) {
            if (_stopped(stop))
                return true;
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
    }
    if (_stopped(stop))
        return true;

    // What the last passes kept about it.
    QHash<QString, StoredTrackFile> stored;
    QHash<QString, SkippedFile> skipped;
    QHash<QString, quint64> pictures_kept;
    for (const PassScope& scope : scopes) {
        const bool complete = for_each_track_below(
            db, scope.folder,
            [&](const StoredTrackFile& file) {
                if (scope.recursive || _directly_in(file.path, scope.folder))
                    stored.insert(file.path, file);
            },
            stop);
        if (!complete)
            return true;
        for (const SkippedFile& file : read_skipped_below(db, scope.folder))
            if (scope.recursive || _directly_in(file.path, scope.folder))
                skipped.insert(file.path, file);
        for (const auto& [folder, signature] : read_folder_pictures(db, scope.folder))
            if (scope.recursive || folder == scope.folder)
                pictures_kept.insert(folder, signature);
    }

    // Folders whose pictures changed: their tracks' cover may have.
    QSet<QString> repictured;
    for (auto it = walk.pictures.cbegin(); it != walk.pictures.cend(); ++it) {
        if (pictures_kept.value(it.key(), 0) != it.value()) {
            repictured.insert(it.key());
            plan.pictures.append({it.key(), it.value()});
        }
    }
    for (auto it = pictures_kept.cbegin(); it != pictures_kept.cend(); ++it)
        if (!walk.pictures.contains(it.key()) && _folder_in_scopes(it.key(), scopes))
            plan.pictures.append({it.key(), 0});

    plan.found_files += walk.files.size();
    QSet<QString> walked;
    walked.reserve(walk.files.size());
    for (const WalkedFile& file : walk.files) {
        walked.insert(file.path);
        PlannedFile planned{file.path, file.stamp, FileAction::Read, false};
        const auto row = stored.constFind(file.path);
        const auto skip = skipped.constFind(file.path);
        planned.had_skip_entry = skip != skipped.constEnd();
        const bool fresh = !read_all && !repictured.contains(_parent_of(file.path));
        if (row != stored.constEnd()) {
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

    // Tracks whose file was not met: gone, unless it is there after all (a
    // folder the walk could not enter, a name it leaves out).
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (walked.contains(it.key()))
            continue;
        const bool there = QFileInfo::exists(it.key());
        if (!there && !it->missing)
            plan.gone.append(it->id);
        else if (there && it->missing)
            plan.back.append(it->id);
    }
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
        if (!walked.contains(it.key()))
            plan.forgotten_skips.append(it.key());
    return true;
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
    // The keys are read only when a file is to be stored or a duplicate's
    // twin checked: an unchanged library costs the walk and one read of its
    // stamps.
    if (plan.reads > 0 || !candidates.isEmpty()) {
        plan.keys = read_library_keys(db, stop);
        for (const auto& [index, key] : candidates) {
            if (!key_would_skip(db, plan.keys, key)) {
                plan.files[index].action = FileAction::Read;
                ++plan.reads;
            }
        }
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
