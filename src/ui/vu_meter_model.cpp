/*
 * Simulates two VU needles and maps their values to angles, LED brightness and layout. Each step
 * moves energy towards the playing state, shapes raw levels from sines and jitter, then smooths
 * them into levels and held peaks.
 */
#include "ui/vu_meter_model.h"

#include <algorithm>
#include <cmath>

namespace {

double _ballistics(double level, double raw)
{
    // Fast rise, slower fall, like a real needle.
    return raw > level ? 0.8 * level + 0.2 * raw : 0.92 * level + 0.08 * raw;
}

}  // namespace

void VuMeterModel::step(RandomSource& random)
{
    phase += 0.055;
    const double target = playing ? 1.0 : 0.0;
    // Closes 8 % of the gap per tick, so about 28 ticks cover 90 % of a start or stop.
    energy += (target - energy) * 0.08;

    const double bass = 0.34 + 0.28 * std::sin(1.45 * phase);
    const double mid_l = 0.22 * std::sin(3.05 * phase + 0.45);
    const double mid_r = 0.22 * std::sin(2.72 * phase + 1.1);
    const double sparkle_l = 0.1 * std::sin(7.1 * phase);
    const double sparkle_r = 0.1 * std::sin(6.4 * phase + 0.8);
    const double jitter_l = random.uniform(-0.04, 0.05);
    const double jitter_r = random.uniform(-0.04, 0.05);

    // Clamp first, then scale: a stopped meter falls all the way to the stop.
    const double raw_l = std::clamp(bass + mid_l + sparkle_l + jitter_l, 0.02, 1.0) * energy;
    const double raw_r = std::clamp(bass + mid_r + sparkle_r + jitter_r, 0.02, 1.0) * energy;

    level_l = _ballistics(level_l, raw_l);
    level_r = _ballistics(level_r, raw_r);
    // The peak loses 3.2 % per tick but never sits below its level, which was updated just above.
    peak_l = std::max(0.968 * peak_l, level_l);
    peak_r = std::max(0.968 * peak_r, level_r);
}

double vu_needle_angle(double level) { return 152.0 - std::clamp(level, 0.0, 1.0) * 124.0; }

int vu_led_alpha(double peak) { return static_cast<int>(45.0 + 205.0 * std::clamp(peak, 0.0, 1.0)); }

VuMeterGeometry vu_meter_geometry(const QRectF& meter)
{
    const double cx = meter.left() + meter.width() / 2.0;
    const double base_y = meter.top() + meter.height() - 18.0;
    // A 300 x 100 meter has 54 px available, so height decides: radius 49.68 rather than 99.
    const double available = std::max(40.0, base_y - meter.top() - 28.0);
    const double radius = std::max(38.0, std::min(meter.width() * 0.33, available * 0.92));
    return {cx, base_y, radius};
}
