/*
 * Gives one set of functions for opening, querying and closing a shared library, built on
 * LoadLibrary on Windows and dlopen elsewhere. The opaque handle from open_library feeds
 * find_symbol until close_library releases it; addresses taken from it must not be used after the
 * library is unloaded.
 */
#include "voice/native_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace voice_native {

#ifdef _WIN32

namespace {
std::wstring _widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The explicit length keeps the terminator out of both counts, as std::wstring adds its own:
    // "é.dll" is 6 bytes and gives n = 5. A zero length is an error for this call, hence the early
    // return.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}
}  // namespace

void* open_library(const std::string& utf8_path, std::string* error)
{
    // The library's own runtime DLLs sit beside it: let the loader look there.
    HMODULE module = LoadLibraryExW(_widen(utf8_path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr && error != nullptr)
        *error = "LoadLibrary a échoué (code " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}

void close_library(void* handle)
{
    if (handle != nullptr)
        FreeLibrary(reinterpret_cast<HMODULE>(handle));
}

const char* vosk_library_file_name() { return "libvosk.dll"; }

#else

void* open_library(const std::string& utf8_path, std::string* error)
{
    // RTLD_NOW makes a missing symbol fail here rather than at a later call.
    void* handle = dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        // Reading dlerror clears it, so the text is fetched once and kept.
        const char* text = dlerror();
        *error = text != nullptr ? text : "dlopen a échoué";
    }
    return handle;
}

void* find_symbol(void* handle, const char* name) { return dlsym(handle, name); }

void close_library(void* handle)
{
    if (handle != nullptr)
        dlclose(handle);
}

const char* vosk_library_file_name() { return "libvosk.so"; }

#endif

}  // namespace voice_native
