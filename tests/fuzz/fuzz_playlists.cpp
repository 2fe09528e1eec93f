// The playlist parsers on any bytes. The first byte picks the format; what
// they read is matched against a small catalogue, written out again in both
// formats and read back, so the writers' output is fuzzed through the
// parsers too.
#include <cstddef>
#include <cstdint>

#include "library/playlists/playlist_matcher.h"
#include "library/playlists/playlist_parser.h"
#include "library/playlists/playlist_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const PlaylistFormat formats[] = {PlaylistFormat::M3u, PlaylistFormat::M3u8, PlaylistFormat::Pls,
                                             PlaylistFormat::Xspf};
    const PlaylistFormat format = formats[data[0] % 4];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString playlist = QStringLiteral("/fuzz/lists/input.m3u");
    const PlaylistRead read = parse_playlist(bytes, format, playlist);

    CatalogueSnapshot snapshot;
    snapshot.folders = {QStringLiteral("/music"), QStringLiteral("/fuzz")};
    snapshot.tracks = {{1, QStringLiteral("/music/A/B/01.mp3"), QStringLiteral("A"), QStringLiteral("Un"), 1000},
                       {2, QStringLiteral("/fuzz/lists/a.mp3"), QStringLiteral("A - B"), QStringLiteral("C"), -1}};
    PlaylistMatcher matcher(snapshot);
    const PlaylistImport result = matcher.match_all(read);
    (void)import_summary(result);
    (void)import_notices(result);

    QVector<ExportTrack> tracks;
    for (const PlaylistFileEntry& entry : read.entries)
        if (!entry.path.isEmpty() && tracks.size() < 64)
            tracks.append({entry.path, entry.artist, entry.title, entry.duration_ms});
    for (const ExportPaths paths : {ExportPaths::Relative, ExportPaths::Absolute}) {
        (void)parse_playlist(m3u8_text(tracks, playlist, paths), PlaylistFormat::M3u8, playlist);
        (void)parse_playlist(xspf_text(tracks, playlist, paths), PlaylistFormat::Xspf, playlist);
    }
    return 0;
}
