#pragma once
// The EQ bars' motion, without the widget, so it can be stepped and
// checked without painting.
#include <QVector>

#include "ui/random_source.h"

// The bars' motion, kept apart from the widget so it can be stepped without
// painting. Inputs: playing state, visual mode, master volume, equalizer gains.
struct EqSpectrumModel {
    bool playing = false;
    bool enabled_visual = true;
    double energy = 0.0;
    double phase = 0.0;  // radians, never wrapped
    double master_volume = 0.75;
    QVector<double> eq_bands = QVector<double>(10, 0.0);  // dB, band order
    QVector<double> levels = QVector<double>(10, 0.0);  // fractions of the bar area
    QVector<double> peaks = QVector<double>(10, 0.0);

    // Setters only store; the next tick picks the change up.
    void set_playing(bool value) { playing = value; }
    void set_visual_enabled(bool value) { enabled_visual = value; }
    // Clamped to [0, 1]; NaN is unreadable and sets the default 0.75.
    void set_master_volume(double value);
    // First ten values, padded with 0 dB. A NaN among them zeroes all ten.
    void set_eq_bands(const QVector<double>& values);

    // Bar gain for an equalizer setting: 0.72 at -20 dB, 1.07 at 0, 1.42 at +20.
    static double band_gain(double db);
    // One 16 ms animation step; constants are per tick, not per second.
    void step(RandomSource& random);
};
