#pragma once
// Auto Mix plays every track at the same loudness: the gain a track gets,
// from its measured figures, else from its ReplayGain tags, else none.
#include <QtGlobal>
#include <optional>

inline constexpr double AUTO_MIX_TARGET_LUFS = -14.0;
// A raised track's true peak stays at or below this.
inline constexpr double AUTO_MIX_PEAK_CEILING_DBTP = -1.0;
// ReplayGain 2 gains bring a track to -18 LUFS.
inline constexpr double REPLAY_GAIN_REFERENCE_LUFS = -18.0;

struct MeasuredLevel {
    double integrated_lufs = 0.0;
    double true_peak_dbtp = 0.0;
};

struct ReplayGainLevel {
    double track_gain_db = 0.0;
    std::optional<double> track_peak;  // linear, 1.0 is full scale
};

// Where a track's sound lies, from its measure: its first and last
// positions above -60 dBFS, and its length as decoded.
struct SoundSpan {
    qint64 start_ms = 0;
    qint64 end_ms = 0;
    qint64 duration_ms = 0;
};

// What playback knows of a track's levels when it starts it.
struct TrackLoudness {
    std::optional<MeasuredLevel> measured;
    std::optional<ReplayGainLevel> replay_gain;
    std::optional<SoundSpan> sound;  // known once measured
};

// Gain in dB: target minus the track's loudness. A track is raised only as
// far as its peak stays at or below the ceiling (one already above it is not
// raised at all); lowering is never limited. Measured figures come first;
// ReplayGain's gain is moved to the same target (+4 dB) and limited by its
// peak when given; with neither, 0 dB.
double auto_mix_gain_db(const std::optional<MeasuredLevel>& measured,
                        const std::optional<ReplayGainLevel>& replay_gain);

inline double auto_mix_gain_db(const TrackLoudness& loudness)
{
    return auto_mix_gain_db(loudness.measured, loudness.replay_gain);
}
