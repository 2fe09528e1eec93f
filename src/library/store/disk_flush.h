#pragma once
// Writing out what the system still holds in memory for a disk, ahead of a
// commit that would otherwise wait for it.
#include <QString>

// Writes out everything pending on the file system that holds `file`: the
// pages a long transaction has spilled and the files written beside it (a
// scan's covers). On Linux the commit's fsync waits for those as well, with
// the window frozen; flushed first on another thread, the commit is quick.
// Only the folder of `file` is opened, never the file: closing any descriptor
// of an SQLite file drops the locks its connection holds. Safe on any thread.
// False when the folder cannot be opened; the commit then simply waits.
bool flush_file_system_of(const QString& file);
