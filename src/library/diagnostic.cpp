/*
 * Makes one pass over the stored tracks to count problems, then lays the counts out as five lines
 * of French text.
 */
#include "library/diagnostic.h"

#include <QFileInfo>

#include "library/covers.h"
#include "library/database.h"
#include "library/track_store.h"

LibraryHealth diagnose_tracks(Database& db)
{
    LibraryHealth h;
    for (const TrackRow& t : read_all_tracks(db)) {
        ++h.total;
        // The counts overlap: one row lacking file, cover and artist adds one to each.
        if (!QFileInfo::exists(t.path))
            ++h.missing;
        if (sanitize_cover_file(t.cover_path).isEmpty())
            ++h.no_cover;
        if (t.artist.isEmpty())
            ++h.no_artist;
        if (t.favorite != 0)
            ++h.favorites;
    }
    return h;
}

QString health_report_text(const LibraryHealth& h)
{
    return QStringLiteral("Total : %1\nIntrouvables : %2\nSans pochette : %3\nSans artiste : %4\nFavoris : %5")
        .arg(h.total)
        .arg(h.missing)
        .arg(h.no_cover)
        .arg(h.no_artist)
        .arg(h.favorites);
}
