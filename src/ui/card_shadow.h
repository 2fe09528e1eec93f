#pragma once
// A track card's drop shadow, painted from a small picture blurred once per
// look, instead of rendering the whole card off screen and blurring it again
// on every paint as Qt's drop-shadow effect does.
#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>
#include <QRect>

// The shadow of an opaque rounded rectangle, as a nine-patch: `image` holds
// the shadow (and nothing of the shape itself) around a `shape` rectangle
// whose corners reach `corner` pixels in; the single row and column between
// the corners stretch along the card's sides. Coordinates are in the image's
// logical pixels.
struct ShadowPatch {
    QImage image;
    QRect shape;
    int corner = 0;
};

// The patch for one look and one card size parity (Qt halves the picture
// before blurring, so the far sides depend on whether the size is odd).
// Made once with Qt's own drop-shadow filter on a small rounded rectangle,
// then kept for the life of the program.
const ShadowPatch& card_shadow_patch(qreal blur_radius, QPointF offset, const QColor& color, qreal corner_radius,
                                     QSize parity_of, qreal device_pixel_ratio);

// Draws the shadow under the widget it is set on, then the widget itself,
// straight into the window: the widget's shape is taken to be an opaque
// rounded rectangle of `corner_radius`, as the card style draws it.
class CardShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit CardShadowEffect(qreal corner_radius, QObject* parent = nullptr);

    void set_shadow(qreal blur_radius, QPointF offset, const QColor& color);
    qreal blur_radius() const { return blur_radius_; }
    QPointF offset() const { return offset_; }
    QColor color() const { return color_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal corner_radius_;
    qreal blur_radius_ = 0;
    QPointF offset_;
    QColor color_;
};
