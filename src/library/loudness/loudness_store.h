#pragma once
// The track_loudness table: one row per measured track of music_tracks (same
// id), with the file's size and modification time when it was measured, its
// figures, or the reason it could not be measured. music_tracks itself is
// never touched. A row whose stamp no longer matches the file is stale: the
// track is measured again. A failed row is not retried until its file changes.
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

#include "library/loudness/loudness.h"

class Database;

extern const QString CREATE_LOUDNESS_SQL;

// Creates the table when missing, then commits.
void create_loudness_table(Database& db);

// Replaces the track's row: its figures, or with no figures a failure and its
// reason. The row stays in the open transaction for the caller to commit.
void store_loudness(Database& db, qint64 track_id, const FileStamp& stamp,
                    const std::optional<LoudnessFigures>& figures, const QString& error = {});

struct StoredLoudness {
    FileStamp stamp;
    std::optional<LoudnessFigures> figures;  // none: the file failed
    QString error;

    // True when the row was made from the file as it is now.
    bool matches(const std::optional<FileStamp>& now) const { return now && *now == stamp; }
    bool operator==(const StoredLoudness&) const = default;
};

std::optional<StoredLoudness> read_loudness(Database& db, qint64 track_id);

// Rows of tracks that no longer exist in music_tracks go; the caller commits.
void remove_orphan_loudness(Database& db);

struct LoudnessJob {
    qint64 track_id = 0;
    QString path;

    bool operator==(const LoudnessJob&) const = default;
};

// How a file's stamp is read: the real file by default; a caller that already
// knows the stamps (or a test) passes its own. nullopt: the file is missing.
using FileStampReader = std::function<std::optional<FileStamp>(const QString& path)>;

struct LoudnessPage {
    QVector<LoudnessJob> jobs;  // in id order
    qint64 next_after_id = 0;   // where the next page starts
    bool done = false;          // no track after this page
};

// One page of the tracks to measure: among at most `max_tracks` tracks of
// music_tracks with an id above `after_id`, those with no row, or whose file's
// stamp differs from their row's. Missing files are left out (nothing to
// measure). Each call holds and stats at most `max_tracks` tracks, so a
// library of any size is walked in slices between which the caller's thread
// does other work:
//
//     LoudnessPage page;
//     do {
//         page = find_tracks_needing_loudness(db, page.next_after_id, 500);
//         analyzer.enqueue(page.jobs);
//     } while (!page.done);
LoudnessPage find_tracks_needing_loudness(Database& db, qint64 after_id, int max_tracks,
                                          const FileStampReader& stamp_of = read_file_stamp);
