#pragma once
// What the library is given at start-up.
#include <QString>

struct LibraryContext {
    QString db_file;  // the catalogue's SQLite file
    // How long a statement waits for another program's lock on the file.
    int busy_timeout_ms = 5000;
};
