/*
 * Makes a press on the groove jump to the value that value_at finds under the mouse and report it
 * as a drag would, while a press on the handle keeps QSlider's own dragging.
 */
#include "ui/seek_slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

int SeekSlider::value_at(const QPoint& pos) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre follows the value, so the usable span is the groove
    // less one handle.
    if (orientation() == Qt::Horizontal) {
        // With a 216 px groove and a 16 px handle the span is 200, so a click 108 px into the
        // groove gives offset 100, the middle of the range. Offsets beyond either end clamp to the
        // end value.
        const int span = groove.width() - handle.width();
        const int offset = pos.x() - groove.x() - handle.width() / 2;
        return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, opt.upsideDown);
    }
    const int span = groove.height() - handle.height();
    const int offset = pos.y() - groove.y() - handle.height() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, opt.upsideDown);
}

void SeekSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const int target = value_at(event->position().toPoint());
            setValue(target);
            // setValue by itself emits only valueChanged; sliderMoved has to be sent by hand to
            // reach listeners that follow drags.
            emit sliderMoved(target);
            event->accept();
            return;
        }
    }
    QSlider::mousePressEvent(event);
}
