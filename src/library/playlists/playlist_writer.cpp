/*
 * Turns a list of tracks into M3U8 or XSPF bytes and puts them on disk. write_playlist checks what
 * already stands at the target, has the whole text built in memory, then writes it through
 * QSaveFile so a failure leaves the earlier file as it was. Both formats clean tags and choose
 * relative or absolute locations through the same helpers, and differ in how they escape a
 * location and in the unit of a duration.
 */
#include "library/playlists/playlist_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamWriter>
#include <cmath>

#include "library/store/path_text.h"

namespace {
// A bare file name is taken from the current directory, so the result is an absolute folder either
// way.
QString _folder_of(const QString& playlist_file)
{
    return QFileInfo(playlist_file).absolutePath();
}

// Tags on one line and valid in XML: control characters become spaces.
QString _clean_tag(const QString& text)
{
    QString out = text;
    // A line break inside a tag would end the #EXTINF line early and make its rest read as a
    // location. "A", newline, "B" becomes "A B".
    for (QChar& c : out)
        if (c.unicode() < 0x20)
            c = u' ';
    return out.trimmed();
}

// The text the entry's location is written as, before any URI encoding;
// `relative` tells which it came out as.
QString _location(const QString& path, const QDir& folder, ExportPaths paths, bool& relative)
{
    relative = false;
    if (paths == ExportPaths::Relative) {
        // From /music/lists, /music/a/b.flac becomes "../a/b.flac". When no relative path exists,
        // as between two Windows drives, Qt gives back an absolute one, and the full path is
        // returned with `relative` false.
        const QString rel = folder.relativeFilePath(path);
        if (!QDir::isAbsolutePath(rel)) {
            relative = true;
            return rel;
        }
    }
    return path;
}

// Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. Unknown durations stay -1.
int _seconds(int duration_ms)
{
    return duration_ms < 0 ? -1 : int(std::lround(duration_ms / 1000.0));
}
}  // namespace

bool all_below_playlist_folder(const QVector<ExportTrack>& tracks, const QString& playlist_file)
{
    // The folder is brought to path text, the form the tracks' paths are in, so that the two can
    // be compared. An empty track list gives true.
    const QString folder = path_text(_folder_of(playlist_file));
    for (const ExportTrack& track : tracks)
        if (!is_below_or_at(track.path, folder))
            return false;
    return true;
}

QByteArray m3u8_text(const QVector<ExportTrack>& tracks, const QString& playlist_file, ExportPaths paths)
{
    const QDir folder(_folder_of(playlist_file));
    QString text = QStringLiteral("#EXTM3U\n");
    text.reserve(tracks.size() * 120);
    for (const ExportTrack& track : tracks) {
        const QString artist = _clean_tag(track.artist);
        const QString title = _clean_tag(track.title);
        // A track of 214600 ms gives "#EXTINF:215,Artist - Title"; without an artist the title
        // follows the comma directly.
        text += QLatin1String("#EXTINF:") + QString::number(_seconds(track.duration_ms)) + u',';
        if (!artist.isEmpty())
            text += artist + QLatin1String(" - ");
        text += title + u'\n';
        bool relative = false;
        const QString location = _location(track.path, folder, paths, relative);
        // The URL form writes the break as %0A and so stays on one line. It is absolute even when
        // relative paths were asked for.
        if (location.contains(u'\n') || location.contains(u'\r')) {
            // A name no line can hold travels as a URL.
            text += QString::fromLatin1(QUrl::fromLocalFile(track.path).toEncoded()) + u'\n';
            continue;
        }
        // A relative name that would read as a comment, a URL or be trimmed.
        if (relative
            && (location.startsWith(u'#') || location.contains(u':') || location.front().isSpace()
                || location.back().isSpace()))
            text += QLatin1String("./");
        // "#1.flac" comes out as "./#1.flac", which still names the same file.
        text += location + u'\n';
    }
    return text.toUtf8();
}

QByteArray xspf_text(const QVector<ExportTrack>& tracks, const QString& playlist_file, ExportPaths paths)
{
    const QDir folder(_folder_of(playlist_file));
    QByteArray data;
    data.reserve(tracks.size() * 200);
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("playlist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // The namespace lands on the playlist tag, which is still open for attributes, so this must
    // come before trackList starts.
    xml.writeDefaultNamespace(QStringLiteral("http://xspf.org/ns/0/"));
    xml.writeStartElement(QStringLiteral("trackList"));
    for (const ExportTrack& track : tracks) {
        xml.writeStartElement(QStringLiteral("track"));
        bool relative = false;
        const QString location = _location(track.path, folder, paths, relative);
        // XSPF locations are URIs. A relative one is percent-encoded except for its slashes: "a
        // b/c#1.flac" becomes "a%20b/c%231.flac". A colon is encoded too, so the start of a name
        // can't read as a scheme.
        xml.writeTextElement(QStringLiteral("location"),
                             relative ? QString::fromLatin1(QUrl::toPercentEncoding(location, "/"))
                                      : QString::fromLatin1(QUrl::fromLocalFile(track.path).toEncoded()));
        if (const QString title = _clean_tag(track.title); !title.isEmpty())
            xml.writeTextElement(QStringLiteral("title"), title);
        if (const QString artist = _clean_tag(track.artist); !artist.isEmpty())
            xml.writeTextElement(QStringLiteral("creator"), artist);
        // Written in milliseconds, unrounded; an unknown duration leaves the element out.
        if (track.duration_ms >= 0)
            xml.writeTextElement(QStringLiteral("duration"), QString::number(track.duration_ms));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

PlaylistWriteError write_playlist(const QString& playlist_file, ExportFormat format,
                                  const QVector<ExportTrack>& tracks, ExportPaths paths, bool overwrite)
{
    const QFileInfo info(playlist_file);
    // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
    // notice a dangling one, which then ends as NotRegularFile.
    if (info.exists() || info.isSymLink()) {
        // Tested before `overwrite`, so that flag can't cause a folder or device to be replaced.
        if (!info.isFile())
            return PlaylistWriteError::NotRegularFile;
        if (!overwrite)
            return PlaylistWriteError::Exists;
    }
    const QByteArray data =
        format == ExportFormat::M3u8 ? m3u8_text(tracks, playlist_file, paths) : xspf_text(tracks, playlist_file, paths);
    QSaveFile file(playlist_file);
    if (!file.open(QIODevice::WriteOnly))
        return PlaylistWriteError::CannotWrite;
    // A short write, on a full disk for instance, drops the temporary file and leaves the target
    // alone.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return PlaylistWriteError::CannotWrite;
    }
    // The target changes only here; a failed commit is reported like a failed write.
    return file.commit() ? PlaylistWriteError::None : PlaylistWriteError::CannotWrite;
}

QString playlist_write_error_text(PlaylistWriteError error)
{
    switch (error) {
    case PlaylistWriteError::None:
        return QString();
    case PlaylistWriteError::Exists:
        return QStringLiteral("Un fichier de ce nom existe déjà.");
    case PlaylistWriteError::NotRegularFile:
        return QStringLiteral("Ce nom désigne un dossier, un tube ou un périphérique : la playlist n’y est pas écrite.");
    case PlaylistWriteError::CannotWrite:
        return QStringLiteral("La playlist ne peut pas être écrite à cet endroit.");
    }
    // Reached only by a value outside the enum.
    return QString();
}
