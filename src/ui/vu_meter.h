#pragma once
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include "ui/random_source.h"
#include "ui/vu_meter_model.h"

class QPainter;

// Two analogue needle meters, left and right, driven by the playing state.
class VeloraStereoVUMeter : public QWidget, public VuMeterModel {
    Q_OBJECT
public:
    explicit VeloraStereoVUMeter(QWidget* parent = nullptr);

    void set_random_source(const RandomSource& source) { random = source; }
    void _draw_one_meter(QPainter& painter, const QRectF& rect, const QString& label, double level, double peak);

    // The model's setter; starting to play also wakes a resting animation.
    void set_playing(bool value);

    // One model step; returns the part of the widget whose pixels may have
    // changed (the needles and LEDs that moved), empty when nothing did.
    QRegion advance();
    // True when the last step moved nothing on screen with nothing playing
    // and the drive gone: the needles rest at the stop until playing starts.
    bool resting() const { return _resting; }
    // The two meter rectangles for the widget's current size.
    QRectF meter_rect(int channel) const;

    QTimer* timer = nullptr;
    RandomSource random;

public slots:
    // One animation step. Once the needles rest at the stop, the timer stops
    // until playing starts again: nothing on screen would move meanwhile.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the last repaint request showed, per channel, so a tick that moves
    // nothing visible repaints nothing. The needle's tip is kept on a grid far
    // finer than the painter resolves: after a stop the level shrinks for
    // minutes, but the needle stops moving on screen within seconds.
    struct _Shown {
        QRect needle;
        qint64 tip_x = -1;
        qint64 tip_y = -1;
        int glow_alpha = -1;
        int led_alpha = -1;
    };
    _Shown _shown[2];
    bool _resting = false;
};
