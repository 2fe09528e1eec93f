#pragma once
// Reading playlist files: one small parser per format behind one base, which
// decides for all of them what a location names (a local path, a remote
// stream, another playlist) and turns it into the one path text.
#include <QByteArray>
#include <QString>
#include <QVector>

// Bounds that keep a hostile file from costing memory or time.
inline constexpr qint64 PLAYLIST_MAX_BYTES = 16 * 1024 * 1024;
inline constexpr int PLAYLIST_MAX_ENTRIES = 100000;
inline constexpr int PLAYLIST_MAX_LINE = 32 * 1024;  // characters; no real path is longer
inline constexpr int XSPF_MAX_DEPTH = 32;
inline constexpr int XSPF_MAX_ENTITY_EXPANSION = 1024;

enum class PlaylistFormat { M3u, M3u8, Pls, Xspf };

// What the file said about one local entry. `path` is the path text it
// resolves to (empty for an XSPF track that gives only its tags);
// `location` is the text as written.
struct PlaylistFileEntry {
    QString location;
    QString path;
    QString artist;
    QString title;
    int duration_ms = -1;  // unknown
};

// Why a playlist was not read at all.
enum class PlaylistError {
    None,
    NotFound,
    NotRegularFile,  // a folder, a FIFO, a device: never opened
    TooLarge,
    Unreadable,
    NotText,         // binary data
    BadXml,
    XmlEntities,     // an XSPF that declares entities
    XmlTooDeep,
};

struct PlaylistRead {
    PlaylistError error = PlaylistError::None;
    QVector<PlaylistFileEntry> entries;
    int unsupported = 0;        // remote streams and other schemes, never fetched
    int skipped_playlists = 0;  // entries naming this or another playlist
    int invalid = 0;            // empty after cleaning, or climbing out of every folder
    int long_lines = 0;         // lines past PLAYLIST_MAX_LINE, skipped
    bool truncated = false;     // entries past PLAYLIST_MAX_ENTRIES were dropped
};

// The format a file's name gives; otherwise the one its first bytes look like.
PlaylistFormat playlist_format(const QString& file_name, const QByteArray& data);

// Whether a file name has a playlist's extension (.m3u, .m3u8, .pls, .xspf).
bool is_playlist_file_name(const QString& file_name);

// Parses a playlist's bytes. `playlist_path` is the file's own path: relative
// locations resolve against its folder and an entry naming it is skipped.
PlaylistRead parse_playlist(const QByteArray& data, PlaylistFormat format, const QString& playlist_path);

// Reads and parses the playlist file at `path`. Only that file is read; what
// it names is never opened or even looked at on disk.
PlaylistRead read_playlist_file(const QString& path);

// The French text of an error, for the window to show.
QString playlist_error_text(PlaylistError error);

class PlaylistParser {
public:
    PlaylistParser(PlaylistRead& out, const QString& playlist_path);
    virtual ~PlaylistParser() = default;
    PlaylistParser(const PlaylistParser&) = delete;
    PlaylistParser& operator=(const PlaylistParser&) = delete;

    virtual void parse(const QByteArray& data) = 0;

protected:
    // Text of a line-based playlist: UTF-8 when it has a BOM, when the format
    // says so, or when it decodes cleanly; Latin-1 otherwise. Sets NotText
    // (and gives an empty text) for binary data.
    QString decode_text(const QByteArray& data, bool always_utf8);
    // Calls `line` for each line, CRLF, CR or LF; skips and counts lines too
    // long to be a path. Stops once the entries are full.
    template <class F>
    void for_each_line(const QString& text, F&& line);

    // Adds one entry, resolving its location the same way for every format.
    // `is_uri`: the location is a URI reference (XSPF), so percent escapes in
    // a relative one are decoded too; elsewhere only file:// URLs are.
    void add(const QString& location, bool is_uri, const QString& artist, const QString& title, int duration_ms);
    // Adds an entry whose tags are an "Artist - Title" text, as M3U and PLS
    // write them.
    void add_display(const QString& location, const QString& display, int duration_ms);
    bool full() const { return out_.truncated; }

    PlaylistRead& out_;

private:
    QString playlist_path_;
    QString folder_;
};

template <class F>
void PlaylistParser::for_each_line(const QString& text, F&& line)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size && !full()) {
        qsizetype end = start;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end - start > PLAYLIST_MAX_LINE)
            ++out_.long_lines;
        else
            line(QStringView(text).mid(start, end - start).trimmed());
        start = end + 1;
        if (end < size && text[end] == u'\r' && start < size && text[start] == u'\n')
            ++start;
    }
}
