#pragma once
// The loudness pass over the catalogue: it feeds the analyser with the
// tracks still to measure (all of them once started, then what scans
// change), a track about to play first, and stores what the analyser finds.
//
// The window's thread only hands work over. The walk over the catalogue,
// the checks of changed tracks and the writes run in order on one thread of
// the pass, with a connection of its own; results are gathered and written
// in one transaction at most every FLUSH_MS (or BATCH_RESULTS results).
// While a scan or a background pass holds its transaction open, or the
// catalogue is rebuilt, results wait, so none commits it half way.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

#include "library/loudness/loudness.h"
#include "library/loudness/loudness_analyzer.h"
#include "library/loudness/replay_gain.h"

class Database;
class LibraryController;
class QTimer;

// What the library knows of a track's levels now.
struct TrackLevels {
    std::optional<LoudnessFigures> figures;  // measured from the file as it was last seen
    ReplayGainTags replay_gain;              // read when there are no figures
};

// Every write the loudness pass makes, in one transaction that it commits:
// the rows of orphaned tracks go first when asked, then one row per outcome
// that has a stamp. Throws DbError; nothing is kept then.
void write_loudness_batch(Database& db, const std::vector<LoudnessOutcome>& outcomes, bool remove_orphans);

class LoudnessPass : public QObject {
    Q_OBJECT
public:
    // `library` outlives the pass. `workers`: files measured at once while
    // nothing plays (0: one per core).
    explicit LoudnessPass(LibraryController& library, int workers = 0, QObject* parent = nullptr);
    ~LoudnessPass() override;

    // Measures every track not measured yet, or whose file changed since;
    // from then on the tracks a scan changes and the tracks about to play
    // too. Nothing is measured before. Once only; nothing after stop().
    void start();
    bool started() const { return started_ && !stopped_; }
    // Tracks whose rows changed: measured again when their file did. The
    // library's tracks_changed comes here. Their figures are not given
    // until then.
    void queue_tracks(const QVector<qint64>& ids);
    // A track about to play goes before the others, unless its figures are
    // current; a long file under way waits for it.
    void prioritise(qint64 track_id);
    // While something plays, one file is measured at a time.
    void set_playing(bool playing);
    // Ends the pass (the window closes): the analyser stops and nothing more
    // is stored; what was gathered is written if it can be. A later start of
    // the program continues where this one stopped.
    void stop();

    // The stored figures, or else the file's ReplayGain tags once read (off
    // this thread: track_measured tells when they are there). Neither reads
    // the file here, nor stats it.
    TrackLevels levels(qint64 track_id);

    // Results gathered and not yet committed.
    qsizetype held_results() const { return static_cast<qsizetype>(held_.size() + writing_); }
    // Tracks measured and stored since the pass began its current round.
    int stored_count() const { return round_done_; }

    static constexpr int PAGE_TRACKS = 200;
    static constexpr int FLUSH_MS = 2000;
    static constexpr int BATCH_RESULTS = 300;

    // Shared with the pass's thread.
    struct Worker;

signals:
    // Tracks done (stored, or gone meanwhile) since the pass last had
    // nothing to do, out of those it found to measure; done == total once
    // every one of them is stored. Not for a track measured alone because
    // it is about to play.
    void progress(int done, int total);
    // A track's levels changed: its outcome was stored, or its ReplayGain
    // tags were read.
    void track_measured(qint64 track_id);
    // Measures could not be written (a full disk, a lock): said once until
    // a write succeeds again. They are kept and written later.
    void write_failed(const QString& reason);

private:
    // Posted by the pass's thread when answers wait; runs them in order.
    Q_INVOKABLE void _take_answers();
    LoudnessAnalyzer& _analyzer();
    void _walk_more();
    void _walked(const QVector<LoudnessJob>& jobs, qint64 next_after_id, bool done, const QString& error);
    void _check_listed();
    void _checked(const QVector<LoudnessJob>& jobs);
    void _count_jobs(const QVector<LoudnessJob>& jobs);
    void _received(const LoudnessOutcome& outcome);
    void _flush();
    void _written(const QString& error);
    void _report_progress(bool now);
    bool _round_over() const;
    Worker& _worker();

    LibraryController& library_;
    int workers_ = 0;
    LoudnessAnalyzer* analyzer_ = nullptr;  // made on first need: its workers are threads
    std::shared_ptr<Worker> worker_;        // made on first need too
    bool started_ = false;
    bool stopped_ = false;
    bool playing_ = false;
    qint64 walked_after_id_ = 0;
    bool walk_done_ = false;
    bool walking_ = false;   // a page is being walked
    bool checking_ = false;  // changed tracks are being looked at
    bool orphans_removed_ = false;
    QVector<qint64> to_check_;  // changed tracks not looked at yet
    QSet<qint64> counted_;      // tracks of this round not yet done
    int round_done_ = 0;
    int round_total_ = 0;
    std::vector<LoudnessOutcome> held_;
    qsizetype writing_ = 0;      // results handed to the thread, not yet committed
    bool write_failing_ = false;  // told once, until a write succeeds
    QTimer* flush_ = nullptr;     // the gathered results are written at the latest then
    QTimer* progress_timer_ = nullptr;
    QElapsedTimer progress_clock_;  // since progress was last told
    QSet<qint64> asked_;            // tracks about to play, under way
    QSet<qint64> stale_;  // changed since their stored figures
    QHash<qint64, ReplayGainTags> replay_gain_;
    QSet<qint64> reading_tags_;
};
