#ifdef _WIN32
#include "ui/open_folder_win.h"

#include <windows.h>
#include <shellapi.h>

bool shell_open_folder(const wchar_t* folder)
{
    // ShellExecuteW reports success with a value above 32; a failure is not
    // shown to the user, so the caller only gets a flag.
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}
#endif
