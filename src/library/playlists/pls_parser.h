#pragma once
// PLS: an INI text, "[playlist]", then FileN, TitleN and LengthN (seconds)
// for each N, and NumberOfEntries. Entries follow N, not the lines' order.
#include "library/playlists/playlist_parser.h"

class PlsParser : public PlaylistParser {
public:
    using PlaylistParser::PlaylistParser;
    void parse(const QByteArray& data) override;
};
