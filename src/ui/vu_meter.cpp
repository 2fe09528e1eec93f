#include "ui/vu_meter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

QPointF _polar(double cx, double base_y, double angle_deg, double distance)
{
    return {cx + distance * std::cos(angle_deg * DEG), base_y - distance * std::sin(angle_deg * DEG)};
}

// A coordinate on a 1/2^20 px grid: Qt's rasterisers work on 1/64 px (26.6)
// or 1/65536 px (16.16) fixed point, so two points that meet here paint alike.
qint64 _fine(double px) { return std::llround(px * 1048576.0); }

// Below this drive no needle moves by a grid step any more.
constexpr double _REST_ENERGY = 1e-8;

int _glow_alpha(double s) { return 80 + static_cast<int>(120 * s); }

}  // namespace


VeloraStereoVUMeter::VeloraStereoVUMeter(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(132);
    setMaximumHeight(146);
    setToolTip(QStringLiteral("Vu-mètre stéréo à aiguilles Velora · L/R · Audio Master"));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VeloraStereoVUMeter::tick);
    timer->start(16);
}

QRectF VeloraStereoVUMeter::meter_rect(int channel) const
{
    const QRect r = rect().adjusted(2, 2, -2, -2);
    const double gap = 14.0;
    const double w = (r.width() - gap) / 2.0;
    return {r.left() + channel * (w + gap), r.top() + 18.0, w, r.height() - 22.0};
}

QRegion VeloraStereoVUMeter::advance()
{
    step(random);
    QRegion dirty;
    // Dirty areas are whole rows: the painter's gradients are computed
    // span by span, so a span cut at another left edge could differ in
    // the last bit of a colour.
    auto rows = [this](double top, double bottom) {
        const int y0 = static_cast<int>(std::floor(top));
        return QRect(0, y0, width(), static_cast<int>(std::ceil(bottom)) - y0 + 1);
    };
    const double levels[2] = {level_l, level_r};
    const double peaks[2] = {peak_l, peak_r};
    for (int ch = 0; ch < 2; ++ch) {
        const QRectF m = meter_rect(ch);
        const VuMeterGeometry g = vu_meter_geometry(m);
        const double s = std::clamp(levels[ch], 0.0, 1.0);
        const QPointF tip = _polar(g.cx, g.base_y, vu_needle_angle(s), g.radius - 18.0);
        // The glow is 6 px wide with square caps, and the hub has a radius
        // of 6: 8 px around the stroke covers both with their antialiasing.
        const QRect needle = rows(std::min(g.base_y, tip.y()) - 8, std::max(g.base_y, tip.y()) + 8);
        _Shown& shown = _shown[ch];
        const qint64 tip_x = _fine(tip.x());
        const qint64 tip_y = _fine(tip.y());
        const int glow = _glow_alpha(s);
        if (tip_x != shown.tip_x || tip_y != shown.tip_y || glow != shown.glow_alpha || needle != shown.needle) {
            dirty += shown.needle | needle;
            shown.tip_x = tip_x;
            shown.tip_y = tip_y;
            shown.glow_alpha = glow;
            shown.needle = needle;
        }
        const int alpha = vu_led_alpha(peaks[ch]);
        if (alpha != shown.led_alpha) {
            dirty += rows(m.top() + 18 - 6, m.top() + 18 + 6);
            shown.led_alpha = alpha;
        }
    }
    _resting = dirty.isEmpty() && !playing && energy < _REST_ENERGY;
    return dirty & rect();
}

void VeloraStereoVUMeter::set_playing(bool value)
{
    if (value != playing && timer && !timer->isActive())
        timer->start();
    VuMeterModel::set_playing(value);
}

void VeloraStereoVUMeter::tick()
{
    // Only what moved is repainted: the rest of a frame would come out
    // pixel for pixel the same as the last one.
    const QRegion dirty = advance();
    if (!dirty.isEmpty())
        update(dirty);
    if (_resting && timer)
        timer->stop();
}

void VeloraStereoVUMeter::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(2, 2, -2, -2);
    // No background fill: the panel behind shows around the meters.
    p.setClipRect(r);
    const QRect clip = event->rect();

    // Drawing wholly outside the repainted area is skipped; it would be
    // clipped away anyway.
    const QFont title_font(QStringLiteral("Segoe UI"), 8, QFont::Bold);
    if (clip.top() <= r.top() + QFontMetricsF(title_font, this).height() + 2) {
        p.setPen(QColor(203, 188, 255, 220));
        p.setFont(title_font);
        p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignTop | Qt::AlignLeft,
                   QStringLiteral("ANALOG STEREO VU · AUDIO MASTER"));
    }
    for (int ch = 0; ch < 2; ++ch) {
        const QRectF m = meter_rect(ch);
        if (m.intersects(clip))
            _draw_one_meter(p, m, ch == 0 ? QStringLiteral("L") : QStringLiteral("R"), ch == 0 ? level_l : level_r,
                            ch == 0 ? peak_l : peak_r);
    }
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
    p.setPen(QPen(QColor(255, 211, 88, _glow_alpha(s)), 6));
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
