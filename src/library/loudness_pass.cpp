/*
 * Feeds the analyser and writes its outcomes back to the database. The catalogue walk, the list of
 * changed tracks and a track about to play all end in the analyser's queue. An outcome comes back
 * through _received into held_, and _write_held stores what is held there in one transaction.
 * While the library holds writes, the walk, the check and the writing give way and leave one
 * shared timer to try them again. Nothing is queued before start() or after stop().
 */
#include "library/loudness_pass.h"

#include <QTimer>
#include <cstdio>

#include "library/library_controller.h"
#include "library/loudness_store.h"
#include "library/track_store.h"

namespace {
// How often held-back work looks again whether the scan has ended.
constexpr int RETRY_MS = 250;
}  // namespace

LoudnessPass::LoudnessPass(LibraryController& library, QObject* parent) : QObject(parent), library_(library)
{
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(RETRY_MS);
    // One timer serves all three kinds of waiting work: each step returns at once if it has
    // nothing left, and starts the timer again if writes are still held.
    connect(retry_, &QTimer::timeout, this, [this] {
        _write_held();
        _check_listed();
        _walk_page();
    });
    connect(&library_, &LibraryController::tracks_changed, this, &LoudnessPass::queue_tracks);
}

LoudnessPass::~LoudnessPass() { stop(); }

LoudnessAnalyzer& LoudnessPass::_analyzer()
{
    if (!analyzer_) {
        analyzer_ = new LoudnessAnalyzer(this);
        connect(analyzer_, &LoudnessAnalyzer::track_analysed, this, &LoudnessPass::_received);
        connect(analyzer_, &LoudnessAnalyzer::progress, this, [this](int done, int total) {
            // Tested before the flag is set below, so the closing report of a batch still goes
            // out: after 3 queued tracks, 3 of 3 is emitted, and only then do tracks measured
            // alone stay silent.
            if (!quiet_)
                emit progress(done, total);
            if (done == total)
                quiet_ = true;
        });
    }
    return *analyzer_;
}

void LoudnessPass::start()
{
    if (started_ || stopped_)
        return;
    started_ = true;
    // Left out, not put off, while writes are held: the commit would also end the transaction that
    // is open.
    if (_can_write()) {
        try {
            remove_orphan_loudness(library_.database());
            library_.database().commit();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Velora: mesures de volume orphelines : %s\n", e.what());
        }
    }
    QTimer::singleShot(0, this, &LoudnessPass::_walk_page);
}

void LoudnessPass::_walk_page()
{
    if (!started() || walk_done_ || !library_.database().is_open())
        return;
    // Rows not yet committed are not walked: the scan or pass that holds
    // them reports them once it has committed them.
    if (library_.writes_held()) {
        retry_->start();
        return;
    }
    try {
        const LoudnessPage page = find_tracks_needing_loudness(library_.database(), walked_after_id_, PAGE_TRACKS);
        // Moves on before the jobs are queued, so a page is not read twice. The end comes from
        // page.done, not from an empty job list.
        walked_after_id_ = page.next_after_id;
        walk_done_ = page.done;
        _enqueue(page.jobs);
    } catch (const std::exception& e) {
        // The walk ends here; tracks about to play are still measured.
        std::fprintf(stderr, "Velora: analyse du volume : %s\n", e.what());
        walk_done_ = true;
    }
    if (!walk_done_)
        QTimer::singleShot(0, this, &LoudnessPass::_walk_page);
}

void LoudnessPass::_enqueue(const QVector<LoudnessJob>& jobs)
{
    if (jobs.isEmpty())
        return;
    // Cleared before the jobs go in, so that progress sent during the call would already be passed
    // on.
    quiet_ = false;
    _analyzer().enqueue(jobs);
}

void LoudnessPass::queue_tracks(const QVector<qint64>& ids)
{
    if (!started() || ids.isEmpty())
        return;
    // Only the call that finds the list empty posts a check; later ids join the list it will read.
    const bool idle = to_check_.isEmpty();
    to_check_ += ids;
    if (idle)
        QTimer::singleShot(0, this, &LoudnessPass::_check_listed);
}

namespace {
// The job for a track whose file has no current row, if it needs one.
std::optional<LoudnessJob> _job_if_needed(Database& db, qint64 track_id)
{
    const std::optional<QString> path = read_track_path(db, track_id);
    if (!path)
        return std::nullopt;
    const std::optional<FileStamp> now = read_file_stamp(*path);
    if (!now)
        return std::nullopt;
    // A stored failure counts as current too, since figures are not asked for: a file that failed
    // is not decoded again until its stamp changes.
    const std::optional<StoredLoudness> stored = read_loudness(db, track_id);
    if (stored && stored->matches(now))
        return std::nullopt;
    return LoudnessJob{track_id, *path};
}
}  // namespace

void LoudnessPass::_check_listed()
{
    if (!started() || to_check_.isEmpty() || !library_.database().is_open())
        return;
    if (library_.writes_held()) {
        retry_->start();
        return;
    }
    QVector<LoudnessJob> jobs;
    // A page per turn: 450 listed ids are checked as 200, 200 and 50.
    const qsizetype n = std::min<qsizetype>(to_check_.size(), PAGE_TRACKS);
    try {
        for (qsizetype i = 0; i < n; ++i)
            if (const std::optional<LoudnessJob> job = _job_if_needed(library_.database(), to_check_[i]))
                jobs.append(*job);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: analyse du volume : %s\n", e.what());
    }
    // Dropped even after an exception, or the same failing page would come round for ever. Jobs
    // found before the failure are still queued.
    to_check_.remove(0, n);
    _enqueue(jobs);
    if (!to_check_.isEmpty())
        QTimer::singleShot(0, this, &LoudnessPass::_check_listed);
}

void LoudnessPass::prioritise(qint64 track_id)
{
    if (!started() || !library_.database().is_open())
        return;
    try {
        if (const std::optional<LoudnessJob> job = _job_if_needed(library_.database(), track_id))
            _analyzer().prioritise(*job);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: analyse du volume : %s\n", e.what());
    }
}

void LoudnessPass::_received(const LoudnessOutcome& outcome)
{
    // A file gone missing meanwhile has nothing to store; it is listed again
    // once it is back.
    if (!outcome.stamp)
        return;
    held_.push_back(outcome);
    _write_held();
}

bool LoudnessPass::_can_write() const { return library_.database().is_open() && !library_.writes_held(); }

void LoudnessPass::_write_held()
{
    if (held_.empty())
        return;
    if (!_can_write()) {
        if (library_.database().is_open())
            retry_->start();
        return;
    }
    std::vector<LoudnessOutcome> writing;
    // Emptied before the first store, so a batch that fails is not tried again at each timeout,
    // and a slot of track_measured that leads back here finds these results gone.
    writing.swap(held_);
    Database& db = library_.database();
    try {
        for (const LoudnessOutcome& o : writing)
            store_loudness(db, o.track_id, *o.stamp, o.figures, o.error);
        db.commit();
    } catch (const std::exception& e) {
        // Lost for this run only: the next start measures these tracks again.
        db.rollback();
        std::fprintf(stderr, "Velora: mesures de volume non enregistrées : %s\n", e.what());
        return;
    }
    // Sent after the commit, so a receiver that reads the row finds it stored.
    for (const LoudnessOutcome& o : writing)
        emit track_measured(o.track_id);
}

void LoudnessPass::stop()
{
    if (stopped_)
        return;
    // Set first: started() is false from here, so steps already posted return at once. If writes
    // are held, _write_held starts the timer again, but held_ is cleared straight after and the
    // timeout finds nothing to do.
    stopped_ = true;
    retry_->stop();
    if (analyzer_)
        analyzer_->stop();
    _write_held();
    held_.clear();
}

TrackLevels LoudnessPass::levels(qint64 track_id)
{
    TrackLevels out;
    Database& db = library_.database();
    const std::optional<QString> path = read_track_path(db, track_id);
    if (!path)
        return out;
    const std::optional<FileStamp> now = read_file_stamp(*path);
    const std::optional<StoredLoudness> stored = read_loudness(db, track_id);
    if (stored && stored->matches(now) && stored->figures) {
        out.figures = stored->figures;
        return out;
    }
    if (!now)
        return out;
    const auto cached = replay_gain_.constFind(track_id);
    if (cached != replay_gain_.constEnd() && cached->stamp == *now) {
        out.replay_gain = cached->tags;
        return out;
    }
    out.replay_gain = read_replay_gain(*path);
    // Kept even when the tags are empty, so a file without them is not opened again at each call.
    // An entry with an older stamp is replaced.
    replay_gain_.insert(track_id, {*now, out.replay_gain});
    return out;
}
