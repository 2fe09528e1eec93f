/*
 * Turns track rows, library updates and loudness figures into the French texts on screen, and
 * works out the grid's column count. The functions keep no state between calls. Lines with
 * optional parts collect the non-empty pieces in a list and join them at the end, so a missing
 * value leaves no stray separator. Loudness texts take their numbers from french_decimal and
 * french_count.
 */
#include "ui/track_text.h"

#include <QStringList>
#include <cmath>
#include <cstdlib>

#include "library/library_controller.h"
#include "library/store/path_text.h"
#include "library/store/track_store.h"
#include "playback/duration_text.h"

namespace {
// The file name of a stored path, whatever separator the path was stored with.
QString _file_name(const QString& path)
{
    // lastIndexOf gives -1 when a separator is absent. With neither present, cut + 1 is 0 and the
    // whole path is the name; with both, the later one wins, so "a\b/c.mp3" gives "c.mp3".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Drops the last extension; leading dots belong to the name (".hidden" stays whole).
QString _strip_last_extension(const QString& name)
{
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    // The dot must come after the first character that is not a dot. ".hidden" has first 1 and dot
    // 0 and stays whole; ".hidden.mp3" has its last dot at 7 and becomes ".hidden"; "a.tar.gz"
    // loses only ".gz".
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
    return _strip_last_extension(_file_name(shown_path(row.path)));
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
    // Added even at zero, so the line is never empty. A missing track with year 1999, no genre, no
    // duration text and no plays reads "Introuvable • 1999 • 0 lecture(s)".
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

// Expects at least one count above zero; with none, only the prefix is left.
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

QString french_decimal(double value, bool plus_sign)
{
    // Rounded first, so that -0.04 reads "0,0" with no sign.
    const qint64 tenths = std::llround(value * 10.0);
    // Digits come from the absolute value and the sign is added apart: dividing -5 tenths by 10
    // gives 0 and would lose the minus. -9.84 becomes -98 tenths, then "9,8" behind the minus
    // sign.
    const QString digits = QStringLiteral("%1,%2").arg(std::llabs(tenths) / 10).arg(std::llabs(tenths) % 10);
    if (tenths < 0)
        return QChar(0x2212) + digits;
    // The plus also depends on the rounded value, so 0.04 reads "0,0" even with plus_sign.
    return tenths > 0 && plus_sign ? QLatin1Char('+') + digits : digits;
}

QString french_count(qint64 value)
{
    QString digits = QString::number(std::llabs(value));
    // Works from the right, so an insertion never shifts the positions still to come. 1234567 gets
    // spaces at 4, then 1; stopping at 0 keeps a three-digit number free of a leading space.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(0x00A0));
    return value < 0 ? QChar(0x2212) + digits : digits;
}

QString loudness_text(std::optional<double> integrated_lufs, bool from_replay_gain, double gain_db)
{
    if (!integrated_lufs && !from_replay_gain)
        return QString();
    // A measured level takes precedence over the ReplayGain label when both are there.
    const QString level =
        integrated_lufs ? french_decimal(*integrated_lufs) + QStringLiteral(" LUFS") : QStringLiteral("ReplayGain");
    return level + QStringLiteral(" · ") + french_decimal(gain_db, true) + QStringLiteral(" dB");
}

QString loudness_progress_text(int done, int total)
{
    return QStringLiteral("Analyse du volume : %1 / %2").arg(french_count(done), french_count(total));
}

QString count_text(qsizetype rows)
{
    return QStringLiteral("%1 titre%2").arg(rows).arg(rows == 1 ? QString() : QStringLiteral("s"));
}

QString status_text(qsizetype rows) { return QStringLiteral("%1 titre(s) affiché(s).").arg(rows); }

int grid_column_count(int viewport_width)
{
    // Widths under 900 count as 900, and 900 / 285 gives the minimum of 3 columns. The fourth
    // comes at 1140, the fifth at 1425, and wider views stay at 5.
    const int width = std::max(viewport_width, GRID_MIN_WIDTH);
    return std::min(GRID_MAX_COLUMNS, width / GRID_COLUMN_WIDTH);
}
