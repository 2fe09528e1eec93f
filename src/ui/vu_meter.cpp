#include "ui/vu_meter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

double _ballistics(double level, double raw)
{
    // Fast rise, slower fall, like a real needle.
    return raw > level ? 0.8 * level + 0.2 * raw : 0.92 * level + 0.08 * raw;
}

QPointF _polar(double cx, double base_y, double angle_deg, double distance)
{
    return {cx + distance * std::cos(angle_deg * DEG), base_y - distance * std::sin(angle_deg * DEG)};
}

}  // namespace

void VuMeterModel::step(RandomSource& random)
{
    phase += 0.055;
    const double target = playing ? 1.0 : 0.0;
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
    peak_l = std::max(0.968 * peak_l, level_l);
    peak_r = std::max(0.968 * peak_r, level_r);
}

double vu_needle_angle(double level) { return 152.0 - std::clamp(level, 0.0, 1.0) * 124.0; }

int vu_led_alpha(double peak) { return static_cast<int>(45.0 + 205.0 * std::clamp(peak, 0.0, 1.0)); }

VuMeterGeometry vu_meter_geometry(const QRectF& meter)
{
    const double cx = meter.left() + meter.width() / 2.0;
    const double base_y = meter.top() + meter.height() - 18.0;
    const double available = std::max(40.0, base_y - meter.top() - 28.0);
    const double radius = std::max(38.0, std::min(meter.width() * 0.33, available * 0.92));
    return {cx, base_y, radius};
}

VeloraStereoVUMeter::VeloraStereoVUMeter(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(132);
    setMaximumHeight(146);
    setToolTip(QStringLiteral("Vu-mètre stéréo à aiguilles Velora · L/R · Audio Master"));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VeloraStereoVUMeter::tick);
    timer->start(16);
}

void VeloraStereoVUMeter::tick()
{
    step(random);
    update();
}

void VeloraStereoVUMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(2, 2, -2, -2);
    // No background fill: the panel behind shows around the meters.
    p.setClipRect(r);

    p.setPen(QColor(203, 188, 255, 220));
    p.setFont(QFont(QStringLiteral("Segoe UI"), 8, QFont::Bold));
    p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignTop | Qt::AlignLeft, QStringLiteral("ANALOG STEREO VU · AUDIO MASTER"));

    const double gap = 14.0;
    const double top = r.top() + 18.0;
    const double w = (r.width() - gap) / 2.0;
    const double h = r.height() - 22.0;
    _draw_one_meter(p, QRectF(r.left(), top, w, h), QStringLiteral("L"), level_l, peak_l);
    _draw_one_meter(p, QRectF(r.left() + w + gap, top, w, h), QStringLiteral("R"), level_r, peak_r);
    p.end();
}

void VeloraStereoVUMeter::_draw_one_meter(QPainter& p, const QRectF& rect, const QString& label, double level,
                                          double peak)
{
    p.save();
    // Replaces the widget-wide clip: a tiny meter's arc may overflow its box
    // but must never bleed into the other meter.
    p.setClipRect(rect.adjusted(1, 1, -1, -1));

    QLinearGradient body(rect.topLeft(), rect.bottomRight());
    body.setColorAt(0.0, QColor(14, 10, 18, 245));
    body.setColorAt(0.48, QColor(40, 22, 58, 245));
    body.setColorAt(1.0, QColor(10, 10, 12, 245));
    p.setPen(QPen(QColor(122, 60, 255, 125), 1.2));
    p.setBrush(body);
    p.drawRoundedRect(rect, 18, 18);

    QLinearGradient glass(rect.topLeft(), rect.bottomLeft());
    glass.setColorAt(0.0, QColor(255, 255, 255, 28));
    glass.setColorAt(0.45, QColor(255, 255, 255, 4));
    glass.setColorAt(1.0, QColor(255, 255, 255, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRoundedRect(rect.adjusted(3, 3, -3, -3), 16, 16);

    const VuMeterGeometry g = vu_meter_geometry(rect);
    const QRectF arc_box(g.cx - g.radius, g.base_y - g.radius, 2 * g.radius, 2 * g.radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 38), 2));
    p.drawArc(arc_box, 448, 1984);

    for (int i = 0; i <= 12; ++i) {
        const double angle = 152.0 - (i / 12.0) * 124.0;
        const bool major = i % 3 == 0;
        const double inner = g.radius - (major ? 15.0 : 9.0);
        const QColor colour = i >= 9 ? QColor(215, 162, 74, 215) : QColor(203, 188, 255, 145);
        p.setPen(QPen(colour, major ? 2 : 1));
        p.drawLine(_polar(g.cx, g.base_y, angle, inner), _polar(g.cx, g.base_y, angle, g.radius - 3.0));
    }

    p.setPen(QPen(QColor(255, 206, 92, 185), 3));
    p.drawArc(arc_box.adjusted(5, 5, -5, -5), 448, 352);

    p.setFont(QFont(QStringLiteral("Segoe UI"), 8, QFont::Black));
    p.setPen(QColor(255, 246, 224, 230));
    p.drawText(rect.adjusted(0, 8, 0, 0), Qt::AlignTop | Qt::AlignHCenter, QStringLiteral("VU ") + label);

    p.setFont(QFont(QStringLiteral("Segoe UI"), 6, QFont::Bold));
    p.setPen(QColor(203, 188, 255, 175));
    p.drawText(rect.adjusted(0, 27, 0, 0), Qt::AlignTop | Qt::AlignHCenter, QStringLiteral("-20  -10   -5   0   +3"));

    const double s = std::clamp(level, 0.0, 1.0);
    const QPointF pivot(g.cx, g.base_y);
    const QPointF tip = _polar(g.cx, g.base_y, vu_needle_angle(s), g.radius - 18.0);
    p.setPen(QPen(QColor(255, 211, 88, 80 + static_cast<int>(120 * s)), 6));
    p.drawLine(pivot, tip);
    p.setPen(QPen(QColor(255, 226, 126, 245), 2.4));
    p.drawLine(pivot, tip);
    p.setPen(QPen(QColor(122, 60, 255, 190), 1));
    p.drawLine(pivot, tip);

    p.setBrush(QColor(215, 162, 74, 230));
    p.setPen(QPen(QColor(255, 246, 224, 200), 1));
    p.drawEllipse(pivot, 6, 6);

    p.setBrush(QColor(255, 205, 82, vu_led_alpha(peak)));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(rect.left() + rect.width() - 18, rect.top() + 18), 4.5, 4.5);

    p.restore();
}
