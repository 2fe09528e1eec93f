#include "library/store/album_order.h"

#include <QVector>
#include <algorithm>

#include "library/store/database.h"
#include "library/store/path_text.h"
#include "library/store/text_fold.h"

namespace {
struct _AlbumTrack {
    qint64 id = 0;
    QString file_folded;  // the file name, folded for the natural order
    bool numbered = false;
    qint64 disc = 1;
    qint64 track = 0;
};

bool _before(const _AlbumTrack& a, const _AlbumTrack& b)
{
    if (a.numbered != b.numbered)
        return a.numbered;
    if (a.numbered && (a.disc != b.disc || a.track != b.track))
        return a.disc != b.disc ? a.disc < b.disc : a.track < b.track;
    const int by_name = compare_natural(a.file_folded, b.file_folded);
    return by_name != 0 ? by_name < 0 : a.id < b.id;
}
}  // namespace

std::optional<qint64> album_successor(Database& db, qint64 track_id, PathStyle style)
{
    const QVector<DbRow> own =
        db.query(QStringLiteral("SELECT path, album FROM music_tracks WHERE id = ?"), {track_id});
    if (own.isEmpty())
        return std::nullopt;
    const QString path = own.first().text(QStringLiteral("path"));
    const QString album = own.first().text(QStringLiteral("album"));
    const QString folder = parent_folder(path, style);
    if (album_key(folder, album).isEmpty())
        return std::nullopt;
    // The folder's files lie in its range on the path's own index; deeper
    // folders are left out below.
    const PathRange range = paths_below(folder, style);
    const qsizetype name_start = range.from.size();
    std::vector<_AlbumTrack> tracks;
    db.for_each_row(QStringLiteral("SELECT t.id, t.path, t.album, n.disc, n.track FROM music_tracks t "
                                   "LEFT JOIN track_numbers n ON n.track_id = t.id "
                                   "WHERE t.path > ? AND t.path < ?"),
                    {range.from, range.until}, [&](const DbCursor& row) {
                        const QString other = row.text(1);
                        if (!is_directly_in(other, folder, style) || row.text(2) != album)
                            return;
                        _AlbumTrack t;
                        t.id = row.integer(0);
                        t.file_folded = fold_search_text(QStringView(other).mid(name_start));
                        t.numbered = !row.is_null(4);
                        t.disc = row.is_null(3) ? 1 : row.integer(3);
                        t.track = row.integer(4);
                        tracks.push_back(std::move(t));
                    });
    std::sort(tracks.begin(), tracks.end(), _before);
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const _AlbumTrack& t) { return t.id == track_id; });
    if (it == tracks.end() || it + 1 == tracks.end())
        return std::nullopt;
    return (it + 1)->id;
}

QString album_key(QStringView folder, QStringView album_title)
{
    if (album_title.trimmed().isEmpty() || folder.isEmpty())
        return QString();
    return folder.toString() + QChar(u'\0') + album_title.toString();
}
