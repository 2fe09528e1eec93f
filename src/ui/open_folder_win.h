#pragma once
// The Windows shell's "open" action on a folder: shows it in the file manager.
// Kept free of Qt so the cross compiler can build it on its own.
#ifdef _WIN32
bool shell_open_folder(const wchar_t* folder);
#endif
