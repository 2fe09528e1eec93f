#pragma once
// Loading a shared library by its full path, without Qt, so the Windows
// branch can be compiled by the cross compiler on its own.
#include <string>

namespace voice_native {

// Opens the library at `utf8_path`; null with `error` filled on failure.
void* open_library(const std::string& utf8_path, std::string* error);
// Address of `name` in `handle`, or null.
void* find_symbol(void* handle, const char* name);
void close_library(void* handle);
// "libvosk.so" or "libvosk.dll".
const char* vosk_library_file_name();

}  // namespace voice_native
