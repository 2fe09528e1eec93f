/*
 * Builds and runs the SQL for the stored tracks and their disc and track numbers. Reads take two
 * paths: whole rows looked up by column name become TrackRow records, while the catalogue reads
 * walk a cursor and pick columns by position, which ties them to the order of CATALOGUE_COLUMNS.
 * The grid statement is put together as text and bound values first, then run by fetch_track_rows.
 * The scan's writes go on to store_track_numbers, so both tables change in one transaction.
 * Creating the tables, toggle_favorite and count_play commit by themselves; the other writes leave
 * that to the caller.
 */
#include "library/store/track_store.h"

#include "library/store/catalogue.h"
#include "library/store/database.h"
#include "library/store/path_text.h"
#include "library/files/tags.h"
#include "library/store/text_fold.h"

#include <QStringList>

// UNIQUE on path means a lookup by path finds one row at most, and a second insert of a stored
// path fails. AUTOINCREMENT keeps SQLite from giving a deleted track's id to a new one, so an id
// held elsewhere never comes to mean another track. A table that already exists keeps the columns
// it has.
const QString CREATE_TRACKS_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS music_tracks ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "path TEXT NOT NULL UNIQUE,"
    "title TEXT,"
    "artist TEXT,"
    "album TEXT,"
    "year TEXT,"
    "genre TEXT,"
    "duration REAL DEFAULT 0,"
    "cover_path TEXT,"
    "favorite INTEGER DEFAULT 0,"
    "play_count INTEGER DEFAULT 0,"
    "last_played TEXT,"
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TEXT DEFAULT CURRENT_TIMESTAMP"
    ")");

// With track_id as the key a track has one row at most, so a LEFT JOIN on this table never repeats
// a track. Either number may be NULL without the other.
const QString CREATE_TRACK_NUMBERS_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS track_numbers ("
    "track_id INTEGER PRIMARY KEY,"
    "disc INTEGER,"
    "track INTEGER"
    ")");

// Columns are found by name, so their order in the table does not matter, but the query must
// select them all, as SELECT * does.
TrackRow TrackRow::from_row(const DbRow& row)
{
    TrackRow t;
    t.id = row.integer(QStringLiteral("id"));
    t.path = row.text(QStringLiteral("path"));
    t.title = row.text(QStringLiteral("title"));
    t.artist = row.text(QStringLiteral("artist"));
    t.album = row.text(QStringLiteral("album"));
    t.year = row.text(QStringLiteral("year"));
    t.genre = row.text(QStringLiteral("genre"));
    t.duration = row.real(QStringLiteral("duration"));
    t.cover_path = row.text(QStringLiteral("cover_path"));
    t.favorite = row.integer(QStringLiteral("favorite"));
    t.play_count = row.integer(QStringLiteral("play_count"));
    t.last_played = row.text(QStringLiteral("last_played"));
    t.created_at = row.text(QStringLiteral("created_at"));
    t.updated_at = row.text(QStringLiteral("updated_at"));
    return t;
}

// Only builds the statement: FROM, then the conditions joined by AND, then the order. Column names
// may stay unqualified even with the join, because track_numbers shares none with music_tracks; a
// column added to both would make them ambiguous.
GridQuery build_grid_query(const QString& search_text, const QString& filter_key)
{
    // Texts compare folded, in natural order (text_fold registers both on
    // the connection); ties fall back on the id.
    static const QString by_artist = QStringLiteral(
        " ORDER BY artist COLLATE VELORA_NATURAL ASC, album COLLATE VELORA_NATURAL ASC, "
        "title COLLATE VELORA_NATURAL ASC, music_tracks.id ASC");
    // An album's numbered tracks by disc (none counts as 1) and number, then
    // the others by title.
    static const QString by_album = QStringLiteral(
        " ORDER BY album COLLATE VELORA_NATURAL ASC, artist COLLATE VELORA_NATURAL ASC, "
        "n.track IS NULL ASC, CASE WHEN n.track IS NOT NULL THEN COALESCE(n.disc, 1) END ASC, n.track ASC, "
        "title COLLATE VELORA_NATURAL ASC, music_tracks.id ASC");

    GridQuery q;
    QStringList conditions;
    // Every word of the search must match some field; the file's folder
    // name counts as one, so untagged files are found by their folder.
    for (const QString& word : search_words(search_text)) {
        // Five marks per word, matched by five params below: two words bind ten values. A NULL
        // field folds to NULL and its LIKE is not true, so it neither matches nor stops another
        // field from matching.
        conditions << QStringLiteral("(velora_fold(title) LIKE ? OR velora_fold(artist) LIKE ? "
                                     "OR velora_fold(album) LIKE ? OR velora_fold(genre) LIKE ? "
                                     "OR velora_fold(velora_folder(path)) LIKE ?)");
        // "Été" gives "%ete%", found anywhere in a field. A word that folds to nothing gives "%%",
        // which any text matches; as path is never NULL, the folder test then holds for every row
        // and the word excludes none.
        const QString pattern = QLatin1Char('%') + word + QLatin1Char('%');
        q.params << pattern << pattern << pattern << pattern << pattern;
    }

    QString from = QStringLiteral("SELECT * FROM music_tracks");
    QString order = by_artist;
    if (filter_key == QLatin1String("recent")) {
        // CURRENT_TIMESTAMP counts whole seconds, so tracks added together often share a time; the
        // id then puts the latest insert first.
        order = QStringLiteral(" ORDER BY created_at DESC, id DESC");
    } else if (filter_key == QLatin1String("favorites")) {
        conditions << QStringLiteral("favorite = 1");
    } else if (filter_key == QLatin1String("albums")) {
        // Only the tracks' own columns, as every other key gives.
        from = QStringLiteral("SELECT music_tracks.* FROM music_tracks "
                              "LEFT JOIN track_numbers AS n ON n.track_id = music_tracks.id");
        // This order names the alias n, so it works only with the joined FROM above. Track 3 with
        // no disc sorts as disc 1, before track 1 of disc 2; a track without a number comes after
        // both.
        order = by_album;
    } else if (filter_key == QLatin1String("never")) {
        // The column allows NULL, which counts here as never played.
        conditions << QStringLiteral("COALESCE(play_count,0) = 0");
    }

    q.sql = from;
    // The filter conditions hold no marks, so adding them after the words does not shift the
    // params.
    if (!conditions.isEmpty())
        q.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    q.sql += order;
    return q;
}

void create_tracks_table(Database& db)
{
    db.execute(CREATE_TRACKS_SQL);
    db.execute(CREATE_TRACK_NUMBERS_SQL);
    db.commit();
}

namespace {
// Every row of a query over the whole table, as records.
QVector<TrackRow> _track_rows(Database& db, const QString& sql, const QVariantList& params = {})
{
    // All rows are held as DbRow before the records are made, so a large table is in memory twice
    // for a moment; the catalogue reads below avoid this by going row by row.
    const QVector<DbRow> rows = db.query(sql, params);
    QVector<TrackRow> out;
    out.reserve(rows.size());
    for (const DbRow& r : rows)
        out.append(TrackRow::from_row(r));
    return out;
}
}  // namespace

// Even with an empty search the connection needs the text functions, since the artist and album
// orders use VELORA_NATURAL; only "recent" without a search does without them.
QVector<TrackRow> fetch_track_rows(Database& db, const QString& search_text, const QString& filter_key)
{
    const GridQuery q = build_grid_query(search_text, filter_key);
    return _track_rows(db, q.sql, q.params);
}

std::optional<TrackRow> read_track(Database& db, qint64 track_id)
{
    const QVector<DbRow> rows = db.query(QStringLiteral("SELECT * FROM music_tracks WHERE id=?"), {track_id});
    if (rows.isEmpty())
        return std::nullopt;
    return TrackRow::from_row(rows.first());
}

// An empty optional means no such track, which callers can tell apart from a path that is merely
// empty.
std::optional<QString> read_track_path(Database& db, qint64 track_id)
{
    const QVector<DbRow> rows = db.query(QStringLiteral("SELECT path FROM music_tracks WHERE id=?"), {track_id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().text(QStringLiteral("path"));
}

// Reads the flag, then writes its opposite. An unknown id returns before any write or commit,
// which lets the caller skip reloading the grid.
bool toggle_favorite(Database& db, qint64 track_id)
{
    const QVector<DbRow> rows = db.query(QStringLiteral("SELECT favorite FROM music_tracks WHERE id=?"), {track_id});
    if (rows.isEmpty())
        return false;
    // Any value but 0 counts as set, so the flag goes back to 0 or 1 whatever was stored.
    const qint64 next = rows.first().integer(QStringLiteral("favorite")) != 0 ? 0 : 1;
    db.execute(QStringLiteral("UPDATE music_tracks SET favorite=?, updated_at=CURRENT_TIMESTAMP WHERE id=?"),
               {next, track_id});
    db.commit();
    return true;
}

// COALESCE is needed because NULL + 1 stays NULL and the play would be lost. updated_at is left
// alone: a play is not a change to the track. The commit also ends any transaction already open,
// so inside a batch use write_play.
void count_play(Database& db, qint64 track_id)
{
    db.execute(QStringLiteral("UPDATE music_tracks SET play_count=COALESCE(play_count,0)+1, "
                              "last_played=CURRENT_TIMESTAMP WHERE id=?"),
               {track_id});
    db.commit();
}

// Takes the wanted value instead of flipping the stored one, so writing it twice gives the same
// result.
void write_favorite(Database& db, qint64 track_id, qint64 favorite, const QString& at)
{
    db.execute(QStringLiteral("UPDATE music_tracks SET favorite=?, updated_at=? WHERE id=?"), {favorite, at, track_id});
}

// Unlike write_favorite, each call adds a play, so a repeated call counts twice. last_played takes
// the `at` of the latest call, whatever time was there before.
void write_play(Database& db, qint64 track_id, const QString& at)
{
    db.execute(QStringLiteral("UPDATE music_tracks SET play_count=COALESCE(play_count,0)+1, last_played=? WHERE id=?"),
               {at, track_id});
}

namespace {
// Both _read_catalogue and load_catalogue read these columns by number, 0 for the id to 13 for
// last_played: a column moved or inserted here must be moved in both. The text stops before WHERE
// so that callers can add their own ending, using the alias m.
const QString CATALOGUE_COLUMNS = QStringLiteral(
    "SELECT m.id, m.title, m.artist, m.album, m.genre, m.created_at, m.favorite, m.play_count, n.disc, n.track, "
    "m.path, m.year, m.duration, m.last_played "
    "FROM music_tracks AS m LEFT JOIN track_numbers AS n ON n.track_id = m.id");

// Keeps a missing number apart from 0. A track with no row in track_numbers gives NULL for both
// columns through the LEFT JOIN, hence two empty optionals.
std::optional<qint64> _number(const DbCursor& row, int column)
{
    return row.is_null(column) ? std::nullopt : std::optional<qint64>(row.integer(column));
}

// Appends to `out` without clearing it, which is how the read by ids gathers its slices.
void _read_catalogue(Database& db, const QString& sql, const QVariantList& params, QVector<CatalogueRow>& out)
{
    db.for_each_row(sql, params, [&out](const DbCursor& row) {
        CatalogueRow r;
        r.id = row.integer(0);
        r.title = row.text(1);
        r.artist = row.text(2);
        r.album = row.text(3);
        r.genre = row.text(4);
        r.created_at = row.text(5);
        r.favorite = row.integer(6);
        r.play_count = row.integer(7);
        r.disc = _number(row, 8);
        r.track = _number(row, 9);
        // The folder name is a view into the row's text, so it is copied before the cursor moves
        // on.
        r.folder = folder_name_of(row.text_view(10)).toString();
        r.folder_path = parent_folder(row.text(10));
        r.year = row.text(11);
        r.duration = row.real(12);
        r.last_played = row.text(13);
        out.append(std::move(r));
    });
}
}  // namespace

QVector<CatalogueRow> read_catalogue_rows(Database& db)
{
    QVector<CatalogueRow> out;
    // count(*) gives a row even for an empty table, so first() has one to read. The join adds no
    // rows, so the count is also the size of the result.
    out.reserve(db.query(QStringLiteral("SELECT count(*) AS n FROM music_tracks")).first().integer(QStringLiteral("n")));
    _read_catalogue(db, CATALOGUE_COLUMNS + QStringLiteral(" ORDER BY m.id"), {}, out);
    return out;
}

// Fills a local catalogue between begin_reset and end_reset, and moves it into `target` as the
// very last step, so an exception before that changes nothing there.
void load_catalogue(Database& db, TrackCatalogue& target)
{
    TrackCatalogue catalogue;
    catalogue.begin_reset(
        db.query(QStringLiteral("SELECT count(*) AS n FROM music_tracks")).first().integer(QStringLiteral("n")));
    QString folder;  // lives past the row, as the view of it is read in add()
    db.for_each_row(CATALOGUE_COLUMNS + QStringLiteral(" ORDER BY m.id"), {}, [&catalogue, &folder](const DbCursor& row) {
        CatalogueRowView view;
        view.id = row.integer(0);
        // Columns 1 to 4 are title, artist, album and genre; bit k of `nulls` marks texts[k] as
        // NULL. With no title and no genre, bits 0 and 3 are set and `nulls` is 9.
        for (int k = 0; k < 4; ++k) {
            if (row.is_null(1 + k))
                view.nulls |= quint8(1u << k);
            else
                view.texts[k] = row.text_view(1 + k);
        }
        view.created_null = row.is_null(5);
        if (!view.created_null)
            view.created_at = row.text_view(5);
        view.favorite = row.integer(6);
        view.play_count = row.integer(7);
        view.disc = _number(row, 8);
        view.track = _number(row, 9);
        const QStringView path = row.text_view(10);
        // The fifth text comes from the path, not from a column of its own, and needs no null bit
        // since path is NOT NULL.
        view.texts[4] = folder_name_of(path);
        folder = parent_folder(path.toString());
        view.folder_path = folder;
        view.year = row.text_view(11);
        view.duration = row.real(12);
        view.last_played = row.text_view(13);
        // The views point into the current row and into `folder`, both replaced at the next row,
        // so the row must be added inside this callback.
        catalogue.add(view);
    });
    catalogue.end_reset();
    target = std::move(catalogue);
}

QVector<CatalogueRow> read_catalogue_rows(Database& db, const QVector<qint64>& ids)
{
    // In slices, under SQLite's limit on bound values.
    constexpr qsizetype SLICE = 500;
    QVector<CatalogueRow> out;
    for (qsizetype at = 0; at < ids.size(); at += SLICE) {
        // 1200 ids are read as 500, 500 and 200; an empty list runs no statement. Rows are in id
        // order within a slice only, and an id repeated in two slices comes back twice.
        const qsizetype n = std::min(SLICE, ids.size() - at);
        QVariantList params;
        params.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            params.append(ids.at(at + i));
        // One mark per bound value: three ids give "?,?,?".
        QStringList marks(n, QStringLiteral("?"));
        _read_catalogue(db, CATALOGUE_COLUMNS + QStringLiteral(" WHERE m.id IN (") + marks.join(QLatin1Char(',')) +
                                QStringLiteral(") ORDER BY m.id"),
                        params, out);
    }
    return out;
}

QVector<TrackRow> read_all_tracks(Database& db) { return _track_rows(db, QStringLiteral("SELECT * FROM music_tracks")); }

// Rows are streamed, not gathered. Of two tracks with the same key, the lower id is visited first.
void for_each_track_key(Database& db,
                        const std::function<void(qint64, QStringView, QStringView, QStringView, double)>& visit)
{
    db.for_each_row(QStringLiteral("SELECT id, title, artist, album, duration FROM music_tracks ORDER BY id"), {},
                    [&visit](const DbCursor& row) {
                        visit(row.integer(0), row.text_view(1), row.text_view(2), row.text_view(3), row.real(4));
                    });
}

// The comparison is exact, case included, so `path` must be written just as it was when stored.
std::optional<qint64> find_track_by_path(Database& db, const QString& path)
{
    const QVector<DbRow> rows = db.query(QStringLiteral("SELECT id FROM music_tracks WHERE path=?"), {path});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().integer(QStringLiteral("id"));
}

void update_scanned_track(Database& db, const QString& path, const TrackTags& tags)
{
    db.execute(QStringLiteral("UPDATE music_tracks\n"
                              "SET title=?, artist=?, album=?, year=?, genre=?, duration=?, cover_path=?, "
                              "updated_at=CURRENT_TIMESTAMP\n"
                              "WHERE path=?"),
               {tags.title, tags.artist, tags.album, tags.year, tags.genre, tags.duration, tags.cover_path, path});
    // The numbers are keyed by id while the scan knows the path, hence this lookup. If no row has
    // the path, the UPDATE changed nothing and no numbers are written either.
    if (const std::optional<qint64> id = find_track_by_path(db, path))
        store_track_numbers(db, *id, tags);
}

// The columns not named take their defaults: not a favourite, no plays, created now, last_played
// NULL. The path must not be stored yet.
void insert_scanned_track(Database& db, const QString& path, const TrackTags& tags)
{
    db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, year, genre, duration, cover_path)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {path, tags.title, tags.artist, tags.album, tags.year, tags.genre, tags.duration, tags.cover_path});
    // The id is read before store_track_numbers runs, as that does an insert of its own.
    store_track_numbers(db, db.last_insert_id(), tags);
}

// Finds the row by id because the path is what changes. If another row already holds the new path,
// UNIQUE makes the UPDATE fail.
void move_scanned_track(Database& db, qint64 track_id, const QString& path, const TrackTags& tags)
{
    db.execute(QStringLiteral("UPDATE music_tracks\n"
                              "SET path=?, title=?, artist=?, album=?, year=?, genre=?, duration=?, cover_path=?, "
                              "updated_at=CURRENT_TIMESTAMP\n"
                              "WHERE id=?"),
               {path, tags.title, tags.artist, tags.album, tags.year, tags.genre, tags.duration, tags.cover_path,
                track_id});
    store_track_numbers(db, track_id, tags);
}

void store_track_numbers(Database& db, qint64 track_id, const TrackTags& tags)
{
    // Only tracks with a number keep a row, so the table stays small.
    if (tags.disc_number <= 0 && tags.track_number <= 0) {
        // Tags that have lost their numbers must also clear the row of an earlier scan.
        db.execute(QStringLiteral("DELETE FROM track_numbers WHERE track_id=?"), {track_id});
        return;
    }
    const auto number = [](int n) { return n > 0 ? QVariant(qint64(n)) : QVariant(); };
    // REPLACE drops the old row whole, so a disc number gone from the tags does not linger. Disc 0
    // and track 7 are stored as NULL and 7.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO track_numbers (track_id, disc, track) VALUES (?, ?, ?)"),
               {track_id, number(tags.disc_number), number(tags.track_number)});
}
