/*
 * Keeps one row per measured track and finds the tracks that need measuring. Each row carries the
 * stamp the file had when it was measured, and comparing that stamp with the file's present one is
 * the only test for measuring again. Storing a result and removing orphans leave the commit to the
 * caller, so many can share a transaction, while creating the table commits at once. The search
 * walks music_tracks by rising id, each page starting after the last id the page before it read.
 */
#include "library/loudness/loudness_store.h"

#include <algorithm>
#include <vector>

#include "library/store/database.h"
#include "library/current/library_files.h"

// The figures and the error may be null because a row holds one or the other: a failure has no
// figures, a success no error.
const QString CREATE_LOUDNESS_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS track_loudness ("
    "track_id INTEGER PRIMARY KEY,"
    "file_size INTEGER NOT NULL,"
    "file_mtime_ms INTEGER NOT NULL,"
    "failed INTEGER NOT NULL DEFAULT 0,"
    "error TEXT,"
    "integrated_lufs REAL,"
    "true_peak_dbtp REAL,"
    "sound_start_ms INTEGER,"
    "sound_end_ms INTEGER,"
    "duration_ms INTEGER,"
    "measured_at TEXT DEFAULT CURRENT_TIMESTAMP,"
    "file_ctime_ns INTEGER"
    ")");

void create_loudness_table(Database& db)
{
    db.execute(CREATE_LOUDNESS_SQL);
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, even one without
    // file_ctime_ns, so that column is dealt with separately.
    add_change_time_column(db, QStringLiteral("track_loudness"));
    db.commit();
}

void store_loudness(Database& db, qint64 track_id, const FileStamp& stamp,
                    const std::optional<LoudnessFigures>& figures, const QString& error)
{
    // Without figures each of the five columns gets an invalid QVariant, bound as NULL, so a
    // failure can't be mistaken for a measured 0.
    const auto value = [&figures](auto field) { return figures ? QVariant::fromValue(field(*figures)) : QVariant(); };
    // REPLACE drops the whole old row, so a track that now fails keeps none of its earlier
    // figures. An error passed along with figures is not stored.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO track_loudness "
                              "(track_id, file_size, file_mtime_ms, file_ctime_ns, failed, error, integrated_lufs, "
                              "true_peak_dbtp, sound_start_ms, sound_end_ms, duration_ms, measured_at) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"),
               {track_id, stamp.size, stamp.mtime_ms, stamp.change_ns, figures ? 0 : 1, figures ? QVariant() : QVariant(error),
                value([](const LoudnessFigures& f) { return f.integrated_lufs; }),
                value([](const LoudnessFigures& f) { return f.true_peak_dbtp; }),
                value([](const LoudnessFigures& f) { return f.sound_start_ms; }),
                value([](const LoudnessFigures& f) { return f.sound_end_ms; }),
                value([](const LoudnessFigures& f) { return f.duration_ms; })});
}

// Gives the row as stored, without looking at the file: a caller that needs current figures has to
// check the stamp with matches(). No row gives nullopt, whereas a failed measure gives a stamp
// with no figures.
std::optional<StoredLoudness> read_loudness(Database& db, qint64 track_id)
{
    const QVector<DbRow> rows = db.query(
        QStringLiteral("SELECT file_size, file_mtime_ms, file_ctime_ns, failed, error, integrated_lufs, true_peak_dbtp, "
                       "sound_start_ms, sound_end_ms, duration_ms FROM track_loudness WHERE track_id = ?"),
        {track_id});
    if (rows.isEmpty())
        return std::nullopt;
    const DbRow& row = rows.front();
    StoredLoudness stored;
    // The change time is passed as a QVariant, not an integer, so that a NULL column stays
    // distinct from 0.
    stored.stamp = stored_file_stamp(row.integer(QStringLiteral("file_size")),
                                     row.integer(QStringLiteral("file_mtime_ms")),
                                     row.value(QStringLiteral("file_ctime_ns")));
    // A row written by hand with a missing figure counts as a failure.
    if (row.integer(QStringLiteral("failed")) == 0 && !row.value(QStringLiteral("integrated_lufs")).isNull()
        && !row.value(QStringLiteral("true_peak_dbtp")).isNull()) {
        LoudnessFigures f;
        f.integrated_lufs = row.real(QStringLiteral("integrated_lufs"));
        f.true_peak_dbtp = row.real(QStringLiteral("true_peak_dbtp"));
        f.sound_start_ms = row.integer(QStringLiteral("sound_start_ms"));
        f.sound_end_ms = row.integer(QStringLiteral("sound_end_ms"));
        f.duration_ms = row.integer(QStringLiteral("duration_ms"));
        stored.figures = f;
    } else {
        stored.error = row.text(QStringLiteral("error"));
    }
    return stored;
}

void remove_orphan_loudness(Database& db)
{
    // With music_tracks empty this deletes every row.
    db.execute(QStringLiteral("DELETE FROM track_loudness WHERE track_id NOT IN (SELECT id FROM music_tracks)"));
}

LoudnessPage find_tracks_needing_loudness(Database& db, qint64 after_id, int max_tracks,
                                          const FileStampReader& stamp_of)
{
    struct Listed {
        qint64 id;
        QString path;
        std::optional<FileStamp> stored;
    };
    // The page is read first and the files are looked at after: a slow disk
    // never keeps the statement, and the lock it holds, open.
    std::vector<Listed> listed;
    // At least one track is asked for: a limit of 0 would list nothing, and 0 < 0 below would
    // never set done, so a caller looping until then would not end.
    const int limit = std::max(max_tracks, 1);
    listed.reserve(static_cast<size_t>(limit));
    db.for_each_row(
        QStringLiteral("SELECT t.id, t.path, l.track_id IS NOT NULL, l.file_size, l.file_mtime_ms, l.file_ctime_ns "
                       "FROM music_tracks t LEFT JOIN track_loudness l ON l.track_id = t.id "
                       "WHERE t.id > ? ORDER BY t.id LIMIT ?"),
        {after_id, limit}, [&](const DbCursor& row) {
            Listed item{row.integer(0), row.text(1), std::nullopt};
            // Column 2 tells whether the left join found a loudness row. Without one, `stored`
            // stays empty and the track is due whatever its file's stamp.
            if (row.integer(2) != 0)
                item.stored = stored_file_stamp(row.integer(3), row.integer(4),
                                                row.is_null(5) ? QVariant() : QVariant(row.integer(5)));
            listed.push_back(std::move(item));
        });
    LoudnessPage page;
    // Taken from the last track listed, not the last job: a page where every file is unchanged
    // gives no jobs but still moves on.
    page.next_after_id = listed.empty() ? after_id : listed.back().id;
    // Only a short page proves the end. With 400 tracks and a limit of 200, two full pages come
    // back not done, then an empty third one is done.
    page.done = static_cast<int>(listed.size()) < limit;
    for (const Listed& item : listed) {
        const std::optional<FileStamp> now = stamp_of(item.path);
        // Whether the stored row was a failure plays no part: with an equal stamp it is skipped
        // like a success.
        if (!now || (item.stored && *now == *item.stored))
            continue;
        page.jobs.append({item.id, item.path});
    }
    return page;
}
