#include "ui/eq_bars_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Resting shape of the spectrum, loud lows and a softer top.
constexpr std::array<double, 10> BASE_CURVE = {0.92, 0.84, 0.72, 0.58, 0.5, 0.48, 0.55, 0.66, 0.58, 0.44};

}  // namespace

void EqSpectrumModel::set_master_volume(double value)
{
    master_volume = std::isnan(value) ? 0.75 : std::clamp(value, 0.0, 1.0);
}

void EqSpectrumModel::set_eq_bands(const QVector<double>& values)
{
    QVector<double> bands = values.mid(0, 10);
    while (bands.size() < 10)
        bands.append(0.0);
    // A NaN would poison every later level of its bar; treat it as unreadable.
    if (std::any_of(bands.cbegin(), bands.cend(), [](double v) { return std::isnan(v); }))
        bands.fill(0.0);
    eq_bands = bands;
}

double EqSpectrumModel::band_gain(double db)
{
    const double boost = std::clamp(db, -20.0, 20.0);
    return 0.72 + (boost + 20.0) / 40.0 * 0.7;
}

void EqSpectrumModel::step(RandomSource& random)
{
    phase += 0.075;
    const double target = (playing && enabled_visual ? 1.0 : 0.0) * std::max(0.08, master_volume);
    energy += (target - energy) * 0.07;

    for (int i = 0; i < 10; ++i) {
        const double gain = band_gain(eq_bands[i]);
        const double slow = std::sin(phase * (1.12 + 0.045 * i) + 0.52 * i);
        const double fast = std::sin(phase * (3.1 + 0.21 * i) + 1.7 * i);
        const double sparkle = std::sin(phase * (7.2 + 0.37 * i) + i);
        const double noise = random.uniform(-0.08, 0.12);
        double raw = (0.55 * BASE_CURVE[i] + 0.22 * slow + 0.16 * fast + 0.06 * sparkle + noise) * gain;
        // Clamp first, then scale: with no drive every bar sinks to zero.
        raw = std::clamp(raw, 0.015, 1.0) * energy;
        levels[i] = raw > levels[i] ? 0.68 * levels[i] + 0.32 * raw : 0.9 * levels[i] + 0.1 * raw;
        peaks[i] = std::max(0.972 * peaks[i], levels[i]);
    }
}
