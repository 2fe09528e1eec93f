/*
 * Finds the audio files under a folder, reads their tags and files them in the database as added,
 * updated or skipped. The path runs from list_audio_files through read_scan_tags to
 * LibraryScan::store, one call per file. A LibraryScan first loads the duplicate keys of the
 * stored tracks, and store() then adds the keys of the rows it inserts, so copies are recognised
 * both against the library and within the scan itself. Nothing here commits: that is left to the
 * caller.
 */
#include "library/scan.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/covers.h"
#include "library/database.h"
#include "library/text_heuristics.h"
#include "library/track_store.h"

const QSet<QString> AUDIO_EXTENSIONS = {
    QStringLiteral(".aac"), QStringLiteral(".aif"), QStringLiteral(".aiff"), QStringLiteral(".alac"),
    QStringLiteral(".flac"), QStringLiteral(".m4a"), QStringLiteral(".mp3"), QStringLiteral(".ogg"),
    QStringLiteral(".opus"), QStringLiteral(".wav"), QStringLiteral(".wma")};

const QSet<QString> VIDEO_EXTENSIONS = {
    QStringLiteral(".avi"), QStringLiteral(".m4v"), QStringLiteral(".mkv"), QStringLiteral(".mov"),
    QStringLiteral(".mp4"), QStringLiteral(".mpeg"), QStringLiteral(".mpg"), QStringLiteral(".ts"),
    QStringLiteral(".webm"), QStringLiteral(".wmv")};

// Keeps the dot and lowers the case, as the two extension sets are written: "Song.FLAC" gives
// ".flac", "name." gives an empty text.
QString file_suffix(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    // A leading dot only marks a hidden file, like ".mp3" on its own.
    if (dot <= 0 || dot == file_name.size() - 1)
        return QString();
    return file_name.mid(dot).toLower();
}

namespace {
void _walk(const QString& dir_path, QSet<QString>& entered, QStringList& files, const std::atomic<bool>* stop)
{
    if (stop && stop->load(std::memory_order_relaxed))
        return;
    const QFileInfoList entries =
        QDir(dir_path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString full = dir_path.endsWith(QLatin1Char('/')) ? dir_path + name : dir_path + QLatin1Char('/') + name;
        // A name that is not valid UTF-8 decodes with replacement characters
        // and can no longer be opened from its text; storing it would give a
        // row that points nowhere.
        if (name.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(full))
            continue;
        if (entry.isDir()) {
            // The canonical path sees through links, so a link back to a folder already entered
            // ends there instead of looping. It is empty when the target does not exist.
            const QString resolved = entry.canonicalFilePath();
            if (resolved.isEmpty() || entered.contains(resolved))
                continue;
            entered.insert(resolved);
            _walk(full, entered, files, stop);
        } else if (entry.isFile()) {
            const QString suffix = file_suffix(name);
            if (VIDEO_EXTENSIONS.contains(suffix))
                continue;
            if (AUDIO_EXTENSIONS.contains(suffix))
                files.append(QDir::toNativeSeparators(full));
        }
    }
}
}  // namespace

QStringList list_audio_files(const QString& folder, const std::atomic<bool>* stop)
{
    QStringList files;
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo root_info(root);
    if (!root_info.isDir())
        return files;
    // The root counts as entered from the start, or a link to it from below would list its files
    // twice.
    QSet<QString> entered{root_info.canonicalFilePath()};
    _walk(root, entered, files, stop);
    return files;
}

size_t qHash(const DuplicateKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.title, key.artist, key.album, key.bucket);
}

qint64 duration_bucket(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Steps of three whole seconds: 180.0 to 182.9 give 60, 183.0 gives 61. Unknown lengths share
    // bucket 0 with those under three seconds.
    return static_cast<qint64>(std::trunc(seconds)) / 3;
}

DuplicateKey duplicate_key(const QString& title, const QString& artist, const QString& album, double duration)
{
    return {normalize_text(title), normalize_text(artist), normalize_text(album), duration_bucket(duration)};
}

TrackTags read_scan_tags(const QString& path, CoverMemo* memo)
{
    TrackTags tags = extract_tags(path, memo);
    // The folder's picture is looked for only when the tags' cover does not pass
    // sanitize_cover_file.
    if (sanitize_cover_file(tags.cover_path).isEmpty())
        tags.cover_path = find_folder_cover(path);
    return tags;
}

int ScanOptions::worker_count() const
{
    if (workers > 0)
        return workers;
    // Without a set number: 1 core gives 2 workers, 16 give 8.
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

// Keeps the first 16 of the SHA-256's 32 bytes, so the scan holds a small fixed-size entry per
// track rather than three texts. Numbers and texts are hashed as they lie in memory.
KeyDigest key_digest(const DuplicateKey& key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each text with its length first, so no two splits of one text meet.
    for (const QString* part : {&key.title, &key.artist, &key.album}) {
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

LibraryScan::LibraryScan(Database& db) : db_(db)
{
    for_each_track_key(db_, [this](qint64 id, QStringView title, QStringView artist, QStringView album,
                                   double duration) {
        seen_keys_.insert(key_digest(duplicate_key(title.toString(), artist.toString(), album.toString(), duration)),
                          id);
    });
}

// The path is tried before the key: a file already stored must refresh its own row even when its
// tags now equal another track's.
LibraryScan::Outcome LibraryScan::store(const QString& path, const TrackTags& tags)
{
    const KeyDigest key = key_digest(duplicate_key(tags.title, tags.artist, tags.album, tags.duration));
    if (const std::optional<qint64> id = find_track_by_path(db_, path)) {
        // A stored file is always refreshed, whatever its key now says.
        update_scanned_track(db_, path, tags);
        changed_ids_.append(*id);
        ++updated_;
        return Outcome::Updated;
    }
    if (seen_keys_.contains(key)) {
        for (auto it = seen_keys_.find(key); it != seen_keys_.end() && it.key() == key; ++it) {
            const qint64 id = it.value();
            // Id 0 marks a row this scan inserted, whose file was just read, so it is no candidate
            // for a move.
            if (id == 0)
                continue;
            // The path is read afresh, so a row moved earlier in this scan shows its new file and
            // is not moved again. Only a row whose file is gone takes the new path.
            const std::optional<QString> stored = read_track_path(db_, id);
            if (!stored || QFileInfo::exists(*stored))
                continue;
            move_scanned_track(db_, id, path, tags);
            changed_ids_.append(id);
            ++updated_;
            return Outcome::Updated;
        }
        return Outcome::Skipped;
    }
    // Entered before the next file comes, so a second copy in the same scan is skipped.
    seen_keys_.insert(key, 0);
    insert_scanned_track(db_, path, tags);
    changed_ids_.append(db_.last_insert_id());
    ++added_;
    return Outcome::Added;
}
