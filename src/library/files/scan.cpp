/*
 * Decides what becomes of each file a scan finds: its tags are read, then title, artist, album and
 * length are reduced to a digest, which is looked up among the digests of the stored rows.
 * LibraryScan::store tries the path first and the digest second, so a file already stored is
 * refreshed and not weighed as a duplicate. The key table grows with the scan's own insertions, so
 * results depend on the order of store calls. read_scan_tags and read_library_keys leave a running
 * scan's table alone and can work on other threads.
 */
#include "library/files/scan.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHashFunctions>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/files/file_walk.h"
#include "library/loudness/loudness.h"
#include "library/files/text_heuristics.h"
#include "library/store/path_text.h"
#include "library/store/track_store.h"

// Lower-case with the dot, the form file_suffix returns; an entry written otherwise would never
// match it.
const QSet<QString> AUDIO_EXTENSIONS = {
    QStringLiteral(".aac"), QStringLiteral(".aif"), QStringLiteral(".aiff"), QStringLiteral(".alac"),
    QStringLiteral(".flac"), QStringLiteral(".m4a"), QStringLiteral(".mp3"), QStringLiteral(".ogg"),
    QStringLiteral(".opus"), QStringLiteral(".wav"), QStringLiteral(".wma")};

const QSet<QString> VIDEO_EXTENSIONS = {
    QStringLiteral(".avi"), QStringLiteral(".m4v"), QStringLiteral(".mkv"), QStringLiteral(".mov"),
    QStringLiteral(".mp4"), QStringLiteral(".mpeg"), QStringLiteral(".mpg"), QStringLiteral(".ts"),
    QStringLiteral(".webm"), QStringLiteral(".wmv")};

QString file_suffix(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    // A leading dot only marks a hidden file, like ".mp3" on its own.
    if (dot <= 0 || dot == file_name.size() - 1)
        return QString();
    // The last dot counts: "Live.2.FLAC" gives ".flac", while "song." was turned away above.
    return file_name.mid(dot).toLower();
}

QStringList list_audio_files(const QString& folder, const std::atomic<bool>* stop)
{
    const FolderWalk walk = walk_audio_tree(folder, stop);
    QStringList files;
    files.reserve(walk.files.size());
    for (const WalkedFile& file : walk.files)
        files.append(file.path);
    return files;
}

// Covers the same four fields as operator==, which keeps equal keys at equal hashes.
size_t qHash(const DuplicateKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.title, key.artist, key.album, key.bucket);
}

qint64 duration_bucket(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // 181.9 is cut to 181 and gives 60, as 180.0 does; 179.9 gives 59. A length of 2.5 gives 0
    // just like a missing one, so ask duration_known, not the bucket, whether a length exists.
    return static_cast<qint64>(std::trunc(seconds)) / 3;
}

bool duration_known(double seconds) { return std::isfinite(seconds) && seconds > 0; }

DuplicateKey duplicate_key(const QString& title, const QString& artist, const QString& album, double duration)
{
    return {normalize_text(title), normalize_text(artist), normalize_text(album), duration_bucket(duration)};
}

TrackTags read_scan_tags(const QString& path, CoverMemo* memo)
{
    // A failed write on another thread meanwhile counts too: such a file is
    // only read once more.
    const quint64 failures = cover_write_failures();
    TrackTags tags = extract_tags(path, memo);
    // Without a length, two distinct tracks sharing their tags would look
    // like one: FFmpeg reads the headers TagLib could not.
    if (!duration_known(tags.duration))
        tags.duration = probe_duration(path);
    if (sanitize_cover_file(tags.cover_path).isEmpty())
        tags.cover_path = find_folder_cover(path);
    tags.cover_unsure = cover_write_failures() != failures;
    return tags;
}

int ScanOptions::worker_count() const
{
    if (workers > 0)
        return workers;
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

KeyDigest key_digest(const DuplicateKey& key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each text with its length first, so no two splits of one text meet.
    for (const QString* part : {&key.title, &key.artist, &key.album}) {
        // Title "ab" with artist "c" feeds 2, ab, 1, c; "a" with "bc" feeds 1, a, 2, bc. Lengths
        // count UTF-16 units, hence the doubled byte count below.
        const qint64 length = part->size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(part->utf16()), part->size() * 2));
    }
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&key.bucket), sizeof key.bucket));
    const QByteArray digest = hash.result();
    KeyDigest out;
    std::memcpy(&out.high, digest.constData(), 8);
    std::memcpy(&out.low, digest.constData() + 8, 8);
    return out;
}

LibraryKeys read_library_keys(Database& db, const std::atomic<bool>* stop)
{
    // In pages by id: each page is read, then hashed with no statement open,
    // so a reading thread never holds the file's lock for long while the
    // window's connection waits to commit.
    constexpr int PAGE = 4000;
    LibraryKeys keys;
    struct Raw {
        qint64 id;
        QString title, artist, album;
        double duration;
    };
    std::vector<Raw> page;
    qint64 after = 0;
    for (;;) {
        // A stopped read returns a partial set, so the caller has to check the flag before relying
        // on it.
        if (stop && stop->load(std::memory_order_relaxed))
            return keys;
        page.clear();
        db.for_each_row(QStringLiteral("SELECT id, title, artist, album, duration FROM music_tracks WHERE id > ? "
                                       "ORDER BY id LIMIT ?"),
                        {after, PAGE}, [&page](const DbCursor& row) {
                            page.push_back({row.integer(0), row.text_view(1).toString(), row.text_view(2).toString(),
                                            row.text_view(3).toString(), row.real(4)});
                        });
        for (const Raw& r : page)
            if (duration_known(r.duration))
                keys.insert(key_digest(duplicate_key(r.title, r.artist, r.album, r.duration)), r.id);
        // 9,000 rows arrive as 4,000, 4,000 and 1,000. An exact 8,000 takes a third, empty page,
        // which must return here because back() needs a row.
        if (page.size() < size_t(PAGE))
            return keys;
        after = page.back().id;
    }
}

bool key_would_skip(Database& db, const LibraryKeys& keys, const KeyDigest& key)
{
    bool held = false;
    // Equal keys sit side by side in a QMultiHash, so the walk ends at the first different key.
    for (auto it = keys.find(key); it != keys.end() && it.key() == key; ++it) {
        held = true;
        // 0 marks a row the scan inserted from a file it had just read; there is no id to look up.
        if (it.value() == 0)
            continue;
        const std::optional<QString> stored = read_track_path(db, it.value());
        if (stored && !path_exists(*stored))
            return false;  // that row's file, moved here
    }
    return held;
}

LibraryScan::LibraryScan(Database& db) : LibraryScan(db, read_library_keys(db)) {}

bool LibraryScan::would_skip(const KeyDigest& key) const { return key_would_skip(db_, seen_keys_, key); }

LibraryScan::LibraryScan(Database& db, LibraryKeys keys) : db_(db), seen_keys_(std::move(keys)) {}

LibraryScan::Outcome LibraryScan::store(const QString& path, const TrackTags& tags)
{
    const KeyDigest key = key_digest(duplicate_key(tags.title, tags.artist, tags.album, tags.duration));
    // Set before any return, so a skipped file leaves its own key with id 0, not the previous
    // file's row.
    last_key_ = key;
    last_id_ = 0;
    if (const std::optional<qint64> id = find_track_by_path(db_, path)) {
        // A stored file is always refreshed, whatever its key now says.
        update_scanned_track(db_, path, tags);
        changed_ids_.append(*id);
        last_id_ = *id;
        ++updated_;
        return Outcome::Updated;
    }
    if (!duration_known(tags.duration)) {
        insert_scanned_track(db_, path, tags);
        last_id_ = db_.last_insert_id();
        changed_ids_.append(last_id_);
        ++added_;
        return Outcome::Added;
    }
    if (seen_keys_.contains(key)) {
        for (auto it = seen_keys_.find(key); it != seen_keys_.end() && it.key() == key; ++it) {
            const qint64 id = it.value();
            if (id == 0)
                continue;
            const std::optional<QString> stored = read_track_path(db_, id);
            // Once a row is moved its path exists again, so of two new files matching two rows
            // whose files are gone, the first takes one row and the second the other.
            if (!stored || path_exists(*stored))
                continue;
            move_scanned_track(db_, id, path, tags);
            changed_ids_.append(id);
            last_id_ = id;
            ++updated_;
            return Outcome::Updated;
        }
        return Outcome::Skipped;
    }
    // A second new file with this key now finds it and is skipped; 0 keeps the loop above from
    // looking for a moved file.
    seen_keys_.insert(key, 0);
    insert_scanned_track(db_, path, tags);
    // Read at once: a later insert on this connection would replace it.
    last_id_ = db_.last_insert_id();
    changed_ids_.append(last_id_);
    ++added_;
    return Outcome::Added;
}
