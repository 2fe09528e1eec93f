#pragma once
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "ui/eq_bars_model.h"
#include "ui/random_source.h"

// Ten glowing bars that follow the playing state, the volume and the equalizer.
class VeloraLiveEQSpectrum : public QWidget, public EqSpectrumModel {
    Q_OBJECT
public:
    explicit VeloraLiveEQSpectrum(QWidget* parent = nullptr);

    void set_random_source(const RandomSource& source) { random = source; }

    // One model step; returns the part of the widget whose pixels may have
    // changed: the band of the bar area from the highest moving shape down.
    QRegion advance();

    QTimer* timer = nullptr;
    RandomSource random;

public slots:
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Highest point any bar, glow, peak line or curve reached in the last
    // repaint request; what lies above it did not change since.
    double _shown_top = -1e9;
    QSize _shown_size;
    double _moving_top() const;
};
