#ifdef _WIN32
#include "library/current/folder_watch_win.h"

#include <system_error>
#include <utility>

#include <windows.h>

namespace {
constexpr DWORD NOTIFY_FILTER =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// The most a network share takes in one call.
constexpr DWORD BUFFER_BYTES = 64 * 1024;

TreeChangeKind _kind(DWORD action)
{
    switch (action) {
    case FILE_ACTION_ADDED:
        return TreeChangeKind::Added;
    case FILE_ACTION_REMOVED:
        return TreeChangeKind::Removed;
    case FILE_ACTION_RENAMED_OLD_NAME:
        return TreeChangeKind::RenamedFrom;
    case FILE_ACTION_RENAMED_NEW_NAME:
        return TreeChangeKind::RenamedTo;
    default:
        return TreeChangeKind::Modified;
    }
}
}  // namespace

TreeWatchWin::TreeWatchWin(const std::wstring& root, Callback callback) : callback_(std::move(callback))
{
    // Sharing everything, so the watch never stops the user renaming or
    // deleting what is inside.
    HANDLE folder = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop) {
        CloseHandle(folder);
        return;
    }
    folder_ = folder;
    stop_ = stop;
    try {
        thread_ = std::thread([this] { _run(); });
        ok_ = true;
    } catch (const std::system_error&) {
        CloseHandle(stop);
        CloseHandle(folder);
    }
}

TreeWatchWin::~TreeWatchWin()
{
    if (!ok_)
        return;
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
    CloseHandle(folder_);
}

void TreeWatchWin::_deliver(const std::vector<TreeChangeWin>& changes, bool overflow)
{
    // Nothing thrown may end the thread (std::terminate).
    try {
        callback_(changes, overflow);
    } catch (...) {
    }
}

void TreeWatchWin::_run()
{
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return;
    // The records must be DWORD-aligned.
    std::vector<DWORD> buffer(BUFFER_BYTES / sizeof(DWORD));
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done;
        ResetEvent(done);
        // Between two calls the system keeps the changes for the handle, so
        // none is lost while a batch is handled.
        if (!ReadDirectoryChangesW(folder_, buffer.data(), BUFFER_BYTES, TRUE, NOTIFY_FILTER, nullptr, &overlapped,
                                   nullptr)) {
            ended_.store(true);
            _deliver({}, true);  // the root can no longer be read
            break;
        }
        HANDLE waits[2] = {stop_, done};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD bytes = 0;
        if (woke != WAIT_OBJECT_0 + 1) {
            CancelIoEx(folder_, &overlapped);
            GetOverlappedResult(folder_, &overlapped, &bytes, TRUE);
            break;
        }
        if (!GetOverlappedResult(folder_, &overlapped, &bytes, FALSE)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NOTIFY_ENUM_DIR)
                ended_.store(true);
            _deliver({}, true);
            if (error == ERROR_NOTIFY_ENUM_DIR)
                continue;  // changes were lost; the watch itself goes on
            break;         // the root went away
        }
        if (bytes == 0) {
            // More changes than the buffer held: the system kept none of them.
            _deliver({}, true);
            continue;
        }
        std::vector<TreeChangeWin> changes;
        const char* at = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            changes.push_back({_kind(info->Action), std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR))});
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
        _deliver(changes, false);
    }
    CloseHandle(done);
}
#endif
