#pragma once
#include <QTimer>
#include <QWidget>

// Two analogue needle meters, left and right, driven by the playing state.
class VeloraStereoVUMeter : public QWidget {
    Q_OBJECT
public:
    explicit VeloraStereoVUMeter(QWidget* parent = nullptr);
    void set_playing(bool value) { playing = value; }

    bool playing = false;
    double energy = 0.0;
    double phase = 0.0;
    double level_l = 0.0;
    double level_r = 0.0;
    double peak_l = 0.0;
    double peak_r = 0.0;
    QTimer* timer = nullptr;

public slots:
    void tick();
};
