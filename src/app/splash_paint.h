#pragma once
// The animated splash's clock and picture, free of any window so the build
// can also render them into the splash video.
#include <QSize>

class QPainter;

// The animated emblem's clock, kept apart from the window so it can be stepped
// and painted without one. It counts ticks of 16 ms, not elapsed time.
struct MusicSplashAnimation {
    int duration_ms = 2600;
    int frame = 0;
    double phase = 0.0;  // radians
    double opacity = 1.0;

    void step();
    // Progress bar fraction, full shortly before the fade ends.
    double progress() const;
};

// Paints one frame of the animated emblem into a widget of `size`.
void paint_music_splash(QPainter& painter, QSize size, const MusicSplashAnimation& animation);
