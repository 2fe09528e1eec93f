#pragma once
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include "ui/random_source.h"

class QPainter;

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

// Two analogue needle meters, left and right, driven by the playing state.
class VeloraStereoVUMeter : public QWidget, public VuMeterModel {
    Q_OBJECT
public:
    explicit VeloraStereoVUMeter(QWidget* parent = nullptr);

    void set_random_source(const RandomSource& source) { random = source; }
    void _draw_one_meter(QPainter& painter, const QRectF& rect, const QString& label, double level, double peak);

    // One model step; returns the part of the widget whose pixels may have
    // changed (the needles and LEDs that moved), empty when nothing did.
    QRegion advance();
    // The two meter rectangles for the widget's current size.
    QRectF meter_rect(int channel) const;

    QTimer* timer = nullptr;
    RandomSource random;

public slots:
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the last repaint request showed, per channel, so a tick that moves
    // nothing visible repaints nothing.
    struct _Shown {
        QRect needle;
        double level = -1.0;
        int led_alpha = -1;
    };
    _Shown _shown[2];
};
