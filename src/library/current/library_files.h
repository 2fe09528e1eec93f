#pragma once
// The tables that keep the library current, beside music_tracks (which keeps
// its columns for every other reader of the file):
//   library_folders  the folders the user scanned, watched and passed over again;
//   track_files      per stored track, the size and time of its file when its
//                    tags were last read: an unchanged file is not read again;
//   skipped_files    the same for files left out as duplicates, with their key;
//   track_missing    the tracks whose file was gone at the last pass;
//   folder_pictures  per folder, a signature of its pictures (its tracks' cover).
// Writes stay in the open transaction for the caller to commit.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <optional>

#include "library/loudness/loudness.h"  // FileStamp
#include "library/store/path_text.h"  // paths_below, is_below_or_at
#include "library/files/scan.h"      // KeyDigest

class Database;
class DbCursor;

extern const QString CREATE_LIBRARY_FOLDERS_SQL;
extern const QString CREATE_TRACK_FILES_SQL;
extern const QString CREATE_SKIPPED_FILES_SQL;
extern const QString CREATE_TRACK_MISSING_SQL;
extern const QString CREATE_FOLDER_PICTURES_SQL;

// Creates the five tables when missing, then commits.
void create_library_tables(Database& db);
// Gives an older table of stamps its change-time column, left NULL.
void add_change_time_column(Database& db, const QString& table);
// A stamp as stored; a NULL change time is FileStamp::UNKNOWN_CHANGE.
FileStamp stored_file_stamp(qint64 size, qint64 mtime_ms, const QVariant& ctime_ns);

// ---- remembered folders
QStringList read_library_folders(Database& db);  // sorted
// Remembers `folder` unless a remembered folder holds it, and forgets the
// remembered folders inside it (it covers them). True when the list changed.
bool remember_library_folder(Database& db, const QString& folder);
void forget_library_folder(Database& db, const QString& folder);

// ---- what a pass compares against
struct StoredTrackFile {
    qint64 id = 0;
    QString path;
    std::optional<FileStamp> stamp;  // none: never read by a pass
    bool missing = false;
};
// The stored tracks whose path lies below `folder`, in path order, read in
// pages (no statement stays open between two pages); false when `stop` ended it.
bool for_each_track_below(Database& db, const QString& folder, const std::function<void(const StoredTrackFile&)>& visit,
                          const std::atomic<bool>* stop = nullptr);

struct SkippedFile {
    QString path;
    FileStamp stamp;
    KeyDigest key;
};
QVector<SkippedFile> read_skipped_below(Database& db, const QString& folder);
// Every file left out as a duplicate, in path order.
QVector<SkippedFile> read_skipped_files(Database& db);
// Folder and picture signature, for `folder` itself and the folders below it.
QVector<QPair<QString, quint64>> read_folder_pictures(Database& db, const QString& folder);

QSet<qint64> read_missing_tracks(Database& db);
std::optional<FileStamp> read_track_file(Database& db, qint64 track_id);

// ---- a pass's writes
void store_track_file(Database& db, qint64 track_id, const FileStamp& stamp);
void forget_track_file(Database& db, qint64 track_id);
void store_skipped_file(Database& db, const QString& path, const FileStamp& stamp, const KeyDigest& key);
void forget_skipped_file(Database& db, const QString& path);
void set_track_missing(Database& db, qint64 track_id, bool missing);
// A signature of 0 (no picture) forgets the folder.
void store_folder_pictures(Database& db, const QString& folder, quint64 signature);
void forget_folder_pictures(Database& db, const QString& folder);

// ---- a folder taken out of the library with its tracks
QVector<qint64> tracks_below(Database& db, const QString& folder);
// Deletes the tracks below `folder` and everything kept beside them
// (numbers, stamps, missing marks, loudness).
void remove_tracks_below(Database& db, const QString& folder);
// Forgets the folder's duplicates and pictures.
void forget_files_below(Database& db, const QString& folder);
