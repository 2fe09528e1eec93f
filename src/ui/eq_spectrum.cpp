/*
 * Stores the inputs of an equalizer display and requests a repaint from a 16 ms timer, so the
 * setters need no update() call.
 */
#include "ui/eq_spectrum.h"

#include <algorithm>
#include <cmath>

VeloraLiveEQSpectrum::VeloraLiveEQSpectrum(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(118);
    setMaximumHeight(132);
    setToolTip(QStringLiteral("Spectre EQ vivant · mode PRO VISUAL · glow violet/or · peak hold"));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VeloraLiveEQSpectrum::tick);
    timer->start(16);
}

void VeloraLiveEQSpectrum::set_master_volume(double value)
{
    master_volume = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.75;
}

void VeloraLiveEQSpectrum::set_eq_bands(const QVector<double>& values)
{
    // Keeps the size at ten: {3, 4} gains eight zeros, and an eleventh value is dropped.
    QVector<double> bands = values.mid(0, 10);
    while (bands.size() < 10)
        bands.append(0.0);
    eq_bands = bands;
}

void VeloraLiveEQSpectrum::tick() { update(); }
