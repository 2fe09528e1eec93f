#pragma once
// Console handling for the Windows build. Plain C++ with no Qt, so the
// Windows branch can be compiled by the cross compiler on its own.

// True when the console must be hidden for this value of VELORA_DEBUG_CONSOLE
// (null when unset): only exactly "1" keeps it.
bool should_hide_console(const char* debug_console_value);

// Hides the console window on Windows; does nothing elsewhere. Never fails.
void hide_windows_console();
