/*
 * Takes, reports and releases the Windows file lock. A successful take returns the open handle,
 * which the caller keeps for as long as it wants the lock and then passes to
 * close_instance_lock_win. A null result can be explained by take_instance_lock_busy_win until the
 * next take resets the flag.
 */
#ifdef _WIN32
#include "app/instance_lock_win.h"

#include <windows.h>

namespace {
// Far past any content: a locked range is closed to other processes' reads.
constexpr DWORD LOCKED_OFFSET_HIGH = 1;
// Whether the last take failed on another process's lock (one thread takes it, at start-up).
bool g_last_take_busy = false;
}  // namespace

void* take_instance_lock_win(const std::wstring& path, const char* pid_text, unsigned long size)
{
    g_last_take_busy = false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    OVERLAPPED at = {};
    // The high half of the offset set to 1 puts the locked byte at 4 GiB.
    at.OffsetHigh = LOCKED_OFFSET_HIGH;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // The error code is read before CloseHandle, which may overwrite it.
        g_last_take_busy = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return nullptr;
    }
    DWORD written = 0;
    // Cut to zero length first: writing 987 over 12345 would otherwise leave old digits behind.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file))
        WriteFile(file, pid_text, size, &written, nullptr);
    FlushFileBuffers(file);
    return file;
}

bool take_instance_lock_busy_win() { return g_last_take_busy; }

void close_instance_lock_win(void* handle)
{
    OVERLAPPED at = {};
    // Unlocking must name the same range that was locked.
    at.OffsetHigh = LOCKED_OFFSET_HIGH;
    UnlockFileEx(static_cast<HANDLE>(handle), 0, 1, 0, &at);
    CloseHandle(static_cast<HANDLE>(handle));
}

unsigned long pipe_server_pid_win(void* pipe)
{
    ULONG pid = 0;
    return GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &pid) ? pid : 0;
}
#endif
