#pragma once
// Measures tracks one after the other on one worker thread at idle priority,
// so the window and the music never wait for it. The worker only decodes:
// each result comes back as a signal on the thread that owns the analyser
// (the window's), where the receiver writes it to track_loudness.
#include <QObject>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

#include "library/loudness.h"
#include "library/loudness_store.h"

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
    explicit LoudnessAnalyzer(QObject* parent = nullptr);
    // As stop().
    ~LoudnessAnalyzer() override;

    // Adds the jobs at the back of the queue; a track already queued or under
    // way is not added twice. Nothing after stop().
    void enqueue(const QVector<LoudnessJob>& jobs);
    // A track about to play: first in the queue (moved there if queued),
    // unless it is the one under way.
    void prioritise(const LoudnessJob& job);
    // Drops the queue and ends the worker: the track under way stops at its
    // next packet and is not reported. Waits for the worker at most
    // STOP_WAIT_MS; a worker held up longer (a stalled disk) is left to end
    // by itself and reports nothing more. True when the worker has ended.
    // Later calls only say so again.
    bool stop();

    // Tracks queued and not yet reported, the one under way included.
    int pending() const { return total_ - done_; }

    static constexpr int STOP_WAIT_MS = 2000;

    // Shared with the worker thread.
    struct State;

signals:
    // One per measured track, in the order they were measured; none after
    // stop(). The receiver stores an outcome that has a stamp with
    // store_loudness(db, id, *stamp, figures, error) and commits.
    void track_analysed(const LoudnessOutcome& outcome);
    // Tracks reported since the queue was last empty, out of those queued
    // meanwhile; done == total: the queue ran dry.
    void progress(int done, int total);

private:
    // Posted by the worker when results wait; reports them in order.
    Q_INVOKABLE void _report_results();

    std::shared_ptr<State> state_;
    // Counted on the owner's thread only.
    int done_ = 0;
    int total_ = 0;
    bool stopped_ = false;
    bool worker_ended_ = false;
};
