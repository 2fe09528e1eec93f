#pragma once
// One pass over part of the library, in two halves. The plan, on any thread
// with that thread's own connection: walk the folders, compare each audio
// file's size and time with those kept when it was last read, and say which
// files must be read again, which tracks lost their file and which found it
// again. The writer, on the connection's own thread: store the files in walk
// order through LibraryScan (the same rules as any scan: the duplicate key,
// first in walk order wins, a moved file keeps its row), keep their stamps,
// and mark the missing tracks, all in the connection's open transaction.
//
// An unchanged file is not read: a full scan would only write back what its
// row holds. Files left out as duplicates keep their key, so they are not read
// again either while their twin still has its file. A folder whose pictures
// changed has every track read again (the folder's picture is their cover).
// A folder missing or empty as a whole (an unmounted drive) is left alone.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "library/loudness/loudness.h"  // FileStamp
#include "library/files/scan.h"

class CoverMemo;
class Database;
class ScanReader;

// Where a pass looks: a folder and everything below it, or its own files only.
struct PassScope {
    QString folder;  // path text
    bool recursive = true;
    bool operator==(const PassScope&) const = default;
};

// A pass over one library folder: all of it, or only some folders below it.
struct PassRequest {
    QString root;               // path text
    QVector<PassScope> scopes;  // empty: the whole root
};

enum class FileAction {
    Keep,  // stored and unchanged: nothing to write
    Skip,  // a duplicate left out before, unchanged, its twin still there
    Read,  // new or changed: read and stored
};

struct PlannedFile {
    QString path;
    FileStamp stamp;  // taken before the file is read: a change meanwhile shows at the next pass
    FileAction action = FileAction::Read;
    bool had_skip_entry = false;
};

struct PassPlan {
    QVector<PlannedFile> files;  // walk order, one root after the other
    qsizetype reads = 0;
    qsizetype found_files = 0;          // audio files the walks found
    QVector<qint64> gone;                // tracks in the scope whose file went away
    QVector<qint64> back;                // tracks marked missing whose file is here again, unchanged
    QVector<QPair<QString, quint64>> pictures;  // folder signatures to keep (0: forget the folder)
    QStringList forgotten_skips;         // duplicates whose file went away
    LibraryKeys keys;                    // every stored key, read when some file is
    QStringList absent_roots;            // missing or empty: nothing of theirs is touched
    bool stopped = false;

    bool changes_anything() const
    {
        return reads > 0 || !gone.isEmpty() || !back.isEmpty() || !pictures.isEmpty() || !forgotten_skips.isEmpty();
    }
};

// `read_all`: every file is read again, whatever its stamp (a full rescan).
// With `stop` turned true the plan ends early, marked stopped.
PassPlan plan_pass(Database& db, const QVector<PassRequest>& requests, bool read_all,
                   const std::atomic<bool>* stop = nullptr);

// The second half, on the connection's thread.
class PassWriter {
public:
    // Starts reading the files to read on `workers` threads (1: each file is
    // read on this thread when its turn comes). `missing` is the set of
    // tracks marked missing when the pass began.
    PassWriter(Database& db, PassPlan plan, const QSet<qint64>& missing, const ScanOptions& options);
    ~PassWriter();
    PassWriter(const PassWriter&) = delete;
    PassWriter& operator=(const PassWriter&) = delete;

    enum class Step {
        Done,     // every file stored, the marks written
        More,     // the deadline came first
        Waiting,  // the next file's tags are not read yet
        Closed,   // the connection went away
    };
    // Stores files until `deadline`, until `read_limit` files have been read
    // in all, or until the next file's tags are not ready; never waits for
    // them. Throws on a database error.
    Step store_some(std::chrono::steady_clock::time_point deadline, qsizetype read_limit = -1);
    // The same to the end, as the window's scan runs: `progress` before each
    // file read (from 1), `pump` once at the start and whenever 10 ms have
    // passed (after every file when files are read on this thread). Closed
    // when the connection went away meanwhile.
    Step store_all(const std::function<void(qsizetype index, qsizetype total, const QString& path)>& progress,
                   const std::function<void()>& pump);

    qsizetype total() const { return plan_.files.size(); }
    qsizetype stored() const { return next_; }
    qsizetype reads_done() const { return reads_done_; }
    qsizetype reads() const { return plan_.reads; }

    // What the pass did, once Done.
    int added() const;
    int refreshed() const;  // read again and stored, moved files included
    int kept() const { return kept_; }  // stored and unchanged
    // Left out as duplicates of a stored track: found so now, or before and
    // unchanged since.
    int duplicates() const { return duplicates_; }
    const QVector<qint64>& changed_ids() const;  // rows written, in walk order
    const QVector<qint64>& marked_missing() const { return marked_missing_; }
    const QVector<qint64>& found_again() const { return found_again_; }

private:
    void _store(const PlannedFile& file, const TrackTags& tags);
    void _finish();

    Database& db_;
    PassPlan plan_;
    QSet<qint64> missing_;
    std::unique_ptr<CoverMemo> memo_;
    std::unique_ptr<ScanReader> reader_;
    std::unique_ptr<LibraryScan> scan_;
    qsizetype next_ = 0;
    qsizetype reads_done_ = 0;
    int kept_ = 0;
    int duplicates_ = 0;
    bool finished_ = false;
    QSet<qint64> stored_ids_;
    QVector<qint64> marked_missing_;
    QVector<qint64> found_again_;
};
