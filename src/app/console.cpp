/*
 * Reads the environment at each call and, on Windows, turns the answer into a request to the
 * console window.
 */
#include "app/console.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

bool should_hide_console(const char* debug_console_value)
{
    return debug_console_value == nullptr || std::strcmp(debug_console_value, "1") != 0;
}

void hide_windows_console()
{
#ifdef _WIN32
    if (!should_hide_console(std::getenv("VELORA_DEBUG_CONSOLE")))
        return;
    HWND console = GetConsoleWindow();
    // A process without a console has no window to hide.
    if (console != nullptr)
        ShowWindow(console, SW_HIDE);
#endif
}
