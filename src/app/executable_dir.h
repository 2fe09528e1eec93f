#pragma once
// Folder of the running executable, as UTF-8. No Qt, so the Windows branch
// compiles on its own.
#include <string>

std::string executable_dir_utf8(const char* argv0);
