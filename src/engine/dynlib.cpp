/*
 * Implements one loading interface twice, over Win32 and over the dl functions, with the platform
 * chosen at compile time. Handles travel as void* and go back to symbol() and close() of the same
 * branch. A failed open() or symbol() fills `error`, while success leaves it untouched, so the
 * returned pointer is the test, not the text. On Windows, add_dll_directory() has to run before
 * open() for its folder to count in the dependency search.
 */
#include "engine/dynlib.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace dynlib {

#ifdef _WIN32
namespace {
std::wstring widen(const std::string& utf8)
{
    // The conversion call treats a length of zero as an error, so empty input is answered here.
    if (utf8.empty())
        return std::wstring();
    // The first call measures and the second fills. With an explicit length no terminator is
    // counted: the 6 bytes of "é.dll" give 5 wide characters.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string last_error_text()
{
    // Read before any other system call, which could replace the thread's error code.
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a new buffer's address in `buffer`, hence the cast
    // and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no
    // arguments are supplied.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        text.assign(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    if (buffer != nullptr)
        LocalFree(buffer);
    return "[WinError " + std::to_string(code) + "] " + text;
}
}  // namespace

void* open(const std::string& path, std::string& error)
{
    // The search directories registered with AddDllDirectory apply to the
    // engine's own dependencies (libvlccore.dll) only with these flags.
    HMODULE module = LoadLibraryExW(widen(path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    // Second attempt with the ordinary search order; if it fails too, `error` describes this
    // attempt, not the first.
    if (module == nullptr)
        module = LoadLibraryW(widen(path).c_str());
    if (module == nullptr)
        error = last_error_text();
    return reinterpret_cast<void*>(module);
}

void* symbol(void* library, const char* name, std::string& error)
{
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    if (proc == nullptr) {
        error = last_error_text();
        return nullptr;
    }
    return reinterpret_cast<void*>(proc);
}

void close(void* library)
{
    if (library != nullptr)
        FreeLibrary(reinterpret_cast<HMODULE>(library));
}

bool add_dll_directory(const std::string& folder)
{
    // Looked up at run time: systems without the facility simply skip it.
    using AddDllDirectoryFn = void*(WINAPI*)(PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return false;
    auto add = reinterpret_cast<AddDllDirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")));
    if (add == nullptr)
        return false;
    // The returned cookie is only tested, not kept, so the folder stays registered for the life of
    // the process.
    return add(widen(folder).c_str()) != nullptr;
}

char path_list_separator() { return ';'; }

#else

void* open(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "dlopen failed";
    }
    return handle;
}

void* symbol(void* library, const char* name, std::string& error)
{
    // Clears any earlier error, so the text read after dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(library, name);
    // A symbol whose address really is null also counts as missing; dlerror then has no text and
    // the fallback message is used.
    if (address == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : std::string("undefined symbol: ") + name;
    }
    return address;
}

void close(void* library)
{
    if (library != nullptr)
        dlclose(library);
}

bool add_dll_directory(const std::string&) { return false; }

char path_list_separator() { return ':'; }

#endif

}  // namespace dynlib
