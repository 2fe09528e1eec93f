// Playlist files benchmark, against a generated catalogue snapshot:
// importing a 10,000-entry M3U8 whose entries all match by path, the same
// with every path stale (matched by tail under a remembered folder, or by
// tags), and exporting 10,000 tracks to M3U8 and XSPF. Each figure is the
// median of several runs; an import includes reading the file and building
// the matcher from the snapshot. The whole import as the window runs it also
// reads the snapshot from a real catalogue file.
//
//   bench_playlists [tracks] [entries]     defaults: 130000 tracks, 10000 entries
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVector>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_machine.h"
#include "library/playlists/playlist_import.h"
#include "library/playlists/playlist_matcher.h"
#include "library/store/database.h"
#include "library/store/track_store.h"
#include "library/playlists/playlist_writer.h"
#include "library/store/path_text.h"

namespace {
constexpr int RUNS = 7;

double median_ms(QVector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Tracks as a real library lays them out: artist, album, numbered title.
CatalogueSnapshot make_snapshot(int tracks)
{
    CatalogueSnapshot snapshot;
    snapshot.folders = {path_text(QStringLiteral("/bench/Musique")), path_text(QStringLiteral("/bench/Dons"))};
    snapshot.tracks.reserve(tracks);
    for (int i = 0; i < tracks; ++i) {
        const int artist = i / 130, album = i / 13, number = i % 13 + 1;
        SnapshotTrack t;
        t.id = i + 1;
        t.artist = QStringLiteral("Artiste %1 Été").arg(artist);
        t.title = QStringLiteral("Morceau %1 de l’album %2").arg(number).arg(album);
        t.path = path_text(QStringLiteral("/bench/Musique/%1/Album %2/%3 %4.flac")
                               .arg(t.artist)
                               .arg(album)
                               .arg(number, 2, 10, QLatin1Char('0'))
                               .arg(t.title));
        t.duration_ms = 180000 + (i * 7919) % 120000;
        snapshot.tracks.append(std::move(t));
    }
    return snapshot;
}

bool write_file(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Imports `file` RUNS times; fails unless every entry matched as `how`.
bool time_import(const char* name, const QString& file, const CatalogueSnapshot& snapshot, int entries, MatchKind how)
{
    QVector<double> runs;
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer timer;
        timer.start();
        PlaylistMatcher matcher(snapshot);
        const PlaylistImport result = import_playlist(file, matcher);
        runs.append(timer.nsecsElapsed() / 1e6);
        const bool all = result.matched == entries
                         && std::all_of(result.entries.begin(), result.entries.end(),
                                        [&](const MatchedEntry& e) { return e.how == how; });
        if (!all) {
            std::fprintf(stderr, "%s: %d of %d matched as expected (%s)\n", name, result.matched, entries,
                         qPrintable(import_summary(result)));
            return false;
        }
    }
    std::printf("RESULT %s %d %d %.1f\n", name, int(snapshot.tracks.size()), entries, median_ms(runs));
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    const int track_count = argc > 1 ? std::atoi(argv[1]) : 130000;
    const int entry_count = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (track_count <= 0 || entry_count <= 0 || entry_count > track_count) {
        std::fprintf(stderr, "usage: bench_playlists [tracks] [entries <= tracks]\n");
        return 2;
    }
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    const CatalogueSnapshot snapshot = make_snapshot(track_count);
    QTemporaryDir dir;
    const QString folder = dir.path();

    // Entries spread over the whole catalogue, in a shuffled-looking order.
    QVector<ExportTrack> picked;
    for (int k = 0; k < entry_count; ++k) {
        const SnapshotTrack& t = snapshot.tracks[int((qint64(k) * 7919) % track_count)];
        picked.append({t.path, t.artist, t.title, t.duration_ms});
    }
    QVector<ExportTrack> moved = picked, renamed = picked;
    for (ExportTrack& t : moved)
        t.path = QStringLiteral("/media/ancien disque") + t.path.mid(6);  // "/bench" replaced
    for (int k = 0; k < renamed.size(); ++k) {
        renamed[k].path = QStringLiteral("/perdu/piste %1.mp3").arg(k);
        renamed[k].duration_ms += 1500;  // re-encoded: within 2 s
    }
    const QString by_path = folder + QStringLiteral("/chemins.m3u8");
    const QString by_tail = folder + QStringLiteral("/deplacee.m3u8");
    const QString by_tags = folder + QStringLiteral("/renommee.m3u8");
    if (!write_file(by_path, m3u8_text(picked, by_path, ExportPaths::Absolute))
        || !write_file(by_tail, m3u8_text(moved, by_tail, ExportPaths::Absolute))
        || !write_file(by_tags, m3u8_text(renamed, by_tags, ExportPaths::Absolute))) {
        std::fprintf(stderr, "cannot write the playlists in %s\n", qPrintable(folder));
        return 1;
    }
    if (!time_import("import_by_path_ms", by_path, snapshot, entry_count, MatchKind::Path)
        || !time_import("import_stale_by_tail_ms", by_tail, snapshot, entry_count, MatchKind::Tail)
        || !time_import("import_stale_by_tags_ms", by_tags, snapshot, entry_count, MatchKind::Tags))
        return 1;

    // The import as the window's worker runs it: the snapshot read from a
    // real catalogue over a read-only connection, then read, match, entries.
    {
        const QString db_file = folder + QStringLiteral("/catalogue.sqlite3");
        try {
            Database db;
            db.open(db_file);
            create_tracks_table(db);
            for (const SnapshotTrack& t : snapshot.tracks)
                db.execute(QStringLiteral("INSERT INTO music_tracks (id, path, title, artist, duration) VALUES (?, ?, ?, ?, ?)"),
                           {t.id, t.path, t.title, t.artist, t.duration_ms / 1000.0});
            db.commit();
        } catch (const DbError& e) {
            std::fprintf(stderr, "cannot write the catalogue: %s\n", e.what());
            return 1;
        }
        QVector<double> runs;
        for (int run = 0; run < RUNS; ++run) {
            QElapsedTimer timer;
            timer.start();
            const PlaylistImportResult result = run_playlist_import(by_path, db_file);
            runs.append(timer.nsecsElapsed() / 1e6);
            if (!result.error.isEmpty() || result.import.matched != entry_count) {
                std::fprintf(stderr, "whole import: %s, %d matched\n", qPrintable(result.error), result.import.matched);
                return 1;
            }
        }
        std::printf("RESULT import_from_catalogue_file_ms %d %.1f\n", entry_count, median_ms(runs));
    }

    for (const ExportFormat format : {ExportFormat::M3u8, ExportFormat::Xspf}) {
        const QString out = folder + (format == ExportFormat::M3u8 ? "/export.m3u8" : "/export.xspf");
        QVector<double> runs;
        for (int run = 0; run < RUNS; ++run) {
            QElapsedTimer timer;
            timer.start();
            const PlaylistWriteError error = write_playlist(out, format, picked, ExportPaths::Relative, true);
            runs.append(timer.nsecsElapsed() / 1e6);
            if (error != PlaylistWriteError::None) {
                std::fprintf(stderr, "%s\n", qPrintable(playlist_write_error_text(error)));
                return 1;
            }
        }
        std::printf("RESULT export_%s_ms %d %.1f\n", format == ExportFormat::M3u8 ? "m3u8" : "xspf", entry_count,
                    median_ms(runs));
    }
    return 0;
}
