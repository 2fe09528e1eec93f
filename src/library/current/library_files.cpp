/*
 * Keeps in SQLite what a pass over the library knew about each file and folder, so that the next
 * pass can tell what changed. create_library_tables comes first, since every other function
 * expects the tables and the change-time columns it sets up. A pass then reads the stored state of
 * a folder, compares it with the disk and writes back stamps, duplicates, missing marks and
 * picture signatures. What lies below a folder is found through the open path range from
 * paths_below, and stamps read from either table go through stored_file_stamp, so both treat an
 * unknown change time alike.
 */
#include "library/current/library_files.h"

#include <cstring>

#include "library/store/database.h"

const QString CREATE_LIBRARY_FOLDERS_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS library_folders ("
    "path TEXT PRIMARY KEY,"
    "added_at TEXT DEFAULT CURRENT_TIMESTAMP"
    ")");

// Keyed by the track's own id, so a track has at most one stamp and storing a new one replaces the
// old.
const QString CREATE_TRACK_FILES_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS track_files ("
    "track_id INTEGER PRIMARY KEY,"
    "file_size INTEGER NOT NULL,"
    "file_mtime_ms INTEGER NOT NULL,"
    "file_ctime_ns INTEGER"
    ")");

const QString CREATE_SKIPPED_FILES_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS skipped_files ("
    "path TEXT PRIMARY KEY,"
    "file_size INTEGER NOT NULL,"
    "file_mtime_ms INTEGER NOT NULL,"
    "dup_key BLOB NOT NULL,"
    "file_ctime_ns INTEGER"
    ")");

// `since` is never written explicitly: the default fills it when the mark is first inserted.
const QString CREATE_TRACK_MISSING_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS track_missing ("
    "track_id INTEGER PRIMARY KEY,"
    "since TEXT DEFAULT CURRENT_TIMESTAMP"
    ")");

const QString CREATE_FOLDER_PICTURES_SQL = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS folder_pictures ("
    "path TEXT PRIMARY KEY,"
    "signature INTEGER NOT NULL"
    ")");

// Looks for the column first because SQLite refuses to add one that already exists, which makes
// repeated calls harmless. The table name is pasted into the SQL, as identifiers cannot be bound,
// so pass only fixed names here.
void add_change_time_column(Database& db, const QString& table)
{
    for (const DbRow& column : db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        if (column.text(QStringLiteral("name")) == QLatin1String("file_ctime_ns"))
            return;
    // Rows stamped before change times were kept read as unknown (NULL).
    db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN file_ctime_ns INTEGER").arg(table));
}

FileStamp stored_file_stamp(qint64 size, qint64 mtime_ms, const QVariant& ctime_ns)
{
    FileStamp stamp;
    stamp.size = size;
    stamp.mtime_ms = mtime_ms;
    // Writers store change_ns as it is, so an unknown change time may be held either as NULL or as
    // the UNKNOWN_CHANGE number; both read back as the same stamp.
    stamp.change_ns = ctime_ns.isNull() ? FileStamp::UNKNOWN_CHANGE : ctime_ns.toLongLong();
    return stamp;
}

void create_library_tables(Database& db)
{
    for (const QString* sql : {&CREATE_LIBRARY_FOLDERS_SQL, &CREATE_TRACK_FILES_SQL, &CREATE_SKIPPED_FILES_SQL,
                               &CREATE_TRACK_MISSING_SQL, &CREATE_FOLDER_PICTURES_SQL})
        db.execute(*sql);
    // CREATE TABLE IF NOT EXISTS leaves an older table as it was, so the column has to be checked
    // separately, and only once the table exists. On a new database both calls find the column and
    // do nothing.
    add_change_time_column(db, QStringLiteral("track_files"));
    add_change_time_column(db, QStringLiteral("skipped_files"));
    db.commit();
}

QStringList read_library_folders(Database& db)
{
    QStringList folders;
    db.for_each_row(QStringLiteral("SELECT path FROM library_folders ORDER BY path"), {},
                    [&folders](const DbCursor& row) { folders.append(row.text(0)); });
    return folders;
}

// Keeps the list free of nested folders. With /music/a and /music/b known, adding /music forgets
// both and inserts /music; adding /music/a/x instead returns false and changes nothing.
bool remember_library_folder(Database& db, const QString& folder)
{
    // A finished copy of the list, so the deletes below do not disturb what is being looped over.
    const QStringList known = read_library_folders(db);
    for (const QString& outer : known)
        if (is_below_or_at(folder, outer))
            return false;
    for (const QString& inner : known)
        if (is_below_or_at(inner, folder))
            forget_library_folder(db, inner);
    // Cannot clash with the primary key: a folder already known matched itself in the first loop
    // and returned.
    db.execute(QStringLiteral("INSERT INTO library_folders (path) VALUES (?)"), {folder});
    return true;
}

void forget_library_folder(Database& db, const QString& folder)
{
    db.execute(QStringLiteral("DELETE FROM library_folders WHERE path = ?"), {folder});
}

bool for_each_track_below(Database& db, const QString& folder, const std::function<void(const StoredTrackFile&)>& visit,
                          const std::atomic<bool>* stop)
{
    // Pages in path order through the unique index: between two pages no
    // statement is open, so the window's connection never waits long to commit.
    constexpr int PAGE = 2000;
    const PathRange range = paths_below(folder);
    // Both bounds are exclusive, so each page starts just after the last path of the one before.
    // Tracks are neither repeated nor skipped as long as paths are unique.
    QString after = range.from;
    std::vector<StoredTrackFile> page;
    for (;;) {
        // Checked once per page, so a page already read is still visited in full before a stop
        // takes effect.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        page.clear();
        db.for_each_row(
            QStringLiteral("SELECT m.id, m.path, f.file_size, f.file_mtime_ms, f.track_id IS NOT NULL, "
                           "x.track_id IS NOT NULL, f.file_ctime_ns FROM music_tracks AS m "
                           "LEFT JOIN track_files AS f ON f.track_id = m.id "
                           "LEFT JOIN track_missing AS x ON x.track_id = m.id "
                           "WHERE m.path > ? AND m.path < ? ORDER BY m.path LIMIT ?"),
            {after, range.until, PAGE}, [&page](const DbCursor& row) {
                StoredTrackFile file;
                file.id = row.integer(0);
                file.path = row.text(1);
                // Column 4 tells whether the join found a stamp row at all. Without one the stamp
                // stays empty, rather than becoming a stamp of zeros that could be compared with a
                // file.
                if (row.integer(4) != 0)
                    file.stamp = stored_file_stamp(row.integer(2), row.integer(3),
                                                   row.is_null(6) ? QVariant() : QVariant(row.integer(6)));
                file.missing = row.integer(5) != 0;
                page.push_back(std::move(file));
            });
        // Visits only after the query has ended, so slow work in `visit` holds no statement open.
        for (const StoredTrackFile& file : page)
            visit(file);
        // A short page is the last: 4500 tracks come as 2000, 2000 and 500. With exactly 4000, a
        // third, empty page ends the loop, so back() below is only reached on a full page.
        if (page.size() < size_t(PAGE))
            return true;
        after = page.back().path;
    }
}

namespace {
// Lays the key out as high, then low, 8 bytes each in the machine's byte order. _key_of must
// mirror this, and rows already stored depend on it.
QByteArray _key_bytes(const KeyDigest& key)
{
    QByteArray bytes(16, '\0');
    std::memcpy(bytes.data(), &key.high, 8);
    std::memcpy(bytes.data() + 8, &key.low, 8);
    return bytes;
}

KeyDigest _key_of(const QByteArray& bytes)
{
    KeyDigest key;
    // A blob of any other length is not copied, and the key stays as default constructed.
    if (bytes.size() == 16) {
        std::memcpy(&key.high, bytes.constData(), 8);
        std::memcpy(&key.low, bytes.constData() + 8, 8);
    }
    return key;
}

// `where` is appended straight after the table name, so it must begin with a space; `params` fills
// its placeholders in order.
QVector<SkippedFile> _read_skipped(Database& db, const QString& where, const QVariantList& params)
{
    QVector<SkippedFile> out;
    for (const DbRow& row : db.query(
             QStringLiteral("SELECT path, file_size, file_mtime_ms, file_ctime_ns, dup_key FROM skipped_files") + where,
             params))
        out.append({row.text(QStringLiteral("path")),
                    stored_file_stamp(row.integer(QStringLiteral("file_size")),
                                      row.integer(QStringLiteral("file_mtime_ms")), row.value(QStringLiteral("file_ctime_ns"))),
                    _key_of(row.value(QStringLiteral("dup_key")).toByteArray())});
    return out;
}
}  // namespace

QVector<SkippedFile> read_skipped_below(Database& db, const QString& folder)
{
    const PathRange range = paths_below(folder);
    return _read_skipped(db, QStringLiteral(" WHERE path > ? AND path < ?"), {range.from, range.until});
}

QVector<SkippedFile> read_skipped_files(Database& db) { return _read_skipped(db, QStringLiteral(" ORDER BY path"), {}); }

QVector<QPair<QString, quint64>> read_folder_pictures(Database& db, const QString& folder)
{
    // The range covers only what lies below the folder, so the query matches the folder's own row
    // by equality.
    const PathRange range = paths_below(folder);
    QVector<QPair<QString, quint64>> out;
    for (const DbRow& row : db.query(QStringLiteral("SELECT path, signature FROM folder_pictures "
                                                    "WHERE path = ? OR (path > ? AND path < ?)"),
                                     {folder, range.from, range.until}))
        out.append({row.text(QStringLiteral("path")), quint64(row.integer(QStringLiteral("signature")))});
    return out;
}

QSet<qint64> read_missing_tracks(Database& db)
{
    QSet<qint64> ids;
    db.for_each_row(QStringLiteral("SELECT track_id FROM track_missing"), {},
                    [&ids](const DbCursor& row) { ids.insert(row.integer(0)); });
    return ids;
}

// No row gives nullopt, which differs from a stamp whose change time is unknown.
std::optional<FileStamp> read_track_file(Database& db, qint64 track_id)
{
    const QVector<DbRow> rows =
        db.query(QStringLiteral("SELECT file_size, file_mtime_ms, file_ctime_ns FROM track_files WHERE track_id = ?"),
                 {track_id});
    if (rows.isEmpty())
        return std::nullopt;
    return stored_file_stamp(rows.first().integer(QStringLiteral("file_size")),
                             rows.first().integer(QStringLiteral("file_mtime_ms")),
                             rows.first().value(QStringLiteral("file_ctime_ns")));
}

// Call it once the track's tags are stored: a matching stamp lets later passes keep the file
// without reading it.
void store_track_file(Database& db, qint64 track_id, const FileStamp& stamp)
{
    db.execute(QStringLiteral("INSERT OR REPLACE INTO track_files (track_id, file_size, file_mtime_ms, file_ctime_ns) "
                              "VALUES (?, ?, ?, ?)"),
               {track_id, stamp.size, stamp.mtime_ms, stamp.change_ns});
}

// The track itself stays. With no stamp to compare, the next pass that meets its file reads it
// again.
void forget_track_file(Database& db, qint64 track_id)
{
    db.execute(QStringLiteral("DELETE FROM track_files WHERE track_id = ?"), {track_id});
}

void store_skipped_file(Database& db, const QString& path, const FileStamp& stamp, const KeyDigest& key)
{
    db.execute(QStringLiteral("INSERT OR REPLACE INTO skipped_files (path, file_size, file_mtime_ms, file_ctime_ns, "
                              "dup_key) VALUES (?, ?, ?, ?, ?)"),
               {path, stamp.size, stamp.mtime_ms, stamp.change_ns, _key_bytes(key)});
}

void forget_skipped_file(Database& db, const QString& path)
{
    db.execute(QStringLiteral("DELETE FROM skipped_files WHERE path = ?"), {path});
}

// Marking twice keeps the first row and its `since` date, where a replace would reset it. Clearing
// a track that has no mark does nothing.
void set_track_missing(Database& db, qint64 track_id, bool missing)
{
    if (missing)
        db.execute(QStringLiteral("INSERT OR IGNORE INTO track_missing (track_id) VALUES (?)"), {track_id});
    else
        db.execute(QStringLiteral("DELETE FROM track_missing WHERE track_id = ?"), {track_id});
}

void store_folder_pictures(Database& db, const QString& folder, quint64 signature)
{
    // A folder without a row counts as signature 0 when a pass compares, so 0 is never stored.
    if (signature == 0) {
        forget_folder_pictures(db, folder);
        return;
    }
    // SQLite integers are signed, so the 64 bits are stored as qint64 and turned back on reading:
    // a signature with all bits set is kept as -1 and returns unchanged.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO folder_pictures (path, signature) VALUES (?, ?)"),
               {folder, qint64(signature)});
}

void forget_folder_pictures(Database& db, const QString& folder)
{
    db.execute(QStringLiteral("DELETE FROM folder_pictures WHERE path = ?"), {folder});
}

// Take the ids before remove_tracks_below, which deletes the rows they are read from.
QVector<qint64> tracks_below(Database& db, const QString& folder)
{
    const PathRange range = paths_below(folder);
    QVector<qint64> ids;
    db.for_each_row(QStringLiteral("SELECT id FROM music_tracks WHERE path > ? AND path < ? ORDER BY id"),
                    {range.from, range.until}, [&ids](const DbCursor& row) { ids.append(row.integer(0)); });
    return ids;
}

void remove_tracks_below(Database& db, const QString& folder)
{
    const PathRange range = paths_below(folder);
    // The loudness table may not exist in this database, and a DELETE naming a missing table is an
    // error in SQLite.
    const bool has_loudness = !db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                                       "AND name = 'track_loudness'"))
                                   .isEmpty();
    QStringList tables = {QStringLiteral("track_numbers"), QStringLiteral("track_albums"), QStringLiteral("track_files"),
                          QStringLiteral("track_missing")};
    if (has_loudness)
        tables << QStringLiteral("track_loudness");
    // The side tables go first because their rows are found through the ids in music_tracks. Were
    // the tracks deleted first, the subquery would match nothing and these rows would be left
    // behind.
    for (const QString& table : tables)
        db.execute(QStringLiteral("DELETE FROM %1 WHERE track_id IN "
                                  "(SELECT id FROM music_tracks WHERE path > ? AND path < ?)")
                       .arg(table),
                   {range.from, range.until});
    db.execute(QStringLiteral("DELETE FROM music_tracks WHERE path > ? AND path < ?"), {range.from, range.until});
}

// Leaves the folder's entry in library_folders alone; forget_library_folder removes that.
void forget_files_below(Database& db, const QString& folder)
{
    const PathRange range = paths_below(folder);
    db.execute(QStringLiteral("DELETE FROM skipped_files WHERE path > ? AND path < ?"), {range.from, range.until});
    db.execute(QStringLiteral("DELETE FROM folder_pictures WHERE path = ? OR (path > ? AND path < ?)"),
               {folder, range.from, range.until});
}
