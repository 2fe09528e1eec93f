/*
 * Turns playlist text into entries: parse() carries the title and duration of an #EXTINF line to
 * the next location line, hands all three to add_display and then forgets them, so a location
 * without such a line gets an empty title and -1.
 */
#include "library/playlists/m3u_parser.h"

#include <cmath>

M3uParser::M3uParser(PlaylistRead& out, const QString& playlist_path, bool utf8)
    : PlaylistParser(out, playlist_path)
    , utf8_(utf8)
{
}

int extinf_duration_ms(QStringView rest)
{
    // "123,…", "-1,…", "123.5 tvg-id=\"x\",…"
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u',' && !rest[end].isSpace())
        ++end;
    bool ok = false;
    const double seconds = rest.left(end).toDouble(&ok);
    // The upper limit keeps the result within int: 1e6 seconds make 1,000,000,000 ms. "123.5"
    // gives 123500, "-1" gives -1.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 1e6)
        return -1;
    return int(std::lround(seconds * 1000));
}

void M3uParser::parse(const QByteArray& data)
{
    const QString text = decode_text(data, utf8_);
    if (out_.error != PlaylistError::None)
        return;
    QString display;
    int duration_ms = -1;
    for_each_line(text, [&](QStringView line) {
        if (line.isEmpty())
            return;
        if (line.startsWith(u'#')) {
            if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
                const QStringView rest = line.mid(8);
                duration_ms = extinf_duration_ms(rest);
                const qsizetype comma = rest.indexOf(u',');
                display = comma < 0 ? QString() : rest.mid(comma + 1).trimmed().toString();
            }
            return;
        }
        add_display(line.toString(), display, duration_ms);
        display.clear();
        duration_ms = -1;
    });
}
