#pragma once
// What the library is given at start-up.
#include <QString>

struct LibraryContext {
    QString db_file;  // the catalogue's SQLite file
};
