/*
 * Takes stock of the stored tracks, then words the result for display. diagnose_tracks() makes one
 * pass over the tracks for the counts, and a second over the skipped files to pair each with a
 * stored track of the same key. health_report_text() works from that result alone and does not
 * touch the database.
 */
#include "library/store/diagnostic.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/store/path_text.h"
#include "library/current/library_files.h"
#include "library/files/scan.h"
#include "library/store/track_store.h"

LibraryHealth diagnose_tracks(Database& db)
{
    LibraryHealth h;
    for (const TrackRow& t : read_all_tracks(db)) {
        ++h.total;
        // The tests are independent: one track can count as missing, without cover and without
        // artist at once.
        if (!path_exists(t.path))
            ++h.missing;
        if (sanitize_cover_file(t.cover_path).isEmpty())
            ++h.no_cover;
        if (t.artist.isEmpty())
            ++h.no_artist;
        if (t.favorite != 0)
            ++h.favorites;
    }
    const QVector<SkippedFile> skipped = read_skipped_files(db);
    // With no skipped file the key table is not read at all.
    if (skipped.isEmpty())
        return h;
    // Their twin: the first stored row holding the same key.
    const LibraryKeys keys = read_library_keys(db);
    for (const SkippedFile& file : skipped) {
        SkippedDuplicate d{QDir::toNativeSeparators(file.path), QString()};
        // Several rows can share a key. The walk stays within equal keys and stops at the first
        // whose path can still be read; if none can, the twin stays empty.
        for (auto it = keys.find(file.key); it != keys.end() && it.key() == file.key && d.twin.isEmpty(); ++it)
            if (const std::optional<QString> path = read_track_path(db, it.value()))
                d.twin = QDir::toNativeSeparators(*path);
        h.duplicates.append(d);
    }
    return h;
}

QString health_report_text(const LibraryHealth& h)
{
    QString text = QStringLiteral("Total : %1\nIntrouvables : %2\nSans pochette : %3\nSans artiste : %4\nFavoris : %5")
                       .arg(h.total)
                       .arg(h.missing)
                       .arg(h.no_cover)
                       .arg(h.no_artist)
                       .arg(h.favorites);
    if (h.duplicates.isEmpty())
        return text;
    // A box of reasonable height: the first ones, then how many more.
    constexpr qsizetype LISTED = 12;
    text += QStringLiteral("\n\nDoublons ignorés : %1").arg(h.duplicates.size());
    for (qsizetype i = 0; i < std::min(LISTED, h.duplicates.size()); ++i) {
        const SkippedDuplicate& d = h.duplicates.at(i);
        // Both paths go into one arg() call, which fills the markers in a single pass: a file name
        // containing "%2" is not taken for a marker.
        text += d.twin.isEmpty() ? QStringLiteral("\n%1").arg(shown_path(d.path))
                                 : QStringLiteral("\n%1\n    doublon de %2").arg(shown_path(d.path), shown_path(d.twin));
    }
    // With 15 duplicates, 12 are listed and this line announces the other 3; with exactly 12 it is
    // left out.
    if (h.duplicates.size() > LISTED)
        text += QStringLiteral("\n… et %1 autre(s)").arg(h.duplicates.size() - LISTED);
    return text;
}
