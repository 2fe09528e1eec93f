#pragma once
// Loading a shared library by path and resolving its symbols, for the audio
// engine. No Qt here, so the Windows branch compiles with the mingw-w64 cross
// compiler on its own. Paths and error texts are UTF-8.
#include <string>

namespace dynlib {

// Loads the library; null with `error` set to the system's text on failure.
// On Windows the path is a full path loaded with LoadLibraryW; elsewhere it
// goes to dlopen as given (a bare name uses the ordinary library search).
void* open(const std::string& path, std::string& error);

// Resolves one symbol; null with `error` set to the lookup's text.
void* symbol(void* library, const char* name, std::string& error);

// Unloads a library that open() returned. Errors are ignored.
void close(void* library);

// Registers a folder with the system loader (Windows AddDllDirectory). False
// where the facility does not exist or the call fails.
bool add_dll_directory(const std::string& folder);

// The separator between entries of PATH-like variables.
char path_list_separator();

}  // namespace dynlib
