#pragma once
// What the window is given at start-up besides its controllers.
#include <QString>

struct WindowContext {
    QString title;
    QString icon_file;  // may not exist
};
