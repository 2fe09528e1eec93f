/*
 * Advances a frame-counted animation and draws its current state. step() moves the counter, the
 * phase and the opacity together, and progress() is derived from the counter alone. Painting only
 * reads that state, so a given state and size describe the same picture each time. The drawing
 * runs from back to front, from panel and glow to texts and progress bar, so reordering the blocks
 * changes what covers what.
 */
#include "app/splash_paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

void MusicSplashAnimation::step()
{
    frame += 1;
    phase += 0.035;
    // With 2600 ms, frame 136 leaves 424 ms and full opacity, frame 137 leaves 408 ms and gives
    // 408 / 420 = 0.97, and from frame 163 on the clamp holds it at 0.
    const int remaining = std::max(0, duration_ms - 16 * frame);
    // Linear fade over the last 420 ms.
    opacity = remaining > 420 ? 1.0 : std::max(0.0, remaining / 420.0);
}

double MusicSplashAnimation::progress() const
{
    // For 2600 ms the bar fills over 2280 ms, so frame 143 (2288 ms) is the first to reach 1.0.
    // The inner max keeps the divisor positive for durations of 320 ms or less.
    return std::min(1.0, 16.0 * frame / std::max(1, duration_ms - 320));
}

void paint_music_splash(QPainter& p, QSize size, const MusicSplashAnimation& a)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn below, so the fade needs no change to the individual colours.
    p.setOpacity(a.opacity);

    const QRectF panel(10, 10, size.width() - 20, size.height() - 20);
    QLinearGradient panel_fill(panel.topLeft(), panel.bottomRight());
    panel_fill.setColorAt(0.0, QColor(8, 4, 13, 242));
    panel_fill.setColorAt(0.45, QColor(23, 8, 38, 244));
    panel_fill.setColorAt(1.0, QColor(4, 4, 8, 242));
    p.setBrush(panel_fill);
    p.setPen(QPen(QColor(170, 110, 255, 95), 1.2));
    p.drawRoundedRect(panel, 34, 34);

    const double cx = size.width() / 2.0;
    const double cy = size.height() / 2.0 - 8;
    const QPointF centre(cx, cy);
    const double pulse = 1.0 + 0.08 * std::sin(2.4 * a.phase);

    QRadialGradient halo(centre, 210 * pulse);
    halo.setColorAt(0.0, QColor(215, 162, 74, 135));
    halo.setColorAt(0.35, QColor(122, 60, 255, 92));
    halo.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    // The gradient turns transparent at 210, inside the half-width of 260 but beyond the
    // half-height of 170: the glow fades out sideways and is cut by the ellipse above and below.
    p.drawEllipse(centre, 260 * pulse, 170 * pulse);

    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        // Adding `i` to the sine's argument shifts each ring's swing, so the rings ripple instead
        // of growing in step.
        const double radius = 68 + 31 * i + 8 * std::sin(2 * a.phase + i);
        const int alpha = 105 - 15 * i;
        const QColor colour = i % 2 == 0 ? QColor(215, 162, 74, alpha) : QColor(122, 60, 255, alpha);
        p.setPen(QPen(colour, i < 2 ? 2.0 : 1.2));
        p.drawEllipse(centre, 1.55 * radius, radius);
    }

    const QPointF triangle[3] = {{cx - 26, cy - 42}, {cx - 26, cy + 42}, {cx + 48, cy}};
    p.setBrush(QColor(215, 162, 74, 230));
    p.setPen(QPen(QColor(255, 222, 145, 200), 2));
    p.drawPolygon(triangle, 3);

    for (int i = 0; i < 44; ++i) {
        const double angle = a.phase * (1.2 + 0.08 * (i % 6)) + 0.47 * i;
        // Radii stay from 80 to 324 and depend on `i` alone, so a dot keeps its orbit between
        // frames. The modulo scatters neighbours: i = 12 gives 308, i = 13 wraps round to 82.
        const double r = 80 + ((19 * i) % 245);
        const double x = cx + std::cos(angle) * r * 1.25;
        const double y = cy + std::sin(angle) * r * 0.62;
        const double dot = 2 + (i % 4);
        p.setPen(Qt::NoPen);
        p.setBrush(i % 3 != 0 ? QColor(215, 162, 74, 90 + 28 * (i % 4)) : QColor(171, 112, 255, 120));
        p.drawEllipse(QPointF(x, y), dot, dot);
        if (i % 11 == 0) {
            p.setPen(QColor(230, 210, 255, 145));
            p.setFont(QFont(QStringLiteral("Segoe UI Symbol"), 13 + (i % 3), QFont::Bold));
            p.drawText(QPointF(x + 4, y - 4), QStringLiteral("♪"));
        }
    }

    p.setPen(QColor(255, 246, 224, 245));
    p.setFont(QFont(QStringLiteral("Segoe UI"), 30, QFont::Black));
    p.drawText(QRectF(0, cy + 98, size.width(), 48), Qt::AlignCenter, QStringLiteral("VELORA MUSIC RIZAD"));

    p.setPen(QColor(203, 188, 255, 210));
    p.setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::Bold));
    p.drawText(QRectF(0, cy + 148, size.width(), 28), Qt::AlignCenter,
               QStringLiteral("OFFLINE MUSIC • AUTO MIX • PRIVATE LIBRARY"));

    const double bar_x = cx - 165;
    // Vertical positions hang on `cy`. At a height of 460 it is 222, which puts the bar at 420 to
    // 427, above the panel's lower edge at 450.
    const double bar_y = cy + 198;
    p.setPen(QPen(QColor(255, 255, 255, 32), 1));
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(QRectF(bar_x, bar_y, 330, 7), 4, 4);
    QLinearGradient bar_fill(QPointF(bar_x, bar_y), QPointF(bar_x + 330, bar_y));
    bar_fill.setColorAt(0, QColor(122, 60, 255, 220));
    bar_fill.setColorAt(1, QColor(215, 162, 74, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(bar_fill);
    // The gradient spans the whole track, not the filled part, so growth uncovers the gold end
    // gradually.
    p.drawRoundedRect(QRectF(bar_x, bar_y, 330 * a.progress(), 7), 4, 4);
}
