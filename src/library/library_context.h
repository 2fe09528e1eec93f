#pragma once
// What the library is given at start-up.
#include <QString>

struct LibraryContext {
    QString db_file;  // the catalogue's SQLite file
    // How long a statement waits for another program's lock on the file.
    int busy_timeout_ms = 5000;
    // How long a background pass keeps its transaction open before it
    // commits and lets the user's writes in.
    int transaction_ms = 500;
};
