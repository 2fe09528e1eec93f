#include "ui/card_shadow.h"

#include <QBackingStore>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Where the shadow reaches, as Qt's drop-shadow filter pads it: the shape
// moved by the offset and grown by the blur radius, with the shape itself.
QRectF _shadow_bounds(const QRectF& rect, qreal blur, QPointF offset)
{
    return rect.united(rect.translated(offset).adjusted(-blur, -blur, blur, blur));
}

// Qt's drop-shadow filter, drawing additively: the shadow lands in an empty
// picture as it is, and a black shape drawn over it leaves its colour
// channels alone, so they keep the shadow even under the shape, where the
// card's rounded edges will let it through.
class _ShadowUnderShape : public QGraphicsDropShadowEffect {
protected:
    void draw(QPainter* painter) override
    {
        painter->setCompositionMode(QPainter::CompositionMode_Plus);
        QGraphicsDropShadowEffect::draw(painter);
    }
};

// How much of the shadow reaches each pixel (0 to 255) around a rounded
// rectangle `shape`, in a picture covering `bounds`, as Qt's filter makes it.
QImage _shadow_mask(const QRectF& bounds, const QRectF& shape, qreal corner, qreal blur, QPointF offset, qreal dpr)
{
    QGraphicsScene scene;
    QPainterPath path;
    path.addRoundedRect(shape, corner, corner);
    QGraphicsPathItem* item = scene.addPath(path, Qt::NoPen, Qt::black);
    auto* effect = new _ShadowUnderShape;
    effect->setBlurRadius(blur);
    effect->setOffset(offset);
    effect->setColor(Qt::white);
    item->setGraphicsEffect(effect);  // the item takes it
    QImage image((bounds.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), bounds.size()), bounds);
    painter.end();
    return image;
}

ShadowPatch _make_patch(qreal blur, QPointF offset, const QColor& color, qreal corner_radius, QSize parity_of,
                        qreal dpr)
{
    // Far enough from a corner, the shadow of a side no longer changes along
    // it: Qt's blur falls to 2/255 within one radius.
    const int corner = static_cast<int>(std::ceil(corner_radius + 2 * blur)) + 2;
    const int width = 2 * corner + 1 + (parity_of.width() % 2 == 0 ? 1 : 0);
    const int height = 2 * corner + 1 + (parity_of.height() % 2 == 0 ? 1 : 0);
    const QRectF shape(0, 0, width, height);
    const QRectF bounds = _shadow_bounds(shape, blur, offset).toAlignedRect();

    // The mask in the colour, as the filter colours it.
    QImage shadow = _shadow_mask(bounds, shape, corner_radius, blur, offset, dpr);
    const QRgb tint = qPremultiply(color.rgba());
    for (int y = 0; y < shadow.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < shadow.width(); ++x) {
            const int reach = qRed(line[x]);
            auto scaled = [reach](int channel) { return (channel * reach + 127) / 255; };
            line[x] = qRgba(scaled(qRed(tint)), scaled(qGreen(tint)), scaled(qBlue(tint)), scaled(qAlpha(tint)));
        }
    }
    return {shadow, QRect(static_cast<int>(-bounds.left()), static_cast<int>(-bounds.top()), width, height), corner};
}

// Paints `patch` around `card`: corners as they are, the sides stretched
// along the card, and nothing under the card's straight edges, which hide
// whatever lies below them.
void _draw_patch(QPainter& painter, const ShadowPatch& patch, const QRect& card)
{
    const qreal dpr = patch.image.devicePixelRatio();
    const QRect s = patch.shape;
    const int c = patch.corner;
    const int image_w = qRound(patch.image.width() / dpr);
    const int image_h = qRound(patch.image.height() / dpr);
    // Cell edges in the patch and on the card: outside, corner, middle,
    // corner, outside.
    const int px[6] = {0, s.left(), s.left() + c, s.left() + s.width() - c, s.left() + s.width(), image_w};
    const int py[6] = {0, s.top(), s.top() + c, s.top() + s.height() - c, s.top() + s.height(), image_h};
    const int right = card.left() + card.width();
    const int bottom = card.top() + card.height();
    const int cx[6] = {card.left() - s.left(), card.left(), card.left() + c, right - c, right,
                       right + image_w - px[4]};
    const int cy[6] = {card.top() - s.top(), card.top(), card.top() + c, bottom - c, bottom,
                       bottom + image_h - py[4]};
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 5; ++col) {
            const bool inside = row > 0 && row < 4 && col > 0 && col < 4;
            const bool rounded_corner = (row == 1 || row == 3) && (col == 1 || col == 3);
            if (inside && !rounded_corner)
                continue;
            const QRectF target(cx[col], cy[row], cx[col + 1] - cx[col], cy[row + 1] - cy[row]);
            const QRectF source(px[col] * dpr, py[row] * dpr, (px[col + 1] - px[col]) * dpr,
                                (py[row + 1] - py[row]) * dpr);
            if (target.width() > 0 && target.height() > 0 && source.width() > 0 && source.height() > 0)
                painter.drawImage(target, patch.image, source);
        }
    }
}

}  // namespace

const ShadowPatch& card_shadow_patch(qreal blur_radius, QPointF offset, const QColor& color, qreal corner_radius,
                                     QSize parity_of, qreal device_pixel_ratio)
{
    // A handful of looks (rest, hover) at one or two pixel ratios: kept for good.
    using Key = std::tuple<qreal, qreal, qreal, QRgb, qreal, int, int, qreal>;
    static std::map<Key, ShadowPatch> patches;
    const Key key{blur_radius, offset.x(), offset.y(), color.rgba(), corner_radius, parity_of.width() % 2,
                  parity_of.height() % 2, device_pixel_ratio};
    auto found = patches.find(key);
    if (found == patches.end())
        found = patches
                    .emplace(key, _make_patch(blur_radius, offset, color, corner_radius, parity_of,
                                              device_pixel_ratio))
                    .first;
    return found->second;
}

CardShadowEffect::CardShadowEffect(qreal corner_radius, QObject* parent)
    : QGraphicsEffect(parent), corner_radius_(corner_radius)
{
}

void CardShadowEffect::set_shadow(qreal blur_radius, QPointF offset, const QColor& color)
{
    if (blur_radius == blur_radius_ && offset == offset_ && color == color_)
        return;
    blur_radius_ = blur_radius;
    offset_ = offset;
    color_ = color;
    // The reach changes with blur and offset; this also repaints the area.
    updateBoundingRect();
}

QRectF CardShadowEffect::boundingRectFor(const QRectF& rect) const
{
    return _shadow_bounds(rect, blur_radius_, offset_);
}

void CardShadowEffect::draw(QPainter* painter)
{
    if (blur_radius_ > 0 || !offset_.isNull()) {
        const QRect card = sourceBoundingRect(Qt::LogicalCoordinates).toAlignedRect();
        const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        const ShadowPatch& patch = card_shadow_patch(blur_radius_, offset_, color_, corner_radius_, card.size(), dpr);
        painter->save();
        // The stretched sides are uniform along the card: nearest copies them exactly.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        _draw_patch(*painter, patch, card);
        painter->restore();
    }
    // For the window, drawSource paints the widget straight into it. A grab
    // or a render paints through one shared painter, where drawSource would
    // shift the widget by its position a second time: there the widget is
    // drawn from a picture of it instead.
    auto* widget = qobject_cast<QWidget*>(parent());
    QBackingStore* store = widget != nullptr ? widget->window()->backingStore() : nullptr;
    if (store != nullptr && painter->device() == store->paintDevice()) {
        drawSource(painter);
        return;
    }
    QPoint at;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, NoPad);
    painter->drawPixmap(at, picture);
}
