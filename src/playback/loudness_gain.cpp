/*
 * Turns a track's loudness figures into one playback gain, limiting only raises.
 */
#include "playback/loudness_gain.h"

#include <algorithm>
#include <cmath>

namespace {
double _limited(double gain_db, std::optional<double> peak_db)
{
    if (gain_db <= 0.0 || !peak_db)
        return gain_db;
    // At -20 LUFS the wanted raise is 6 dB; a peak of -4 dBTP allows 3, one of -0.5 none.
    return std::min(gain_db, std::max(0.0, AUTO_MIX_PEAK_CEILING_DBTP - *peak_db));
}
}  // namespace

double auto_mix_gain_db(const std::optional<MeasuredLevel>& measured,
                        const std::optional<ReplayGainLevel>& replay_gain)
{
    if (measured)
        return _limited(AUTO_MIX_TARGET_LUFS - measured->integrated_lufs, measured->true_peak_dbtp);
    if (replay_gain) {
        std::optional<double> peak_db;
        // Zero has no logarithm, so such a peak counts as not given.
        if (replay_gain->track_peak && *replay_gain->track_peak > 0.0)
            peak_db = 20.0 * std::log10(*replay_gain->track_peak);
        return _limited(replay_gain->track_gain_db + (AUTO_MIX_TARGET_LUFS - REPLAY_GAIN_REFERENCE_LUFS), peak_db);
    }
    return 0.0;
}
