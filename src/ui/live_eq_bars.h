#pragma once
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <array>

#include "ui/eq_bars_model.h"
#include "ui/random_source.h"

// Ten glowing bars that follow the playing state, the volume and the equalizer.
class VeloraLiveEQSpectrum : public QWidget, public EqSpectrumModel {
    Q_OBJECT
public:
    explicit VeloraLiveEQSpectrum(QWidget* parent = nullptr);

    void set_random_source(const RandomSource& source) { random = source; }

    // The model's setters; a changed input also wakes a resting animation.
    void set_playing(bool value);
    void set_visual_enabled(bool value);
    void set_master_volume(double value);
    void set_eq_bands(const QVector<double>& values);

    // One model step; returns the part of the widget whose pixels may have
    // changed: the band of the bar area from the highest moving shape down.
    QRegion advance();
    // True when the last step found the bars at rest with nothing driving
    // them: no bar moved on screen and none will until an input changes.
    bool resting() const { return _resting; }

    QTimer* timer = nullptr;
    RandomSource random;

public slots:
    // One animation step. At rest the timer stops until an input changes:
    // the curve's ripple then waits with the bars instead of repainting
    // 60 times a second while nothing plays.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Highest point any bar, glow, peak line or curve reached in the last
    // repaint request; what lies above it did not change since.
    double _shown_top = -1e9;
    QSize _shown_size;
    double _moving_top() const;

    // Per bar, as drawn: fill height and peak height on a fine grid, and the
    // glow's alpha. Equal keys paint equal bars.
    using _BarsKey = std::array<qint64, 30>;
    _BarsKey _bars_key() const;
    _BarsKey _shown_bars{};
    bool _resting = false;
    void _wake();
};
