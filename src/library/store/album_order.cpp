/*
 * Finds the track that follows a given one on its album by reading just the tracks around its
 * folder into a temporary catalogue and grouping them with AlbumIndex, so the album rule stays in
 * one place.
 */
#include "library/store/album_order.h"

#include <QHash>
#include <QVector>

#include "library/store/album_index.h"
#include "library/store/catalogue.h"
#include "library/store/database.h"
#include "library/store/path_text.h"
#include "library/store/track_store.h"

std::optional<qint64> album_successor(Database& db, qint64 track_id, PathStyle style)
{
    const QVector<DbRow> own = db.query(QStringLiteral("SELECT path FROM music_tracks WHERE id = ?"), {track_id});
    if (own.isEmpty())
        return std::nullopt;
    const QString folder = parent_folder(own.first().text(QStringLiteral("path")), style);
    if (folder.isEmpty())
        return std::nullopt;
    // An album lies in its folder, in disc folders below it, or in disc
    // folders beside it: everything below the parent is enough to group it.
    const QString parent = parent_folder(folder, style);
    // For a track in /m/Album/CD1 the range covers /m/Album, so CD2 is included; a folder with no
    // distinct parent is searched itself.
    const PathRange range = paths_below(parent.isEmpty() || parent == folder ? folder : parent, style);
    QVector<qint64> ids;
    QHash<qint64, QString> folder_of;
    db.for_each_row(QStringLiteral("SELECT id, path FROM music_tracks WHERE path > ? AND path < ?"),
                    {range.from, range.until}, [&](const DbCursor& row) {
                        ids.append(row.integer(0));
                        folder_of.insert(row.integer(0), parent_folder(row.text(1), style));
                    });
    QVector<CatalogueRow> rows = read_catalogue_rows(db, ids);
    // Folders are matched by id, so the order of the rows read back doesn't matter.
    for (CatalogueRow& row : rows)
        row.folder_path = folder_of.value(row.id);
    TrackCatalogue catalogue;
    catalogue.reset(rows);
    // Other albums in the range are grouped too, but the successor comes from the track's own
    // album.
    return AlbumIndex::build(catalogue, style)->next_on_album(track_id);
}

