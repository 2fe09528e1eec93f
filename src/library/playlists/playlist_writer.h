#pragma once
// Writing playlists as M3U8 and XSPF. Paths are relative to the playlist's
// folder, with "/", or absolute; the file is written beside its place and
// renamed over it, and an existing file is replaced only when the caller
// says so (after asking the user).
#include <QByteArray>
#include <QString>
#include <QVector>

struct ExportTrack {
    QString path;  // path text
    QString artist;
    QString title;
    int duration_ms = -1;
};

enum class ExportFormat { M3u8, Xspf };
enum class ExportPaths { Relative, Absolute };

// Whether every track lies under the folder of `playlist_file`: then
// relative paths need no "../" and travel with the folder.
bool all_below_playlist_folder(const QVector<ExportTrack>& tracks, const QString& playlist_file);

// The file's bytes. Relative paths climb with "../" where they must; a track
// on another drive stays absolute.
QByteArray m3u8_text(const QVector<ExportTrack>& tracks, const QString& playlist_file, ExportPaths paths);
QByteArray xspf_text(const QVector<ExportTrack>& tracks, const QString& playlist_file, ExportPaths paths);

enum class PlaylistWriteError {
    None,
    Exists,          // the file is there and `overwrite` was not given
    NotRegularFile,  // a folder, a FIFO or a device is there: never replaced
    CannotWrite,
};

PlaylistWriteError write_playlist(const QString& playlist_file, ExportFormat format,
                                  const QVector<ExportTrack>& tracks, ExportPaths paths, bool overwrite);

QString playlist_write_error_text(PlaylistWriteError error);
