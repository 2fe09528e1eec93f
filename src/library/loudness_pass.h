#pragma once
// The loudness pass over the catalogue: it feeds the analyser with the
// tracks still to measure (all of them once started, then what scans
// change), a track about to play first, and stores what the analyser finds.
// Results are written on the owner's thread; while a scan or a background
// pass holds its transaction open they wait, so no result commits it half
// way.
#include <QHash>
#include <QObject>
#include <QVector>
#include <optional>
#include <vector>

#include "library/loudness.h"
#include "library/loudness_analyzer.h"
#include "library/replay_gain.h"

class LibraryController;
class QTimer;

// What the library knows of a track's levels now.
struct TrackLevels {
    std::optional<LoudnessFigures> figures;  // measured from the file as it is
    ReplayGainTags replay_gain;              // read when there are no figures
};

class LoudnessPass : public QObject {
    Q_OBJECT
public:
    // `library` outlives the pass.
    explicit LoudnessPass(LibraryController& library, QObject* parent = nullptr);
    ~LoudnessPass() override;

    // Measures every track not measured yet, or whose file changed since,
    // walking the catalogue a page per turn of the event loop; from then on
    // the tracks a scan changes and the tracks about to play too. Nothing
    // is measured before. Once only; nothing after stop().
    void start();
    bool started() const { return started_ && !stopped_; }
    // Tracks whose rows changed: measured again when their file did. The
    // library's tracks_changed comes here.
    void queue_tracks(const QVector<qint64>& ids);
    // A track about to play goes before the others, unless its figures are
    // current.
    void prioritise(qint64 track_id);
    // Ends the pass (the window closes): the analyser stops and nothing more
    // is stored; what a scan held back is written if it can be. A later
    // start of the program continues where this one stopped.
    void stop();

    // The figures of the file as it is now, or else its ReplayGain tags (read
    // once per version of the file). Reads the database: not for a timer tick.
    TrackLevels levels(qint64 track_id);

    // Results waiting for a scan's commit.
    qsizetype held_results() const { return static_cast<qsizetype>(held_.size()); }

    static constexpr int PAGE_TRACKS = 200;

signals:
    // Tracks measured since the queue was last empty, out of those queued;
    // not for a track measured alone because it is about to play.
    void progress(int done, int total);
    // A track's outcome (figures or failure) was stored.
    void track_measured(qint64 track_id);

private:
    LoudnessAnalyzer& _analyzer();
    void _enqueue(const QVector<LoudnessJob>& jobs);
    void _walk_page();
    void _check_listed();
    void _received(const LoudnessOutcome& outcome);
    void _write_held();
    bool _can_write() const;

    LibraryController& library_;
    LoudnessAnalyzer* analyzer_ = nullptr;  // made on first need: its worker is a thread
    bool started_ = false;
    bool stopped_ = false;
    qint64 walked_after_id_ = 0;
    bool walk_done_ = false;
    // The analyser's current batch holds only tracks about to play.
    bool quiet_ = true;
    QVector<qint64> to_check_;  // changed tracks not looked at yet
    std::vector<LoudnessOutcome> held_;
    QTimer* retry_ = nullptr;  // while a scan runs: the walk and the writes wait
    struct _CachedTags {
        FileStamp stamp;
        ReplayGainTags tags;
    };
    QHash<qint64, _CachedTags> replay_gain_;
};
