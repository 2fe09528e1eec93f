#pragma once
// Widget-free part of the folder scan: the walk, the duplicate key and the
// update-or-insert of one file, all inside the scan's single transaction.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <thread>

#include "library/files/tags.h"

class CoverMemo;
class Database;

extern const QSet<QString> AUDIO_EXTENSIONS;
extern const QSet<QString> VIDEO_EXTENSIONS;

// Last dot-separated part of the name, dot included, lower-cased; empty
// when the name has no dot.
QString file_suffix(const QString& file_name);

// Every audio file below `folder`, as path texts. Entries of a folder come in
// name order and sub-folders are entered where they appear. Links to files
// count as files; a link to a folder is entered unless that folder (by its
// resolved path) was already entered, so link cycles end. Names that cannot
// be opened again from their decoded text are left out. Safe on any thread;
// when `stop` turns true the walk ends early with what it has found so far.
QStringList list_audio_files(const QString& folder, const std::atomic<bool>* stop = nullptr);

struct DuplicateKey {
    QString title;
    QString artist;
    QString album;
    qint64 bucket = 0;
    bool operator==(const DuplicateKey&) const = default;
};
size_t qHash(const DuplicateKey& key, size_t seed = 0) noexcept;

// A duplicate key in 16 bytes, for holding the keys of a whole library: the
// SHA-256 of its parts, cut to 128 bits. Equal keys give equal digests; two
// different keys sharing one is as likely as guessing a 128-bit number.
struct KeyDigest {
    quint64 high = 0;
    quint64 low = 0;
    bool operator==(const KeyDigest&) const = default;
};
inline size_t qHash(const KeyDigest& digest, size_t seed = 0) noexcept { return size_t(digest.low) ^ seed; }
KeyDigest key_digest(const DuplicateKey& key);

// Every stored track's duplicate key, with the rows holding it (their ids;
// 0 for a row a scan inserted). Paths are read only when a key matches, so
// a library of 100,000 tracks costs a few megabytes here.
using LibraryKeys = QMultiHash<KeyDigest, qint64>;
// Read on any thread's connection; with `stop` turned true it ends early.
LibraryKeys read_library_keys(Database& db, const std::atomic<bool>* stop = nullptr);

// Whether a file with this key, whose own path is not stored, is skipped as
// a duplicate: the key is held, and every stored row holding it still has
// its file (otherwise the file is that row's, moved or renamed).
bool key_would_skip(Database& db, const LibraryKeys& keys, const KeyDigest& key);

// 3-second buckets of whole seconds; 0 for a missing or non-positive length.
qint64 duration_bucket(double seconds);
// Whether a length was found at all. A track of unknown length is never a
// duplicate of another, nor another one of it: its key is not held.
bool duration_known(double seconds);
DuplicateKey duplicate_key(const QString& title, const QString& artist, const QString& album, double duration);

// Tags of one file with its cover settled: a usable embedded cover, else the
// folder's cover, else nothing; a length FFmpeg reads when the tag reader
// gives none. Safe to call from several threads at once;
// `memo` (optional) is the scan's memory of pictures already cleaned.
TrackTags read_scan_tags(const QString& path, CoverMemo* memo = nullptr);

// How a scan runs. One worker reads every file on the calling thread, in
// walk order, between two event pumps, as scans always did; more read on
// worker threads while the calling thread stores the results in walk order.
// Both leave the same rows, covers and rejected-covers list.
struct ScanOptions {
    int workers = 0;  // 0: one per processor, at least 2, at most 8
    // Clean each distinct embedded picture once per scan (CoverMemo).
    bool reuse_pictures = true;
    // Starts a worker thread; empty: std::thread (see ScanReader).
    std::function<std::thread(std::function<void()>)> start_thread = {};
    // Every file is read again, changed or not (a full rescan); otherwise
    // only files new or changed since they were last read.
    bool full = false;

    int worker_count() const;  // `workers` with 0 resolved

    // The scan as it always ran: every file read and cleaned in turn on the
    // calling thread.
    static ScanOptions file_by_file()
    {
        ScanOptions options;
        options.workers = 1;
        options.reuse_pictures = false;
        return options;
    }
};

// One scan's state: the duplicate keys of the whole library, then of each
// file it inserts, and the two counters. Writes stay in the connection's open
// transaction; the caller commits once at the end.
//
// A new file whose key matches a stored row whose file is gone is that row's
// file moved or renamed: the row takes the new path and tags, keeps its
// history, and counts as updated. A match whose file still exists is a
// duplicate and is skipped. A file of unknown length matches nothing.
class LibraryScan {
public:
    enum class Outcome { Added, Updated, Skipped };

    explicit LibraryScan(Database& db);  // reads every stored key
    // With the keys already read (on another thread, from the same table).
    LibraryScan(Database& db, LibraryKeys keys);
    Outcome store(const QString& path, const TrackTags& tags);
    // The last store's row (0 when skipped) and the file's key.
    qint64 last_id() const { return last_id_; }
    KeyDigest last_key() const { return last_key_; }
    bool would_skip(const KeyDigest& key) const;  // key_would_skip over this scan's keys

    int added() const { return added_; }
    int updated() const { return updated_; }
    // The rows this scan inserted, refreshed or moved, in walk order.
    const QVector<qint64>& changed_ids() const { return changed_ids_; }

private:
    Database& db_;
    LibraryKeys seen_keys_;
    qint64 last_id_ = 0;
    KeyDigest last_key_;
    int added_ = 0;
    int updated_ = 0;
    QVector<qint64> changed_ids_;
};
