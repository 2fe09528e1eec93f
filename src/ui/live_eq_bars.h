#pragma once
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "ui/random_source.h"

// The bars' motion, kept apart from the widget so it can be stepped without
// painting. Inputs: playing state, visual mode, master volume, equalizer gains.
struct EqSpectrumModel {
    bool playing = false;
    bool enabled_visual = true;
    double energy = 0.0;
    double phase = 0.0;  // radians, never wrapped
    double master_volume = 0.75;
    QVector<double> eq_bands = QVector<double>(10, 0.0);  // dB, band order
    QVector<double> levels = QVector<double>(10, 0.0);  // fractions of the bar area
    QVector<double> peaks = QVector<double>(10, 0.0);

    // Setters only store; the next tick picks the change up.
    void set_playing(bool value) { playing = value; }
    void set_visual_enabled(bool value) { enabled_visual = value; }
    // Clamped to [0, 1]; NaN is unreadable and sets the default 0.75.
    void set_master_volume(double value);
    // First ten values, padded with 0 dB. A NaN among them zeroes all ten.
    void set_eq_bands(const QVector<double>& values);

    // Bar gain for an equalizer setting: 0.72 at -20 dB, 1.07 at 0, 1.42 at +20.
    static double band_gain(double db);
    // One 16 ms animation step; constants are per tick, not per second.
    void step(RandomSource& random);
};

// Ten glowing bars that follow the playing state, the volume and the equalizer.
class VeloraLiveEQSpectrum : public QWidget, public EqSpectrumModel {
    Q_OBJECT
public:
    static const QStringList BAND_NAMES;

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
