#pragma once
// The progress bar: a click on its groove seeks to the clicked place, as a
// drag there would, instead of stepping a page towards it.
#include <QSlider>

class SeekSlider : public QSlider {
    Q_OBJECT
public:
    explicit SeekSlider(Qt::Orientation orientation, QWidget* parent = nullptr) : QSlider(orientation, parent) {}

    // The value under `pos`, in widget coordinates.
    int value_at(const QPoint& pos) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
