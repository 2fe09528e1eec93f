#pragma once
// XSPF: <track> elements in <trackList>, each with <location> (a URI),
// <title>, <creator> and <duration> in ms. Read with QXmlStreamReader, which
// resolves no external entity; a file that declares entities is refused,
// and depth and expansion are capped.
#include "library/playlists/playlist_parser.h"

class XspfParser : public PlaylistParser {
public:
    using PlaylistParser::PlaylistParser;
    void parse(const QByteArray& data) override;
};
