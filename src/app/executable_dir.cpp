/*
 * Asks the system for the running executable's path and cuts off its last component; argv[0] is
 * the fallback when that query gives no usable path.
 */
#include "app/executable_dir.h"

#include <climits>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
std::string parent_of(const std::string& path)
{
    const auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos)
        return ".";
    // A file at the root keeps its slash: "/velora" gives "/", not an empty string.
    if (pos == 0)
        return path.substr(0, 1);
    return path.substr(0, pos);
}
}  // namespace

std::string executable_dir_utf8(const char* argv0)
{
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A result equal to the buffer size means a truncated path.
    if (n > 0 && n < 32768) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), utf8.data(), bytes, nullptr, nullptr);
        return parent_of(utf8);
    }
#else
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n > 0) {
        buffer[n] = '\0';
        return parent_of(buffer);
    }
#endif
    return parent_of(argv0 ? argv0 : ".");
}
