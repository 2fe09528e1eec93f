/*
 * Stores playlists in three SQLite tables and reads them back, each function running its SQL
 * straight on the Database it is given. A playlist's own row and its entries are written and
 * deleted by separate statements, with no foreign key between the tables, so the code here keeps
 * them in step. Lookups in music_tracks take lists of any length and are split into slices of
 * bound values. create_playlist_tables must have run before the playlist functions are used.
 */
#include "library/playlists/playlist_store.h"

#include <QStringList>
#include <algorithm>

#include "library/store/database.h"

namespace {
// Under SQLite's limit on bound values.
constexpr qsizetype SLICE = 500;

// Calls `run` once per slice with the "?,?,?" text and the values to bind to it, in the same
// number. With 1200 values it runs three times, for 500, 500 and 200. An empty list never calls
// it, so no "IN ()" is built.
template <typename T, typename F>
void _in_slices(const QVector<T>& values, F run)
{
    for (qsizetype at = 0; at < values.size(); at += SLICE) {
        const qsizetype n = std::min(SLICE, values.size() - at);
        QVariantList params;
        params.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            params.append(values.at(at + i));
        run(QStringList(n, QStringLiteral("?")).join(QLatin1Char(',')), params);
    }
}
}  // namespace

void create_playlist_tables(Database& db)
{
    // AUTOINCREMENT makes SQLite keep the highest id ever used in sqlite_sequence, which
    // next_playlist_id reads. Without it that table might not exist and the id of a deleted
    // playlist could come back.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS playlists ("
                              "id INTEGER PRIMARY KEY AUTOINCREMENT,"
                              "name TEXT NOT NULL,"
                              "kind TEXT NOT NULL DEFAULT 'saved',"
                              "rule TEXT,"
                              "created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
                              "updated_at TEXT DEFAULT CURRENT_TIMESTAMP)"));
    // The key allows one entry per position in a playlist and matches the order
    // read_playlist_entries sorts by. track_id may be NULL, for an entry with no catalogue track.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS playlist_entries ("
                              "playlist_id INTEGER NOT NULL,"
                              "position INTEGER NOT NULL,"
                              "track_id INTEGER,"
                              "path TEXT,"
                              "title TEXT,"
                              "artist TEXT,"
                              "duration REAL,"
                              "PRIMARY KEY (playlist_id, position))"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS playlist_marks (mark TEXT PRIMARY KEY)"));
}

QVector<PlaylistInfo> read_playlists(Database& db)
{
    QVector<PlaylistInfo> out;
    for (const DbRow& row : db.query(QStringLiteral("SELECT * FROM playlists ORDER BY name, id"))) {
        PlaylistInfo p;
        p.id = row.integer(QStringLiteral("id"));
        p.name = row.text(QStringLiteral("name"));
        // Anything other than "smart" reads as a saved playlist.
        p.smart = row.text(QStringLiteral("kind")) == QLatin1String("smart");
        p.rule = row.text(QStringLiteral("rule"));
        p.created_at = row.text(QStringLiteral("created_at"));
        p.updated_at = row.text(QStringLiteral("updated_at"));
        out.append(p);
    }
    return out;
}

QHash<qint64, QVector<PlaylistEntry>> read_playlist_entries(Database& db)
{
    QHash<qint64, QVector<PlaylistEntry>> out;
    // Columns are read by number below, so this list and the indexes 0 to 5 must change together.
    db.for_each_row(QStringLiteral("SELECT playlist_id, track_id, path, title, artist, duration "
                                   "FROM playlist_entries ORDER BY playlist_id, position"),
                    {}, [&out](const DbCursor& row) {
                        // Rows arrive sorted by position, so appending rebuilds the order. A
                        // playlist without entries gets no key in the result.
                        out[row.integer(0)].append(
                            {row.integer(1), row.text(2), row.text(3), row.text(4), row.real(5)});
                    });
    return out;
}

QHash<qint64, PlaylistEntry> read_entry_tracks(Database& db, const QVector<qint64>& track_ids)
{
    QHash<qint64, PlaylistEntry> out;
    _in_slices(track_ids, [&](const QString& marks, const QVariantList& params) {
        db.for_each_row(QStringLiteral("SELECT id, path, title, artist, duration FROM music_tracks WHERE id IN (") +
                            marks + QLatin1Char(')'),
                        params, [&out](const DbCursor& row) {
                            out.insert(row.integer(0),
                                       {row.integer(0), row.text(1), row.text(2), row.text(3), row.real(4)});
                        });
    });
    return out;
}

QHash<QString, qint64> find_tracks_by_paths(Database& db, const QStringList& paths)
{
    QHash<QString, qint64> out;
    // Paths are compared as exact text; one with no row is simply absent from the result.
    _in_slices(QVector<QString>(paths.begin(), paths.end()), [&](const QString& marks, const QVariantList& params) {
        db.for_each_row(QStringLiteral("SELECT path, id FROM music_tracks WHERE path IN (") + marks + QLatin1Char(')'),
                        params, [&out](const DbCursor& row) { out.insert(row.text(0), row.integer(1)); });
    });
    return out;
}

void write_playlist(Database& db, const PlaylistInfo& p)
{
    // An existing id is updated in place and keeps its first created_at, since the update list
    // leaves that column out. The rule is stored only for a smart playlist, as NULL otherwise.
    db.execute(QStringLiteral("INSERT INTO playlists (id, name, kind, rule, created_at, updated_at) "
                              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
                              "kind=excluded.kind, rule=excluded.rule, updated_at=excluded.updated_at"),
               {p.id, p.name, p.smart ? QStringLiteral("smart") : QStringLiteral("saved"),
                p.smart ? QVariant(p.rule) : QVariant(), p.created_at, p.updated_at});
}

void delete_playlist(Database& db, qint64 id)
{
    // Nothing cascades from playlists, so the entries need their own delete.
    db.execute(QStringLiteral("DELETE FROM playlist_entries WHERE playlist_id=?"), {id});
    db.execute(QStringLiteral("DELETE FROM playlists WHERE id=?"), {id});
}

void write_playlist_entries(Database& db, qint64 id, const QVector<PlaylistEntry>& entries)
{
    // Old rows go first, or the new positions would clash with them on the primary key. An empty
    // list therefore just clears the playlist.
    db.execute(QStringLiteral("DELETE FROM playlist_entries WHERE playlist_id=?"), {id});
    // Many rows per statement: a long playlist is written in a few steps.
    constexpr qsizetype ROWS = 64;
    // Each row binds 7 values, so a full step binds 64 × 7 = 448. A list of 150 entries takes
    // steps of 64, 64 and 22.
    for (qsizetype from = 0; from < entries.size(); from += ROWS) {
        const qsizetype n = std::min(ROWS, entries.size() - from);
        QVariantList params;
        params.reserve(n * 7);
        for (qsizetype i = from; i < from + n; ++i) {
            const PlaylistEntry& e = entries.at(i);
            // `i` counts through the whole list, not the step, so positions run on from 0 without
            // gaps. A track id of 0 is stored as NULL.
            params << id << i << (e.track_id > 0 ? QVariant(e.track_id) : QVariant()) << e.path << e.title << e.artist
                   << e.duration;
        }
        db.execute(QStringLiteral("INSERT INTO playlist_entries (playlist_id, position, track_id, path, title, artist, "
                                  "duration) VALUES ") +
                       QStringList(n, QStringLiteral("(?, ?, ?, ?, ?, ?, ?)")).join(QLatin1Char(',')),
                   params);
    }
}

qint64 next_playlist_id(Database& db)
{
    // A deleted playlist's id is not given again (the desktop may still name it).
    const QVector<DbRow> rows =
        db.query(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'playlists'"));
    const QVector<DbRow> max = db.query(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS m FROM playlists"));
    // If ids went up to 7 and only 5 is left, the sequence gives 7 and the table 5, so the next is
    // 8. Before a first insert the sequence has no row and both count as 0, giving 1.
    return std::max(rows.isEmpty() ? 0 : rows.first().integer(QStringLiteral("seq")),
                    max.first().integer(QStringLiteral("m"))) +
           1;
}

bool has_playlist_mark(Database& db, const QString& mark)
{
    return !db.query(QStringLiteral("SELECT 1 FROM playlist_marks WHERE mark=?"), {mark}).isEmpty();
}

void set_playlist_mark(Database& db, const QString& mark)
{
    // Setting a mark that is already there changes nothing.
    db.execute(QStringLiteral("INSERT OR IGNORE INTO playlist_marks (mark) VALUES (?)"), {mark});
}
