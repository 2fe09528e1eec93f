#pragma once
// What the window is given at start-up besides its controllers.
#include <QString>

struct WindowContext {
    QString title;
    QString icon_file;  // may not exist
    // The loudness pass over the whole catalogue starts once the window is
    // first shown; tests that do not look at it leave it off.
    bool analyse_loudness = true;
};
