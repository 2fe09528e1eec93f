#pragma once
// What the window is given at start-up besides its controllers.
#include <QString>

struct WindowContext {
    QString title;
    QString icon_file;  // may not exist
    // Once the window is first shown, the library watches its folders and
    // makes one pass over them (the program sets it; tests leave it off).
    bool keep_library_current = false;
    // The loudness pass over the whole catalogue starts once the window is
    // first shown; tests that do not look at it leave it off.
    bool analyse_loudness = true;
};
