/*
 * Declares a widget whose setters only store values, while its timer slot asks for the repaints.
 */
#pragma once
#include <QTimer>
#include <QVector>
#include <QWidget>

// Ten glowing bars that follow the playing state, the volume and the equalizer.
class VeloraLiveEQSpectrum : public QWidget {
    Q_OBJECT
public:
    explicit VeloraLiveEQSpectrum(QWidget* parent = nullptr);
    void set_playing(bool value) { playing = value; }
    void set_visual_enabled(bool value) { enabled_visual = value; }
    void set_master_volume(double value);
    void set_eq_bands(const QVector<double>& values);

    bool playing = false;
    bool enabled_visual = true;
    double energy = 0.0;
    double phase = 0.0;
    double master_volume = 0.75;
    // Ten zeros from the start, so indexing by band works before any setter has run.
    QVector<double> eq_bands = QVector<double>(10, 0.0);
    QVector<double> levels = QVector<double>(10, 0.0);
    QVector<double> peaks = QVector<double>(10, 0.0);
    // Created as a child of the widget, which deletes it.
    QTimer* timer = nullptr;

public slots:
    void tick();
};
