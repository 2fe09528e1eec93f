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
