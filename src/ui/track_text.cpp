#include "ui/track_text.h"

#include <QStringList>

#include "library/library_controller.h"
#include "library/track_store.h"
#include "playback/duration_text.h"

namespace {
// The file name of a stored path, whatever separator the path was stored with.
QString _file_name(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Drops the last extension; leading dots belong to the name (".hidden" stays whole).
QString _strip_last_extension(const QString& name)
{
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > first ? name.left(dot) : name;
}

QString _artist_or_unknown(const TrackRow& row)
{
    return row.artist.isEmpty() ? QStringLiteral("Artiste inconnu") : row.artist;
}

const QString SEPARATOR = QStringLiteral(" • ");
}  // namespace

QString display_title(const TrackRow& row)
{
    if (!row.title.isEmpty())
        return row.title;
    return _strip_last_extension(_file_name(row.path));
}

QString card_artist_line(const TrackRow& row)
{
    QString line = _artist_or_unknown(row);
    if (!row.album.isEmpty())
        line += SEPARATOR + row.album;
    return line;
}

QString card_detail_line(const TrackRow& row, bool missing)
{
    QStringList pieces;
    if (missing)
        pieces << QStringLiteral("Introuvable");
    if (!row.year.isEmpty())
        pieces << row.year;
    if (!row.genre.isEmpty())
        pieces << row.genre;
    const QString duration = format_duration(row.duration);
    if (!duration.isEmpty())
        pieces << duration;
    pieces << QStringLiteral("%1 lecture(s)").arg(row.play_count);
    return pieces.join(SEPARATOR);
}

QString panel_details(const TrackRow& row)
{
    QStringList first{_artist_or_unknown(row)};
    for (const QString& piece : {row.album, row.year, row.genre, format_duration(row.duration)})
        if (!piece.isEmpty())
            first << piece;
    const QString second = QStringLiteral("%1 lecture(s) • %2")
                               .arg(row.play_count)
                               .arg(row.favorite != 0 ? QStringLiteral("favori") : QStringLiteral("normal"));
    return first.join(SEPARATOR) + QLatin1Char('\n') + second;
}

QString library_update_text(const LibraryUpdate& update)
{
    QStringList pieces;
    if (update.added > 0)
        pieces << QStringLiteral("%1 ajouté(s)").arg(update.added);
    if (update.updated > 0)
        pieces << QStringLiteral("%1 mis à jour").arg(update.updated);
    if (update.missing > 0)
        pieces << QStringLiteral("%1 introuvable(s)").arg(update.missing);
    if (update.found > 0)
        pieces << QStringLiteral("%1 retrouvé(s)").arg(update.found);
    return QStringLiteral("Bibliothèque à jour : ") + pieces.join(QStringLiteral(", "));
}

QString count_text(qsizetype rows)
{
    return QStringLiteral("%1 titre%2").arg(rows).arg(rows == 1 ? QString() : QStringLiteral("s"));
}

QString status_text(qsizetype rows) { return QStringLiteral("%1 titre(s) affiché(s).").arg(rows); }

int grid_column_count(int viewport_width)
{
    const int width = std::max(viewport_width, GRID_MIN_WIDTH);
    return std::min(GRID_MAX_COLUMNS, width / GRID_COLUMN_WIDTH);
}
