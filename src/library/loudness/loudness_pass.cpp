#include "library/loudness/loudness_pass.h"

#include <sqlite3.h>

#include <QMetaObject>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "library/library_controller.h"
#include "library/loudness/loudness_store.h"
#include "library/store/track_store.h"

namespace {
// How often gathered results look again whether they may be written (a scan
// holds its transaction, or the last write failed).
constexpr int RETRY_MS = 250;
constexpr int FAILED_RETRY_MS = 2000;
// The status line's figures change at most this often.
constexpr int PROGRESS_MS = 250;
// How far the walk runs ahead of the analyser.
constexpr int WALK_AHEAD = 4 * LoudnessPass::PAGE_TRACKS;
// How long closing waits for the last write.
constexpr int STOP_WAIT_MS = 3000;

// The job for a track whose file has no current row, if it needs one.
std::optional<LoudnessJob> _job_if_needed(Database& db, qint64 track_id)
{
    const std::optional<QString> path = read_track_path(db, track_id);
    if (!path)
        return std::nullopt;
    const std::optional<FileStamp> now = read_file_stamp(*path);
    if (!now)
        return std::nullopt;
    const std::optional<StoredLoudness> stored = read_loudness(db, track_id);
    if (stored && stored->matches(now))
        return std::nullopt;
    return LoudnessJob{track_id, *path};
}

bool _is_lock(const QString& error)
{
    return error.contains(QLatin1String("locked")) || error.contains(QLatin1String("busy"));
}
}  // namespace

void write_loudness_batch(Database& db, const std::vector<LoudnessOutcome>& outcomes, bool remove_orphans)
{
    try {
        // The lock is taken first, while nothing is pending: a write lock
        // held elsewhere is waited for here, not half way.
        char* err = nullptr;
        if (sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string why = err ? err : "BEGIN IMMEDIATE";
            sqlite3_free(err);
            throw DbError(why);
        }
        if (remove_orphans)
            remove_orphan_loudness(db);
        for (const LoudnessOutcome& o : outcomes)
            if (o.stamp)
                store_loudness(db, o.track_id, *o.stamp, o.figures, o.error);
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

// The pass's own thread: reads and writes of the catalogue, in order, on a
// connection of its own. Each task gives back what the pass does with its
// answer on the pass's thread. Shared with the thread, which may outlive the
// pass after a stop that did not wait for it (a stalled disk).
struct LoudnessPass::Worker {
    using Done = std::function<void(LoudnessPass&)>;
    using Task = std::function<Done(Database&)>;

    QString db_file;
    int busy_timeout_ms = Database::BUSY_TIMEOUT_MS;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished_changed;
    std::deque<Task> tasks;
    std::deque<Done> answers;       // for the pass's thread
    LoudnessPass* owner = nullptr;  // cleared by stop(): no answer after
    bool quit = false;              // ends once the tasks are done
    bool finished = false;
    std::thread thread;

    void post(Task task, bool first = false)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (quit)
                return;
            if (first)
                tasks.push_front(std::move(task));
            else
                tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }

    static void run(const std::shared_ptr<Worker>& self)
    {
        Database db;
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> lock(self->mutex);
                self->wake.wait(lock, [&] { return self->quit || !self->tasks.empty(); });
                if (self->tasks.empty())
                    break;
                task = std::move(self->tasks.front());
                self->tasks.pop_front();
            }
            Done done;
            try {
                if (!db.is_open())
                    db.open(self->db_file, self->busy_timeout_ms);
                done = task(db);
            } catch (const std::exception& e) {
                // Opened afresh for the next task.
                db.close();
                // A task catches what it can answer; the rest is only told.
                std::fprintf(stderr, "Velora: analyse du volume : %s\n", e.what());
            }
            std::lock_guard<std::mutex> lock(self->mutex);
            if (!self->owner || !done)
                continue;
            // The answers travel under the lock; the event only wakes the
            // pass, which takes all that waits.
            self->answers.push_back(std::move(done));
            if (self->answers.size() == 1)
                QMetaObject::invokeMethod(self->owner, "_take_answers", Qt::QueuedConnection);
        }
        db.close();
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->finished = true;
        }
        self->finished_changed.notify_all();
    }
};

void LoudnessPass::_take_answers()
{
    if (!worker_)
        return;
    std::deque<Worker::Done> answers;
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        answers.swap(worker_->answers);
    }
    for (const Worker::Done& done : answers) {
        if (stopped_)
            return;
        done(*this);
    }
}

LoudnessPass::LoudnessPass(LibraryController& library, int workers, QObject* parent)
    : QObject(parent), library_(library), workers_(workers)
{
    flush_ = new QTimer(this);
    flush_->setSingleShot(true);
    connect(flush_, &QTimer::timeout, this, &LoudnessPass::_flush);
    progress_timer_ = new QTimer(this);
    progress_timer_->setSingleShot(true);
    progress_timer_->setInterval(PROGRESS_MS);
    connect(progress_timer_, &QTimer::timeout, this, [this] { _report_progress(true); });
    connect(&library_, &LibraryController::tracks_changed, this, &LoudnessPass::queue_tracks);
}

LoudnessPass::~LoudnessPass() { stop(); }

LoudnessAnalyzer& LoudnessPass::_analyzer()
{
    if (!analyzer_) {
        analyzer_ = new LoudnessAnalyzer(workers_, this);
        analyzer_->set_playing(playing_);
        connect(analyzer_, &LoudnessAnalyzer::track_analysed, this, &LoudnessPass::_received);
    }
    return *analyzer_;
}

LoudnessPass::Worker& LoudnessPass::_worker()
{
    if (!worker_) {
        worker_ = std::make_shared<Worker>();
        worker_->db_file = library_.context().db_file;
        worker_->busy_timeout_ms = library_.context().busy_timeout_ms;
        worker_->owner = this;
        worker_->thread = std::thread(&Worker::run, worker_);
    }
    return *worker_;
}

void LoudnessPass::start()
{
    if (started_ || stopped_ || !library_.database().is_open())
        return;
    started_ = true;
    _flush();  // the rows of tracks gone since go first
    _walk_more();
}

void LoudnessPass::set_playing(bool playing)
{
    playing_ = playing;
    if (analyzer_)
        analyzer_->set_playing(playing);
}

void LoudnessPass::_walk_more()
{
    if (!started() || walk_done_ || walking_)
        return;
    // The walk stays a little ahead of the analyser: the queue holds pages,
    // not the library.
    if (analyzer_ && analyzer_->pending() > WALK_AHEAD)
        return;
    walking_ = true;
    // Rows a scan has not committed are not seen on this connection: the
    // scan reports them once it has committed them.
    _worker().post([after = walked_after_id_](Database& db) -> Worker::Done {
        try {
            LoudnessPage page = find_tracks_needing_loudness(db, after, PAGE_TRACKS);
            return [page = std::move(page)](LoudnessPass& pass) {
                pass._walked(page.jobs, page.next_after_id, page.done, {});
            };
        } catch (const std::exception& e) {
            return [error = QString::fromUtf8(e.what())](LoudnessPass& pass) { pass._walked({}, 0, true, error); };
        }
    });
}

void LoudnessPass::_walked(const QVector<LoudnessJob>& jobs, qint64 next_after_id, bool done, const QString& error)
{
    walking_ = false;
    if (!started())
        return;
    if (!error.isEmpty()) {
        // The walk ends here; tracks about to play are still measured.
        std::fprintf(stderr, "Velora: analyse du volume : %s\n", qPrintable(error));
        walk_done_ = true;
    } else {
        walked_after_id_ = next_after_id;
        walk_done_ = done;
    }
    _count_jobs(jobs);
    _walk_more();
    _report_progress(false);
}

void LoudnessPass::_count_jobs(const QVector<LoudnessJob>& jobs)
{
    if (jobs.isEmpty())
        return;
    for (const LoudnessJob& job : jobs)
        if (!counted_.contains(job.track_id)) {
            counted_.insert(job.track_id);
            ++round_total_;
        }
    _analyzer().enqueue(jobs);
}

void LoudnessPass::queue_tracks(const QVector<qint64>& ids)
{
    if (!started() || ids.isEmpty())
        return;
    for (qint64 id : ids) {
        stale_.insert(id);
        replay_gain_.remove(id);
    }
    to_check_ += ids;
    _check_listed();
}

void LoudnessPass::_check_listed()
{
    if (!started() || checking_ || to_check_.isEmpty())
        return;
    const qsizetype n = std::min<qsizetype>(to_check_.size(), PAGE_TRACKS);
    QVector<qint64> ids = to_check_.mid(0, n);
    to_check_.remove(0, n);
    checking_ = true;
    _worker().post([ids = std::move(ids)](Database& db) -> Worker::Done {
        QVector<LoudnessJob> jobs;
        QVector<qint64> current;
        try {
            for (qint64 id : ids) {
                if (const std::optional<LoudnessJob> job = _job_if_needed(db, id))
                    jobs.append(*job);
                else
                    current.append(id);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Velora: analyse du volume : %s\n", e.what());
        }
        return [jobs = std::move(jobs), current = std::move(current)](LoudnessPass& pass) {
            pass.checking_ = false;
            if (!pass.started())
                return;
            // Unchanged files keep the figures they had.
            for (qint64 id : current)
                pass.stale_.remove(id);
            pass._count_jobs(jobs);
            pass._check_listed();
            pass._report_progress(false);
        };
    });
}

void LoudnessPass::prioritise(qint64 track_id)
{
    if (!started())
        return;
    // Ahead of any walk or check that waits.
    _worker().post(
        [track_id](Database& db) -> Worker::Done {
            const std::optional<LoudnessJob> job = _job_if_needed(db, track_id);
            if (!job)
                return {};
            return [job = *job](LoudnessPass& pass) {
                if (!pass.started())
                    return;
                pass.asked_.insert(job.track_id);
                pass._analyzer().prioritise(job);
            };
        },
        true);
}

void LoudnessPass::_received(const LoudnessOutcome& outcome)
{
    if (!outcome.stamp) {
        // A file gone missing meanwhile has nothing to store; it is listed
        // again once it is back.
        if (counted_.remove(outcome.track_id))
            ++round_done_;
        _report_progress(false);
    } else {
        const bool alone = asked_.remove(outcome.track_id) || !counted_.contains(outcome.track_id);
        held_.push_back(outcome);
        // A track about to play is written at once, as is the last result
        // of a round; the others are gathered.
        if (alone || static_cast<int>(held_.size()) >= BATCH_RESULTS || _analyzer().pending() == 0)
            _flush();
        else if (!flush_->isActive())
            flush_->start(FLUSH_MS);
    }
    _walk_more();
}

void LoudnessPass::_flush()
{
    if (stopped_ || writing_ > 0 || (held_.empty() && orphans_removed_))
        return;
    if (!library_.database().is_open())
        return;
    if (library_.writes_held()) {
        flush_->start(RETRY_MS);
        return;
    }
    flush_->stop();
    std::vector<LoudnessOutcome> batch;
    batch.swap(held_);
    writing_ = static_cast<qsizetype>(batch.size());
    _worker().post([batch = std::move(batch), orphans = !orphans_removed_](Database& db) mutable -> Worker::Done {
        QString error;
        try {
            write_loudness_batch(db, batch, orphans);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            // A connection that met an error (a read-only fallback, say) is
            // opened afresh for the next write.
            db.close();
        }
        return [batch = std::move(batch), error](LoudnessPass& pass) mutable {
            if (!error.isEmpty())
                pass.held_.insert(pass.held_.begin(), std::make_move_iterator(batch.begin()),
                                  std::make_move_iterator(batch.end()));
            else
                pass.orphans_removed_ = true;
            const std::vector<LoudnessOutcome> written = error.isEmpty() ? std::move(batch) : std::vector<LoudnessOutcome>{};
            pass.writing_ = 0;
            for (const LoudnessOutcome& o : written) {
                pass.stale_.remove(o.track_id);
                pass.replay_gain_.remove(o.track_id);
                if (pass.counted_.remove(o.track_id))
                    ++pass.round_done_;
            }
            pass._written(error);
            for (const LoudnessOutcome& o : written)
                emit pass.track_measured(o.track_id);
        };
    });
}

void LoudnessPass::_written(const QString& error)
{
    if (stopped_)
        return;
    if (error.isEmpty()) {
        write_failing_ = false;
        if (!held_.empty())
            _flush();
        _report_progress(false);
        return;
    }
    // Our own scan took the lock meanwhile: its commit frees it.
    const bool ours = _is_lock(error) && library_.writes_held();
    if (!ours && !write_failing_) {
        std::fprintf(stderr, "Velora: mesures de volume non enregistrées : %s\n", qPrintable(error));
        write_failing_ = true;
        emit write_failed(error);
    }
    flush_->start(ours ? RETRY_MS : FAILED_RETRY_MS);
}

bool LoudnessPass::_round_over() const
{
    return walk_done_ && !walking_ && !checking_ && to_check_.isEmpty() && counted_.isEmpty();
}

void LoudnessPass::_report_progress(bool now)
{
    if (round_total_ == 0 || stopped_)
        return;
    if (_round_over()) {
        progress_timer_->stop();
        const int total = round_total_;
        round_total_ = round_done_ = 0;
        emit progress(total, total);
        return;
    }
    // While writes fail, the line keeps saying so.
    if (write_failing_)
        return;
    // The first change shows at once, the next ones at most every PROGRESS_MS.
    if (!now && progress_clock_.isValid() && progress_clock_.elapsed() < PROGRESS_MS) {
        if (!progress_timer_->isActive())
            progress_timer_->start(PROGRESS_MS - static_cast<int>(progress_clock_.elapsed()));
        return;
    }
    progress_timer_->stop();
    progress_clock_.start();
    emit progress(round_done_, round_total_);
}

void LoudnessPass::stop()
{
    if (stopped_)
        return;
    // What was gathered is written first, if it may be.
    flush_->stop();
    progress_timer_->stop();
    const bool can_write = library_.database().is_open() && !library_.writes_held();
    if (can_write && writing_ == 0 && !held_.empty())
        _flush();
    stopped_ = true;
    if (analyzer_)
        analyzer_->stop();
    held_.clear();
    if (!worker_)
        return;
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->owner = nullptr;
        // Only writes are worth waiting for now.
        worker_->quit = true;
        if (writing_ == 0)
            worker_->tasks.clear();
    }
    worker_->wake.notify_all();
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(worker_->mutex);
        finished = worker_->finished_changed.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS),
                                                      [this] { return worker_->finished; });
    }
    if (finished)
        worker_->thread.join();
    else
        worker_->thread.detach();
}

TrackLevels LoudnessPass::levels(qint64 track_id)
{
    TrackLevels out;
    Database& db = library_.database();
    if (!stale_.contains(track_id)) {
        const std::optional<StoredLoudness> stored = read_loudness(db, track_id);
        if (stored && stored->figures) {
            out.figures = stored->figures;
            return out;
        }
    }
    const auto cached = replay_gain_.constFind(track_id);
    if (cached != replay_gain_.constEnd()) {
        out.replay_gain = *cached;
        return out;
    }
    if (stopped_ || reading_tags_.contains(track_id) || !db.is_open())
        return out;
    // The tags are read off this thread; the track's levels change when
    // they are there.
    reading_tags_.insert(track_id);
    _worker().post([track_id](Database& db) -> Worker::Done {
        const std::optional<QString> path = read_track_path(db, track_id);
        const ReplayGainTags tags = path ? read_replay_gain(*path) : ReplayGainTags{};
        return [track_id, tags](LoudnessPass& pass) {
            pass.reading_tags_.remove(track_id);
            pass.replay_gain_.insert(track_id, tags);
            if (tags.track_gain_db)
                emit pass.track_measured(track_id);
        };
    });
    return out;
}
