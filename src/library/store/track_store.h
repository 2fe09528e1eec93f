#pragma once
// The music_tracks table: its schema, the shared row record, the grid query
// and the statements that other subsystems run against it. Beside it, the
// track_numbers table keeps the disc and track numbers the files give, so
// that music_tracks keeps its columns for every other reader of the file,
// and the track_albums table what the files say of their album: the album
// artist, the compilation flag and the number of discs.
#include <QString>
#include <QVariantList>
#include <QVector>
#include <QStringView>
#include <functional>
#include <optional>

class Database;
class DbRow;
struct TrackTags;
struct CatalogueRow;
class TrackCatalogue;

struct TrackRow {
    qint64 id = 0;
    QString path;
    QString title;
    QString artist;
    QString album;
    QString year;
    QString genre;
    double duration = 0.0;
    QString cover_path;
    qint64 favorite = 0;
    qint64 play_count = 0;
    QString last_played;
    QString created_at;
    QString updated_at;

    static TrackRow from_row(const DbRow& row);
    bool operator==(const TrackRow&) const = default;
};

extern const QString CREATE_TRACKS_SQL;
extern const QString CREATE_TRACK_NUMBERS_SQL;
extern const QString CREATE_TRACK_ALBUMS_SQL;

struct GridQuery {
    QString sql;
    QVariantList params;
};

// The grid statement for a search text and a filter key; unknown keys act as
// "all". It needs register_text_functions on the connection that runs it.
GridQuery build_grid_query(const QString& search_text, const QString& filter_key);

void create_tracks_table(Database& db);  // creates the three tables if missing, then commits
QVector<TrackRow> fetch_track_rows(Database& db, const QString& search_text, const QString& filter_key);
std::optional<TrackRow> read_track(Database& db, qint64 track_id);
std::optional<QString> read_track_path(Database& db, qint64 track_id);
// The rows of these ids that exist, in one statement, in no set order.
QVector<TrackRow> read_tracks(Database& db, const QVector<qint64>& track_ids);
// Flips the favourite flag and commits. False when no such track exists.
bool toggle_favorite(Database& db, qint64 track_id);
// Adds one play and commits.
void count_play(Database& db, qint64 track_id);
// The same two writes made later than the user's action, at the time `at`
// (as CURRENT_TIMESTAMP writes it), left in the open transaction.
void write_favorite(Database& db, qint64 track_id, qint64 favorite, const QString& at);
void write_play(Database& db, qint64 track_id, const QString& at);

// The grid's fields of every stored track, in id order, NULLs kept as null strings.
QVector<CatalogueRow> read_catalogue_rows(Database& db);
// The whole catalogue read again from the table, row by row, into a new
// catalogue that replaces `catalogue` only once it is complete: a read that
// fails half way leaves `catalogue` as it was.
void load_catalogue(Database& db, TrackCatalogue& catalogue);
// The same for these ids only; ids with no row are left out.
QVector<CatalogueRow> read_catalogue_rows(Database& db, const QVector<qint64>& ids);

// Every stored track, all columns, in the table's own order.
QVector<TrackRow> read_all_tracks(Database& db);
// Every stored track, in id order, handed to `visit` with its id and the
// fields of its duplicate key (title, artist, album, duration); the texts
// are valid during the call only, so nothing is held per row.
void for_each_track_key(Database& db,
                        const std::function<void(qint64 id, QStringView title, QStringView artist, QStringView album,
                                                 double duration)>& visit);
// Every stored track's id and path text, in id order, in one read.
QVector<QPair<qint64, QString>> read_track_paths(Database& db);
// The row that stores `path`, if any.
std::optional<qint64> find_track_by_path(Database& db, const QString& path);
// A scan's writes; they stay in the open transaction for the caller to
// commit. Each writes the track's numbers and album facts too
// (store_track_numbers, store_track_albums).
void update_scanned_track(Database& db, const QString& path, const TrackTags& tags);
void insert_scanned_track(Database& db, const QString& path, const TrackTags& tags);
// A stored track found at a new path: its path and tags change; its
// favourite, plays, last play and creation time stay.
void move_scanned_track(Database& db, qint64 track_id, const QString& path, const TrackTags& tags);
// The disc and track numbers of `tags` for this track, replacing any it had;
// a track whose tags give neither keeps no row.
void store_track_numbers(Database& db, qint64 track_id, const TrackTags& tags);
// The album artist, compilation flag and disc count of `tags`, the same way:
// a track whose tags give none of them keeps no row.
void store_track_albums(Database& db, qint64 track_id, const TrackTags& tags);
