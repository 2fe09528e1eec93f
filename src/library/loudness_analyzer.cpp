#include "library/loudness_analyzer.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "library/idle_priority.h"

// Shared by the analyser and its worker, which may outlive it after a stop
// that did not wait for it to end.
struct LoudnessAnalyzer::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished_changed;
    std::deque<LoudnessJob> queue;
    std::unordered_set<qint64> queued;  // track ids in `queue`
    qint64 under_way = 0;               // 0: none (track ids start at 1)
    std::deque<LoudnessOutcome> results;
    // Cleared by stop(): the worker never reaches the analyser afterwards.
    LoudnessAnalyzer* owner = nullptr;
    std::atomic<bool> stop{false};
    bool finished = false;
    std::thread thread;
};

namespace {

void _work(const std::shared_ptr<LoudnessAnalyzer::State>& state)
{
    enter_idle_priority();
    for (;;) {
        LoudnessJob job;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->under_way = 0;
            state->wake.wait(lock, [&] { return state->stop.load() || !state->queue.empty(); });
            if (state->stop.load())
                break;
            job = std::move(state->queue.front());
            state->queue.pop_front();
            state->queued.erase(job.track_id);
            state->under_way = job.track_id;
        }
        LoudnessOutcome outcome;
        outcome.track_id = job.track_id;
        // The stamp is read before the file: a change made while it is read
        // makes the stored stamp stale, and the track is measured again.
        outcome.stamp = read_file_stamp(job.path);
        if (outcome.stamp)
            outcome.figures = analyse_loudness(job.path, &state->stop, &outcome.error);
        else
            outcome.error = QStringLiteral("fichier introuvable");
        if (state->stop.load())
            break;
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->owner)
            break;
        state->results.push_back(std::move(outcome));
        // One wake-up for a batch: the owner reports all that waits.
        if (state->results.size() == 1)
            QMetaObject::invokeMethod(state->owner, "_report_results", Qt::QueuedConnection);
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
    }
    state->finished_changed.notify_all();
}

}  // namespace

LoudnessAnalyzer::LoudnessAnalyzer(QObject* parent) : QObject(parent), state_(std::make_shared<State>())
{
    state_->owner = this;
    state_->thread = std::thread(_work, state_);
}

LoudnessAnalyzer::~LoudnessAnalyzer() { stop(); }

void LoudnessAnalyzer::enqueue(const QVector<LoudnessJob>& jobs)
{
    if (stopped_ || jobs.isEmpty())
        return;
    if (done_ == total_)
        done_ = total_ = 0;
    int added = 0;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const LoudnessJob& job : jobs) {
            if (job.track_id == state_->under_way || !state_->queued.insert(job.track_id).second)
                continue;
            state_->queue.push_back(job);
            ++added;
        }
    }
    if (added == 0)
        return;
    state_->wake.notify_one();
    total_ += added;
    emit progress(done_, total_);
}

void LoudnessAnalyzer::prioritise(const LoudnessJob& job)
{
    if (stopped_)
        return;
    if (done_ == total_)
        done_ = total_ = 0;
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (job.track_id == state_->under_way)
            return;
        if (state_->queued.count(job.track_id)) {
            const auto it = std::find_if(state_->queue.begin(), state_->queue.end(),
                                         [&](const LoudnessJob& j) { return j.track_id == job.track_id; });
            state_->queue.erase(it);
        } else {
            state_->queued.insert(job.track_id);
            added = true;
        }
        state_->queue.push_front(job);
    }
    state_->wake.notify_one();
    if (added) {
        ++total_;
        emit progress(done_, total_);
    }
}

bool LoudnessAnalyzer::stop()
{
    if (stopped_)
        return worker_ended_;
    stopped_ = true;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop.store(true);
        state_->owner = nullptr;
        state_->queue.clear();
        state_->queued.clear();
        state_->results.clear();
    }
    state_->wake.notify_all();
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        finished = state_->finished_changed.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS),
                                                     [this] { return state_->finished; });
    }
    // The worker keeps its share of the state: left to itself, it ends at its
    // next look at the stop flag without touching this object again.
    if (finished)
        state_->thread.join();
    else
        state_->thread.detach();
    worker_ended_ = finished;
    return finished;
}

void LoudnessAnalyzer::_report_results()
{
    // A receiver may stop or even delete the analyser from its slot.
    const QPointer<LoudnessAnalyzer> alive(this);
    while (alive) {
        LoudnessOutcome outcome;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (stopped_ || state_->results.empty())
                return;
            outcome = std::move(state_->results.front());
            state_->results.pop_front();
        }
        ++done_;
        emit track_analysed(outcome);
        emit progress(done_, total_);
    }
}
