#pragma once
// M3U and M3U8: one location per line, "#EXTINF:seconds,Artist - Title"
// before it, every other "#" line a comment.
#include "library/playlists/playlist_parser.h"

class M3uParser : public PlaylistParser {
public:
    M3uParser(PlaylistRead& out, const QString& playlist_path, bool utf8);
    void parse(const QByteArray& data) override;

private:
    bool utf8_;
};

// The seconds of an "#EXTINF:" line's duration, in ms; -1 when absent,
// negative or not a number. `rest` is what follows the colon.
int extinf_duration_ms(QStringView rest);
