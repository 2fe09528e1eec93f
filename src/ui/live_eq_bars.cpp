#include "ui/live_eq_bars.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "playback/playback_logic.h"

namespace {

// A length on a 1/2^20 px grid: Qt's rasterisers work on 1/64 px (26.6) or
// 1/65536 px (16.16) fixed point, so lengths that meet here paint alike.
qint64 _fine(double px) { return std::llround(px * 1048576.0); }

// Below this drive no bar moves by a grid step any more.
constexpr double _REST_ENERGY = 1e-8;

}  // namespace

VeloraLiveEQSpectrum::VeloraLiveEQSpectrum(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(118);
    setMaximumHeight(132);
    setToolTip(QStringLiteral("Spectre EQ vivant · mode PRO VISUAL · glow violet/or · peak hold"));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VeloraLiveEQSpectrum::tick);
    timer->start(16);
}

double VeloraLiveEQSpectrum::_moving_top() const
{
    const QRect r = rect().adjusted(2, 2, -2, -2);
    const QRect bars = r.adjusted(12, 28, -12, -20);
    const double H = bars.height();
    const double B = bars.bottom();
    double top = B;
    for (int i = 0; i < 10; ++i) {
        top = std::min(top, B - H * std::clamp(levels[i], 0.0, 1.0) - 2);  // glow
        top = std::min(top, B - H * std::clamp(peaks[i], 0.0, 1.0) - 1);  // 2 px peak line
    }
    for (int s = 0; s < 80; ++s) {
        const int band = std::min(9, static_cast<int>(10 * (s / 79.0)));
        const double y = 0.72 * levels[band] + 0.1 * std::sin(3 * phase + 0.29 * s);
        top = std::min(top, B - std::clamp(y, 0.0, 1.0) * H - 0.7);  // 1.4 px curve
    }
    return top;
}

void VeloraLiveEQSpectrum::set_playing(bool value)
{
    if (value != playing)
        _wake();
    EqSpectrumModel::set_playing(value);
}

void VeloraLiveEQSpectrum::set_visual_enabled(bool value)
{
    if (value != enabled_visual)
        _wake();
    EqSpectrumModel::set_visual_enabled(value);
}

void VeloraLiveEQSpectrum::set_master_volume(double value)
{
    const double before = master_volume;
    EqSpectrumModel::set_master_volume(value);
    if (master_volume != before)
        _wake();
}

void VeloraLiveEQSpectrum::set_eq_bands(const QVector<double>& values)
{
    const QVector<double> before = eq_bands;
    EqSpectrumModel::set_eq_bands(values);
    if (eq_bands != before)
        _wake();
}

void VeloraLiveEQSpectrum::_wake()
{
    if (timer && !timer->isActive())
        timer->start();
}

VeloraLiveEQSpectrum::_BarsKey VeloraLiveEQSpectrum::_bars_key() const
{
    // The same geometry as paintEvent.
    const QRect bars = rect().adjusted(2, 2, -2, -2).adjusted(12, 28, -12, -20);
    const double H = bars.height();
    _BarsKey key{};
    for (int i = 0; i < 10; ++i) {
        const double level = std::clamp(levels[i], 0.0, 1.0);
        key[3 * i] = _fine(H * level);
        key[3 * i + 1] = static_cast<int>(85 * level);
        key[3 * i + 2] = _fine(H * std::clamp(peaks[i], 0.0, 1.0));
    }
    return key;
}

QRegion VeloraLiveEQSpectrum::advance()
{
    step(random);
    const _BarsKey drawn = _bars_key();
    _resting = !(playing && enabled_visual) && energy < _REST_ENERGY && drawn == _shown_bars && size() == _shown_size;
    _shown_bars = drawn;
    const double top = _moving_top();
    double from = std::min(top, _shown_top);
    if (size() != _shown_size)
        from = 0;  // a resize repaints everything anyway
    _shown_top = top;
    _shown_size = size();
    // Below the bar area the glows reach 2 px; one more for antialiasing.
    const QRect bars = rect().adjusted(14, 30, -14, -22);
    const int y0 = std::max(0, static_cast<int>(std::floor(from)) - 2);
    const int y1 = bars.bottom() + 4;
    return QRegion(QRect(0, y0, width(), y1 - y0 + 1)) & rect();
}

void VeloraLiveEQSpectrum::tick()
{
    // Only the band where bars and the curve move is repainted: above it a
    // frame would come out pixel for pixel the same as the last one.
    update(advance());
    // The frame just asked for shows the model as it now stands; it stays on
    // screen until an input wakes the animation.
    if (_resting && timer)
        timer->stop();
}

void VeloraLiveEQSpectrum::paintEvent(QPaintEvent* event)
{
    const QRect clip = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(2, 2, -2, -2);
    p.setClipRect(r);

    QLinearGradient background(r.topLeft(), r.bottomRight());
    background.setColorAt(0.0, QColor(10, 8, 14, 245));
    background.setColorAt(0.52, QColor(31, 15, 48, 242));
    background.setColorAt(1.0, QColor(8, 8, 10, 245));
    p.setPen(QPen(QColor(122, 60, 255, 125), 1.2));
    p.setBrush(background);
    p.drawRoundedRect(r, 16, 16);

    // Text wholly outside the repainted area is skipped; it would be
    // clipped away anyway.
    const QFont title_font(QStringLiteral("Segoe UI"), 8, QFont::Black);
    if (clip.top() <= r.top() + 8 + QFontMetricsF(title_font, this).height() + 2) {
        p.setFont(title_font);
        p.setPen(QColor(203, 188, 255, 235));
        p.drawText(r.adjusted(10, 8, -10, 0), Qt::AlignTop | Qt::AlignLeft,
                   QStringLiteral("LIVE EQ SPECTRUM · PRO VISUAL"));
    }

    const QRect bars = r.adjusted(12, 28, -12, -20);
    const double bw = std::max(10.0, (bars.width() - 72) / 10.0);
    const double H = bars.height();
    const double B = bars.bottom();

    // The fill gradient spans the whole bar area, so only tall bars reach gold.
    const QFont label_font(QStringLiteral("Segoe UI"), 6, QFont::Bold);
    const double label_height = QFontMetricsF(label_font, this).height();
    for (int i = 0; i < 10; ++i) {
        const double x = bars.left() + i * (bw + 8);
        const double level = std::clamp(levels[i], 0.0, 1.0);
        const double peak = std::clamp(peaks[i], 0.0, 1.0);
        const double filled = H * level;
        const double peak_y = B - H * peak;

        p.setPen(QPen(QColor(255, 255, 255, 18), 1));
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(QRectF(x, bars.top(), bw, H), 5, 5);

        p.setPen(Qt::NoPen);
        p.setBrush(QColor(122, 60, 255, 35 + static_cast<int>(85 * level)));
        p.drawRoundedRect(QRectF(x - 2, B - filled - 2, bw + 4, filled + 4), 7, 7);

        QLinearGradient fill(QPointF(x, B), QPointF(x, bars.top()));
        fill.setColorAt(0.0, QColor(122, 60, 255, 220));
        fill.setColorAt(0.58, QColor(216, 156, 255, 230));
        fill.setColorAt(1.0, QColor(215, 162, 74, 245));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(x, B - filled, bw, filled), 5, 5);

        p.setPen(QPen(QColor(255, 214, 112, 200), 2));
        p.drawLine(QPointF(x, peak_y), QPointF(x + bw, peak_y));

        const QRectF label(x - 4, r.bottom() - 18, bw + 8, 12);
        if (label.adjusted(-label_height, -label_height, label_height, label_height).intersects(clip)) {
            p.setFont(label_font);
            p.setPen(QColor(215, 162, 74, 210));
            p.drawText(label, Qt::AlignCenter, eq_band_names()[i]);
        }
    }

    if (r.width() > 100) {
        p.setPen(QPen(QColor(215, 162, 74, 125), 1.4));
        QPointF previous;
        for (int s = 0; s < 80; ++s) {
            const double t = s / 79.0;
            const int band = std::min(9, static_cast<int>(10 * t));
            const double y = 0.72 * levels[band] + 0.1 * std::sin(3 * phase + 0.29 * s);
            const QPointF point(bars.left() + t * bars.width(), B - std::clamp(y, 0.0, 1.0) * H);
            if (s > 0)
                p.drawLine(previous, point);
            previous = point;
        }
    }
    p.end();
}
