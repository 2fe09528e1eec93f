/*
 * Checks the gain in dB that auto_mix_gain_db gives for a measured level, a ReplayGain level, both
 * or neither, one table row per case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "playback/loudness_gain.h"

namespace {

TEST(LoudnessGain, MeasuredThenReplayGainThenNothing)
{
    // Measured rows aim at -14: a level of -8 needs -6. A raise stops where the peak would pass
    // -1: -20 asks for 6, but a peak of -4 leaves room for 3. ReplayGain values are first moved up
    // by 4, and their peak is linear: 0.5 is about -6.02 dB, so a raise of 2 + 4 = 6 ends near
    // 5.02.
    const struct {
        const char* name;
        std::optional<MeasuredLevel> measured;
        std::optional<ReplayGainLevel> replay_gain;
        double gain_db;
    } cases[] = {
        {"loud track lowered", MeasuredLevel{-8.0, 0.5}, std::nullopt, -6.0},
        {"lowering ignores the peak", MeasuredLevel{-10.0, 2.0}, std::nullopt, -4.0},
        {"quiet track raised freely", MeasuredLevel{-20.0, -10.0}, std::nullopt, 6.0},
        {"raise stops at -1 dBTP", MeasuredLevel{-20.0, -4.0}, std::nullopt, 3.0},
        {"raise ends exactly at the ceiling", MeasuredLevel{-16.0, -3.0}, std::nullopt, 2.0},
        {"peak above the ceiling: not raised", MeasuredLevel{-20.0, -0.5}, std::nullopt, 0.0},
        {"on target", MeasuredLevel{-14.0, -1.0}, std::nullopt, 0.0},
        {"measured figures win", MeasuredLevel{-12.0, -3.0}, ReplayGainLevel{5.0, 0.1}, -2.0},
        {"ReplayGain moved to -14 LUFS", std::nullopt, ReplayGainLevel{-6.5, std::nullopt}, -2.5},
        {"ReplayGain raise limited by its peak", std::nullopt, ReplayGainLevel{2.0, 0.5}, 20 * std::log10(0.5) * -1 - 1.0},
        {"ReplayGain peak over full scale", std::nullopt, ReplayGainLevel{1.0, 1.2}, 0.0},
        {"ReplayGain lowered whatever the peak", std::nullopt, ReplayGainLevel{-9.0, 1.2}, -5.0},
        {"nothing known", std::nullopt, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(auto_mix_gain_db(c.measured, c.replay_gain), c.gain_db, 1e-9);
    }
}

}  // namespace
