/*
 * Turns a playlist file into a list of entries with absolute paths, tags and durations, or into an
 * error. The file is first checked and read within a size limit, then its format is chosen and the
 * parser for that format runs. The format parsers share a base whose methods decode the text and
 * pass each entry through the same checks, writing entries, counters and errors into one result
 * they all refer to. Entries that cannot be local tracks are counted rather than stored, and any
 * error empties the list.
 */
#include "library/playlists/playlist_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include "library/playlists/m3u_parser.h"
#include "library/playlists/pls_parser.h"
#include "library/playlists/xspf_parser.h"
#include "library/store/path_text.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
bool _ends_with_any(const QString& name, std::initializer_list<const char*> suffixes)
{
    for (const char* suffix : suffixes)
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

// The scheme of a URL ("http", "file"), lower case; empty for a path. One
// letter before the colon is a drive ("C:\…"), not a scheme.
QString _scheme(const QString& location)
{
    const qsizetype colon = location.indexOf(u':');
    if (colon < 2 || !location.at(0).isLetter() || location.at(0).unicode() > 0x7f)
        return QString();
    // A slash is not a scheme character, so a path with a later colon, such as "a/b:c", stays a
    // path.
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t c = location.at(i).unicode();
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+'
                        || c == u'-' || c == u'.';
        if (!ok)
            return QString();
    }
    return location.left(colon).toLower();
}

bool _is_drive_path(const QString& path)
{
    // Expects "/" separators, so callers convert "\" first. "C:a.mp3", without the slash, does not
    // count.
    return path.size() >= 3 && path.at(0).unicode() < 0x80 && path.at(0).isLetter() && path.at(1) == u':'
           && path.at(2) == u'/';
}

// Whether the path, with "/" separators, goes above its root through "..".
bool _climbs_out(const QString& path)
{
    // For "a/../../b" the depth goes 1, 0, -1, so it climbs out; "/a/b/../c" does not.
    int depth = 0;
    for (const QStringView part : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (--depth < 0)
                return true;
        } else if (part != u".") {
            ++depth;
        }
    }
    return false;
}

#ifdef _WIN32
// Names Windows gives to devices in every folder ("CON", "NUL.m3u", "COM1").
bool _is_windows_device_name(const QString& path)
{
    if (path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./")))
        return true;
    QString base = QFileInfo(path).fileName();
    // The device name ends at the first dot and ignores case: "nul.m3u" gives "NUL".
    base = base.left(base.indexOf(u'.') < 0 ? base.size() : base.indexOf(u'.')).trimmed().toUpper();
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL")
        return true;
    return base.size() == 4 && (base.startsWith(u"COM") || base.startsWith(u"LPT")) && base.at(3) >= u'1'
           && base.at(3) <= u'9';
}
#endif
}  // namespace

bool is_playlist_file_name(const QString& file_name)
{
    return _ends_with_any(file_name, {".m3u", ".m3u8", ".pls", ".xspf"});
}

PlaylistFormat playlist_format(const QString& file_name, const QByteArray& data)
{
    // A known extension decides, whatever the data holds; the content is looked at only for other
    // names.
    if (file_name.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
        return PlaylistFormat::M3u8;
    if (file_name.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive))
        return PlaylistFormat::M3u;
    if (file_name.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive))
        return PlaylistFormat::Pls;
    if (file_name.endsWith(QLatin1String(".xspf"), Qt::CaseInsensitive))
        return PlaylistFormat::Xspf;
    // The first 512 bytes are enough to spot XML, with or without a UTF-8 byte order mark, or a
    // PLS header. Anything else is taken as M3U, which needs no header.
    const QByteArray head = data.left(512).trimmed().toLower();
    if (head.startsWith("<?xml") || head.startsWith("<playlist") || head.startsWith("\xef\xbb\xbf<"))
        return PlaylistFormat::Xspf;
    if (head.startsWith("[playlist]"))
        return PlaylistFormat::Pls;
    return PlaylistFormat::M3u;
}

PlaylistParser::PlaylistParser(PlaylistRead& out, const QString& playlist_path)
    : out_(out)
    , playlist_path_(path_text(QFileInfo(playlist_path).absoluteFilePath()))
    , folder_(QDir::fromNativeSeparators(QFileInfo(playlist_path).absolutePath()))
{
}

QString PlaylistParser::decode_text(const QByteArray& data, bool always_utf8)
{
    QString text;
    // A byte order mark settles the encoding. Without one the data is tried as UTF-8 and, if that
    // fails, read again as Latin-1, which accepts any byte. With always_utf8 there is no second
    // try, and bad bytes stay as replacement characters.
    if (const auto bom = QStringConverter::encodingForData(data)) {
        QStringDecoder decoder(*bom);
        text = decoder(data);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8);
        text = utf8(data);
        if (utf8.hasError() && !always_utf8)
            text = QString::fromLatin1(data);
    }
    // Old DOS tools end a text with Ctrl-Z.
    while (text.endsWith(QChar(0x1a)))
        text.chop(1);
    // Control characters other than tab, line feed, carriage return and form feed mean binary
    // data. Since the empty text returned could also come from an empty file, the error field is
    // what tells the two apart.
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f') {
            out_.error = PlaylistError::NotText;
            return QString();
        }
    }
    return text;
}

void PlaylistParser::add(const QString& raw, bool is_uri, const QString& artist, const QString& title,
                         int duration_ms)
{
    if (full())
        return;
    PlaylistFileEntry entry;
    entry.location = raw.trimmed();
    entry.artist = artist.trimmed();
    entry.title = title.trimmed();
    entry.duration_ms = duration_ms;
    // Such an entry keeps an empty path, and the matcher goes straight to its tags.
    if (entry.location.isEmpty()) {
        // An XSPF track may name its song by its tags alone.
        if (entry.artist.isEmpty() && entry.title.isEmpty())
            return;
    } else {
        QString path = entry.location;
        const QString scheme = _scheme(path);
        if (scheme == u"file") {
            QUrl url(path);
            if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
                url.setHost(QString());  // "file://localhost/x" is this machine's /x
            path = url.toLocalFile();
            if (path.size() >= 4 && path.at(0) == u'/' && _is_drive_path(path.mid(1)))
                path.remove(0, 1);  // "/C:/Musique/…" from file:///C:/Musique/…
            if (path.isEmpty()) {
                ++out_.invalid;
                return;
            }
        } else if (!scheme.isEmpty()) {
            // Any scheme but "file", such as a web stream's "http", has no local file to match.
            ++out_.unsupported;
            return;
        } else if (is_uri) {
            // Only locations known to be URIs are decoded: "a%20b.mp3" becomes "a b.mp3" there,
            // while in a plain path "%20" may really be part of the name.
            path = QUrl::fromPercentEncoding(path.toUtf8());
        }
        // Playlists written on Windows use "\" in relative paths too.
        path.replace(u'\\', u'/');
        const bool absolute = path.startsWith(u'/') || _is_drive_path(path);
        if (!absolute)
            path = folder_ + u'/' + path;
        // Tested on the joined path, so ".." may leave the playlist's folder but not go above the
        // root. From "/home/u/lists", "../a.mp3" is accepted and "../../../../a.mp3" is counted as
        // invalid.
        if (_climbs_out(path)) {
            ++out_.invalid;
            return;
        }
        entry.path = path_text(path);
        if (entry.path.isEmpty()) {
            ++out_.invalid;
            return;
        }
        // A playlist inside a playlist is counted and not opened, so lists that name each other
        // cannot loop.
        if (entry.path == playlist_path_ || is_playlist_file_name(entry.path)) {
            ++out_.skipped_playlists;
            return;
        }
    }
    // Checked last, so only an entry that would otherwise have been stored marks the list as
    // truncated; skipped and invalid ones do not use up the limit.
    if (out_.entries.size() >= PLAYLIST_MAX_ENTRIES) {
        out_.truncated = true;
        return;
    }
    out_.entries.append(std::move(entry));
}

void PlaylistParser::add_display(const QString& location, const QString& display, int duration_ms)
{
    // Split at the first " - "; the matcher tries the others, since artists
    // and titles may hold one too.
    const qsizetype dash = display.indexOf(QLatin1String(" - "));
    // Without a separator the whole text is the title. The matcher needs an artist too, so such an
    // entry can match by its location only.
    if (dash < 0)
        add(location, false, QString(), display, duration_ms);
    else
        add(location, false, display.left(dash), display.mid(dash + 3), duration_ms);
}

PlaylistRead parse_playlist(const QByteArray& data, PlaylistFormat format, const QString& playlist_path)
{
    PlaylistRead out;
    switch (format) {
    case PlaylistFormat::M3u:
    case PlaylistFormat::M3u8:
        M3uParser(out, playlist_path, format == PlaylistFormat::M3u8).parse(data);
        break;
    case PlaylistFormat::Pls:
        PlsParser(out, playlist_path).parse(data);
        break;
    case PlaylistFormat::Xspf:
        XspfParser(out, playlist_path).parse(data);
        break;
    }
    // Entries added before the error was met are dropped, so a caller never gets half a list. The
    // counters keep their values.
    if (out.error != PlaylistError::None)
        out.entries.clear();
    return out;
}

namespace {
PlaylistError _read_file(const QString& path, QByteArray& data)
{
#ifndef _WIN32
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The type is checked before any open: opening a FIFO waits for a
    // writer, and opening some devices acts on them.
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PlaylistError::NotFound : PlaylistError::Unreadable;
    if (!S_ISREG(st.st_mode))
        return PlaylistError::NotRegularFile;
    if (st.st_size > PLAYLIST_MAX_BYTES)
        return PlaylistError::TooLarge;
    int fd;
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the file's place since the check,
    // O_NOCTTY keeps a terminal from becoming the process's own, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile. A signal can interrupt the call, hence the
    // retry.
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return PlaylistError::Unreadable;
    // The name may have been swapped between the two looks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return PlaylistError::NotRegularFile;
    }
    // The size now comes from the opened file. The extra byte shows whether it has grown: a
    // 10-byte file gets 11 bytes of room, reads 10, then gets 0 at the end and stops.
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return PlaylistError::Unreadable;
        }
        if (n == 0)
            break;
        got += n;
        // A full buffer means there may be more to read, so it doubles, up to one byte past the
        // limit. Once that is full the loop ends, and the last line of the function reports the
        // file as too large.
        if (got == data.size() && data.size() <= PLAYLIST_MAX_BYTES)
            data.resize(std::min<qsizetype>(data.size() * 2, PLAYLIST_MAX_BYTES + 1));  // it grew
    }
    ::close(fd);
    // Cuts off the unused room, which would otherwise be parsed as text.
    data.resize(got);
#else
    const QFileInfo info(path);
    // Tested on the name alone, before anything asks the system about the path.
    if (_is_windows_device_name(path))
        return PlaylistError::NotRegularFile;
    if (!info.exists())
        return PlaylistError::NotFound;
    if (!info.isFile())
        return PlaylistError::NotRegularFile;
    if (info.size() > PLAYLIST_MAX_BYTES)
        return PlaylistError::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PlaylistError::Unreadable;
    // One byte past the limit is enough to tell a file that is too large from one that just fits.
    data = file.read(PLAYLIST_MAX_BYTES + 1);
#endif
    return data.size() > PLAYLIST_MAX_BYTES ? PlaylistError::TooLarge : PlaylistError::None;
}
}  // namespace

PlaylistRead read_playlist_file(const QString& path)
{
    QByteArray data;
    if (const PlaylistError error = _read_file(path, data); error != PlaylistError::None) {
        PlaylistRead out;
        out.error = error;
        return out;
    }
    // The path goes along with the data because relative entries are resolved against the
    // playlist's folder.
    return parse_playlist(data, playlist_format(path, data), path);
}

QString playlist_error_text(PlaylistError error)
{
    // With no default case, a compiler can warn when a new error has no sentence here.
    switch (error) {
    case PlaylistError::None:
        return QString();
    case PlaylistError::NotFound:
        return QStringLiteral("Ce fichier de playlist est introuvable.");
    case PlaylistError::NotRegularFile:
        return QStringLiteral("Ce n’est pas un fichier ordinaire (dossier, tube ou périphérique) : il n’est pas ouvert.");
    case PlaylistError::TooLarge:
        return QStringLiteral("Ce fichier est trop gros pour une playlist (plus de %1 Mo).")
            .arg(PLAYLIST_MAX_BYTES / (1024 * 1024));
    case PlaylistError::Unreadable:
        return QStringLiteral("Ce fichier de playlist ne peut pas être lu.");
    case PlaylistError::NotText:
        return QStringLiteral("Ce fichier n’est pas une playlist : il contient des données binaires.");
    case PlaylistError::BadXml:
        return QStringLiteral("Cette playlist XSPF est mal formée.");
    case PlaylistError::XmlEntities:
        return QStringLiteral("Cette playlist XSPF déclare des entités : elle est refusée.");
    case PlaylistError::XmlTooDeep:
        return QStringLiteral("Cette playlist XSPF est imbriquée trop profondément.");
    }
    return QString();
}
