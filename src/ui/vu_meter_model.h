#pragma once
// The VU meter's needle motion and scale rules, without the widget, so they
// can be stepped and checked without painting.
#include <QRectF>

#include "ui/random_source.h"

// The needle motion, kept apart from the widget so it can be stepped without
// painting. Only input: whether playback runs; the rest is a synthetic model.
struct VuMeterModel {
    bool playing = false;
    double energy = 0.0;
    double phase = 0.0;  // radians, never wrapped
    double level_l = 0.0;  // 0 = left end stop, 1 = right end stop
    double level_r = 0.0;
    double peak_l = 0.0;
    double peak_r = 0.0;

    void set_playing(bool value) { playing = value; }
    // One 16 ms animation step; constants are per tick, not per second.
    void step(RandomSource& random);
};

// Needle angle in degrees, counter-clockwise from 3 o'clock: 152 at rest, 28 at full scale.
double vu_needle_angle(double level);
// Peak LED alpha: 45 at rest, 250 at full peak.
int vu_led_alpha(double peak);

// Where one meter's pivot and scale sit inside its rectangle.
struct VuMeterGeometry {
    double cx;
    double base_y;
    double radius;
};
VuMeterGeometry vu_meter_geometry(const QRectF& meter);
