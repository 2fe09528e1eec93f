#pragma once
// The playlists' tables, beside music_tracks (which keeps its columns for
// every other reader of the file):
//   playlists         one row per playlist: its name, saved or smart, the
//                     smart rule's text, its times;
//   playlist_entries  a saved playlist's tracks by position; each keeps the
//                     path and tags its track had, so an entry whose track is
//                     unknown or gone is kept and a later scan can find it;
//   playlist_marks    what was done once per catalogue (the ready-made
//                     smart playlists were created).
// Writes stay in the open transaction for the writer to commit.
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

class Database;

struct PlaylistInfo {
    qint64 id = 0;
    QString name;
    bool smart = false;
    QString rule;  // smart: the rule's text (smart_rules.h)
    QString created_at;
    QString updated_at;
    bool operator==(const PlaylistInfo&) const = default;
};

struct PlaylistEntry {
    qint64 track_id = 0;  // 0: no catalogue track
    QString path;
    QString title;
    QString artist;
    double duration = 0.0;
    bool operator==(const PlaylistEntry&) const = default;
};

void create_playlist_tables(Database& db);  // when missing; left uncommitted
// By name, as the side bar lists them (then id).
QVector<PlaylistInfo> read_playlists(Database& db);
// Every saved playlist's entries, in order.
QHash<qint64, QVector<PlaylistEntry>> read_playlist_entries(Database& db);
// The rows of these tracks as entries (id, path, tags); unknown ids are left out.
QHash<qint64, PlaylistEntry> read_entry_tracks(Database& db, const QVector<qint64>& track_ids);
// The stored tracks at these path texts: path → id.
QHash<QString, qint64> find_tracks_by_paths(Database& db, const QStringList& paths);

// Inserts or replaces the playlist's own row.
void write_playlist(Database& db, const PlaylistInfo& playlist);
// The playlist and its entries.
void delete_playlist(Database& db, qint64 id);
// Replaces the playlist's entries with these, in this order.
void write_playlist_entries(Database& db, qint64 id, const QVector<PlaylistEntry>& entries);

// The id a new playlist takes: past every one ever made.
qint64 next_playlist_id(Database& db);

bool has_playlist_mark(Database& db, const QString& mark);
void set_playlist_mark(Database& db, const QString& mark);
