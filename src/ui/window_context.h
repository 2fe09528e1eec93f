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
    // The player's choices come back from the last run and are saved as
    // they change (the program sets it; tests that look at it too).
    bool remember_session = false;
    // Start as on a first run, and forget what was saved (--fresh-start).
    bool forget_session = false;
};
