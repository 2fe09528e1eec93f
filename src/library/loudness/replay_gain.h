#pragma once
// ReplayGain track tags, for tracks whose loudness has not been measured.
#include <QString>
#include <optional>

struct ReplayGainTags {
    std::optional<double> track_gain_db;  // relative to the ReplayGain reference level
    std::optional<double> track_peak;     // linear, 1.0 is full scale

    bool operator==(const ReplayGainTags&) const = default;
};

// "-6.52 dB", "+1.2 dB", "3.1dB", "-6,52 dB" or a bare number; anything else,
// or a gain beyond ±60 dB, gives nothing.
std::optional<double> parse_replay_gain_db(const QString& text);
// A positive linear peak ("0.988547"), at most 100 (+40 dBFS); else nothing.
std::optional<double> parse_replay_gain_peak(const QString& text);

// REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK from any tag of the file:
// ID3v2 TXXX frames, APE items (also on MP3 files beside an ID3v2 tag),
// Vorbis comments, MP4 freeform atoms ("----:com.apple.iTunes:…") and ASF
// attributes, names in any case. The first tag with a readable gain gives
// both values. Never fails: an unreadable file gives nothing.
ReplayGainTags read_replay_gain(const QString& path);
