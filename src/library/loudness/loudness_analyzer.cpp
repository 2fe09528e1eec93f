#include "library/loudness/loudness_analyzer.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "library/files/idle_priority.h"

// Shared by the analyser and its workers, which may outlive it after a stop
// that did not wait for them to end.
struct LoudnessAnalyzer::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished_changed;
    std::deque<LoudnessJob> urgent;  // tracks about to play, first asked first
    std::deque<LoudnessJob> queue;
    std::unordered_set<qint64> queued;     // track ids in `urgent` and `queue`
    std::unordered_set<qint64> under_way;  // track ids being measured
    std::atomic<int> urgent_waiting{0};    // urgent.size(), read between packets
    std::atomic<int> allowed{1};           // workers that may measure now
    std::atomic<int> measuring{0};         // workers decoding now
    std::deque<LoudnessOutcome> results;
    std::atomic<bool> stop{false};
    int finished = 0;
    std::vector<std::thread> threads;
};

namespace {
using State = LoudnessAnalyzer::State;

// Takes the next job, urgent ones first; the caller holds the lock.
LoudnessJob _take(State& state)
{
    std::deque<LoudnessJob>& from = state.urgent.empty() ? state.queue : state.urgent;
    LoudnessJob job = std::move(from.front());
    from.pop_front();
    state.urgent_waiting.store(static_cast<int>(state.urgent.size()));
    state.queued.erase(job.track_id);
    state.under_way.insert(job.track_id);
    return job;
}

// Measures one job and hands its outcome to the owner; false once stopped.
bool _measure(State& state, const LoudnessJob& job, const std::function<void()>& between_packets)
{
    LoudnessOutcome outcome;
    outcome.track_id = job.track_id;
    // The stamp is read before the file: a change made while it is read
    // makes the stored stamp stale, and the track is measured again.
    outcome.stamp = read_file_stamp(job.path);
    if (outcome.stamp)
        outcome.figures = analyse_loudness(job.path, &state.stop, &outcome.error, {}, between_packets);
    else
        outcome.error = QStringLiteral("fichier introuvable");
    std::lock_guard<std::mutex> lock(state.mutex);
    state.under_way.erase(job.track_id);
    if (state.stop.load())
        return false;
    // The owner collects it at its next poll.
    state.results.push_back(std::move(outcome));
    return true;
}

void _work(const std::shared_ptr<State>& shared, int index)
{
    State& state = *shared;
    enter_idle_priority();
    // Between two packets of a file: a track about to play is measured first,
    // and a worker not allowed while something plays waits there.
    const std::function<void()> between_packets = [&state, index] {
        while (state.urgent_waiting.load(std::memory_order_relaxed) > 0 && !state.stop.load()) {
            LoudnessJob job;
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                if (state.urgent.empty() || index >= state.allowed.load())
                    break;
                job = _take(state);
            }
            if (!_measure(state, job, {}))
                return;
        }
        if (index >= state.allowed.load(std::memory_order_relaxed)) {
            std::unique_lock<std::mutex> lock(state.mutex);
            --state.measuring;
            state.wake.wait(lock, [&] { return state.stop.load() || index < state.allowed.load(); });
            ++state.measuring;
        }
    };
    for (;;) {
        LoudnessJob job;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.wake.wait(lock, [&] {
                return state.stop.load()
                       || (index < state.allowed.load() && !(state.urgent.empty() && state.queue.empty()));
            });
            if (state.stop.load())
                break;
            job = _take(state);
            ++state.measuring;
        }
        const bool go_on = _measure(state, job, between_packets);
        --state.measuring;
        if (!go_on)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        ++state.finished;
    }
    state.finished_changed.notify_all();
}

}  // namespace

LoudnessAnalyzer::LoudnessAnalyzer(int workers, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()),
      workers_(workers > 0 ? workers : std::max(1, static_cast<int>(std::thread::hardware_concurrency())))
{
    state_->allowed.store(workers_);
    for (int i = 0; i < workers_; ++i)
        state_->threads.emplace_back(_work, state_, i);
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_MS);
    connect(poll_, &QTimer::timeout, this, &LoudnessAnalyzer::_poll);
}

LoudnessAnalyzer::~LoudnessAnalyzer() { stop(); }

void LoudnessAnalyzer::enqueue(const QVector<LoudnessJob>& jobs)
{
    if (stopped_ || jobs.isEmpty())
        return;
    inbox_ += jobs;
    _poll();
}

void LoudnessAnalyzer::prioritise(const LoudnessJob& job)
{
    if (stopped_)
        return;
    const auto same = [&job](const LoudnessJob& j) { return j.track_id == job.track_id; };
    inbox_.removeIf(same);
    urgent_inbox_.removeIf(same);
    urgent_inbox_.append(job);
    _poll();
}

int LoudnessAnalyzer::measuring() const { return state_->measuring.load(); }

void LoudnessAnalyzer::set_playing(bool playing)
{
    if (stopped_)
        return;
    playing_inbox_ = playing;
    _poll();
}

void LoudnessAnalyzer::_poll()
{
    if (stopped_)
        return;
    std::unique_lock<std::mutex> lock(state_->mutex, std::defer_lock);
    // The lock is held for microseconds at a time: a few tries nearly always
    // find it free, unless its holder was put aside.
    for (int tries = 0; tries < 64 && !lock.try_lock(); ++tries)
        std::this_thread::yield();
    if (!lock.owns_lock() && !retry_soon_ && (!inbox_.isEmpty() || !urgent_inbox_.isEmpty() || playing_inbox_)) {
        retry_soon_ = true;
        QTimer::singleShot(1, this, [this] {
            retry_soon_ = false;
            _poll();
        });
    }
    if (lock.owns_lock()) {
        const bool woke = _hand_over(lock);
        _report(lock);  // unlocks
        if (woke)
            state_->wake.notify_all();
    }
    if (stopped_)
        return;
    // Polled while anything is pending, and not after.
    const bool busy = pending() > 0 || playing_inbox_.has_value();
    if (busy && !poll_->isActive())
        poll_->start();
    else if (!busy)
        poll_->stop();
}

bool LoudnessAnalyzer::_hand_over(std::unique_lock<std::mutex>&)
{
    bool woke = false;
    if (playing_inbox_) {
        state_->allowed.store(*playing_inbox_ ? 1 : workers_);
        playing_inbox_.reset();
        woke = true;
    }
    if (!inbox_.isEmpty() || !urgent_inbox_.isEmpty()) {
        if (done_ == total_)
            done_ = total_ = 0;
        const int before = total_;
        for (const LoudnessJob& job : std::as_const(urgent_inbox_)) {
            if (state_->under_way.count(job.track_id))
                continue;
            const auto same = [&job](const LoudnessJob& j) { return j.track_id == job.track_id; };
            if (state_->queued.count(job.track_id)) {
                for (std::deque<LoudnessJob>* from : {&state_->queue, &state_->urgent})
                    from->erase(std::remove_if(from->begin(), from->end(), same), from->end());
            } else {
                state_->queued.insert(job.track_id);
                ++total_;
            }
            // The last asked goes first: the track about to play is asked
            // for after the one that follows it.
            state_->urgent.push_front(job);
        }
        state_->urgent_waiting.store(static_cast<int>(state_->urgent.size()));
        for (const LoudnessJob& job : std::as_const(inbox_)) {
            if (state_->under_way.count(job.track_id) || !state_->queued.insert(job.track_id).second)
                continue;
            state_->queue.push_back(job);
            ++total_;
        }
        inbox_.clear();
        urgent_inbox_.clear();
        woke = true;
        if (total_ != before) {
            // Told once the lock is let go.
            QMetaObject::invokeMethod(this, [this] { emit progress(done_, total_); }, Qt::QueuedConnection);
        }
    }
    return woke;
}

void LoudnessAnalyzer::_report(std::unique_lock<std::mutex>& lock)
{
    std::deque<LoudnessOutcome> batch;
    batch.swap(state_->results);
    lock.unlock();
    // A receiver may stop or even delete the analyser from its slot.
    const QPointer<LoudnessAnalyzer> alive(this);
    for (LoudnessOutcome& outcome : batch) {
        if (!alive || stopped_)
            return;
        ++done_;
        emit track_analysed(outcome);
    }
    if (alive && !stopped_ && !batch.empty())
        emit progress(done_, total_);
}

bool LoudnessAnalyzer::stop()
{
    if (stopped_)
        return workers_ended_;
    stopped_ = true;
    poll_->stop();
    inbox_.clear();
    urgent_inbox_.clear();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop.store(true);
        state_->queue.clear();
        state_->urgent.clear();
        state_->urgent_waiting.store(0);
        state_->queued.clear();
        state_->results.clear();
    }
    state_->wake.notify_all();
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        finished = state_->finished_changed.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS),
                                                     [this] { return state_->finished == workers_; });
    }
    // Each worker keeps its share of the state: left to itself, it ends at
    // its next look at the stop flag without touching this object again.
    for (std::thread& thread : state_->threads) {
        if (finished)
            thread.join();
        else
            thread.detach();
    }
    workers_ended_ = finished;
    return finished;
}
