#pragma once
// Measures tracks on worker threads at idle priority, so the window and the
// music never wait for them: every core while nothing plays, one while
// something does. The workers only decode: each result comes back as a
// signal on the thread that owns the analyser (the window's).
#include <QObject>
#include <QString>
#include <QVector>

class QTimer;
#include <memory>
#include <mutex>
#include <optional>

#include "library/loudness/loudness.h"
#include "library/loudness/loudness_store.h"

// One measured track, as the worker found it.
struct LoudnessOutcome {
    qint64 track_id = 0;
    // The file as it was just before it was read; none when it was missing
    // (nothing to store: the track is listed again once the file is back).
    std::optional<FileStamp> stamp;
    std::optional<LoudnessFigures> figures;  // none: failed, see error
    QString error;
};

class LoudnessAnalyzer : public QObject {
    Q_OBJECT
public:
    // `workers`: threads that measure at once while nothing plays (0: one per
    // core).
    explicit LoudnessAnalyzer(int workers = 1, QObject* parent = nullptr);
    // As stop().
    ~LoudnessAnalyzer() override;

    // Adds the jobs at the back of the queue; a track already queued or under
    // way is not added twice. Nothing after stop().
    void enqueue(const QVector<LoudnessJob>& jobs);
    // A track about to play: it goes before every queued one (moved there if
    // queued), unless it is under way. When no worker is free, one sets the
    // file it measures aside at its next packet, measures this one, then goes
    // on where it was: a long file never keeps the playing track waiting.
    void prioritise(const LoudnessJob& job);
    // While something plays, one worker measures and the others wait at their
    // next packet; afterwards they all go on.
    void set_playing(bool playing);
    // Drops the queue and ends the workers: the tracks under way stop at
    // their next packet and are not reported. Waits for the workers at most
    // STOP_WAIT_MS; a worker held up longer (a stalled disk) is left to end
    // by itself and reports nothing more. True when every worker has ended.
    // Later calls only say so again.
    bool stop();

    int workers() const { return workers_; }
    // Files being decoded right now (not those set aside while something plays).
    int measuring() const;
    // Tracks queued and not yet reported, those under way included.
    int pending() const { return total_ - done_ + static_cast<int>(inbox_.size() + urgent_inbox_.size()); }

    static constexpr int STOP_WAIT_MS = 2000;
    // How often the owner's thread looks for results while work is pending.
    static constexpr int POLL_MS = 40;

    // Shared with the worker threads.
    struct State;

signals:
    // One per measured track, in the order they were measured, at most
    // POLL_MS after; none after stop(). The receiver stores an outcome that
    // has a stamp.
    void track_analysed(const LoudnessOutcome& outcome);
    // Tracks reported since the queue was last empty, out of those queued
    // meanwhile; done == total: the queue ran dry.
    void progress(int done, int total);

private:
    // The owner's thread never waits for the workers' lock: a worker at idle
    // priority holding it may not run again for as long as other programs
    // keep every core busy. It takes the lock only when free, and otherwise
    // tries again at the next poll; workers never post to it either.
    void _poll();
    bool _hand_over(std::unique_lock<std::mutex>& lock);
    void _report(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<State> state_;
    int workers_ = 1;
    QTimer* poll_ = nullptr;
    // Waiting on the owner's thread to be handed to the workers.
    QVector<LoudnessJob> inbox_;
    QVector<LoudnessJob> urgent_inbox_;
    std::optional<bool> playing_inbox_;
    bool retry_soon_ = false;
    // Counted on the owner's thread only.
    int done_ = 0;
    int total_ = 0;
    bool stopped_ = false;
    bool workers_ended_ = false;
};
