/*
 * Reads folder listings, file stamps and folder identities through Win32 handles. An ordinary file
 * is described by the directory block alone, while links and folders are opened one by one,
 * because the block tells neither a link's target nor a folder's identity. Both cases and the
 * single-path queries share one helper that opens a path through its links. Times are converted to
 * the 1970 epoch before they leave, and outside Windows the file is empty.
 */
#ifdef _WIN32
#include "library/files/folder_list_win.h"

#include <windows.h>

namespace {
// 100 ns steps since 1601 to milliseconds since 1970.
long long _epoch_ms(long long ticks) { return ticks / 10000LL - 11644473600000LL; }

// The two 32-bit halves are joined through the union, as a FILETIME need not be aligned for a
// 64-bit read. 116444736000010000 ticks give 1 ms.
long long _epoch_ms(const FILETIME& time)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return _epoch_ms(static_cast<long long>(ticks.QuadPart));
}

// 100 ns steps since 1601 to nanoseconds since 1970; 0 (no time kept) stays 0.
long long _epoch_ns(long long ticks) { return ticks == 0 ? 0 : (ticks - 116444736000000000LL) * 100LL; }

std::wstring _join(const std::wstring& folder, const std::wstring& name)
{
    // A drive root such as "C:\" already ends in a separator and must not get a second one.
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder + name;
    return folder + L'\\' + name;
}

// What a link points at: opened through it, as a program opening the file would.
bool _follow(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, long long* change_ns = nullptr)
{
    // Access 0 asks for attributes only, so the file's contents need not be readable.
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT the system goes through links.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    if (ok && change_ns) {
        FILE_BASIC_INFO basic;
        ok = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
        *change_ns = ok ? _epoch_ns(basic.ChangeTime.QuadPart) : 0;
    }
    CloseHandle(handle);
    return ok;
}

unsigned long long _file_index(const BY_HANDLE_FILE_INFORMATION& info)
{
    // Widened before the shift: moving a 32-bit value by 32 bits is undefined.
    return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

long long _file_size(const BY_HANDLE_FILE_INFORMATION& info)
{
    // High part 1 and low part 0 make 4294967296 bytes.
    return static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}
}  // namespace

bool folder_identity_win(const std::wstring& folder, unsigned long long& volume, unsigned long long& index)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!_follow(folder, info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = _file_index(info);
    return true;
}

bool file_stamp_win(const std::wstring& path, long long& size, long long& mtime_ms, long long& change_ns)
{
    BY_HANDLE_FILE_INFORMATION info;
    // On false, size and mtime_ms are untouched, but change_ns may already be written, for
    // instance when the path is a folder.
    if (!_follow(path, info, &change_ns) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    size = _file_size(info);
    mtime_ms = _epoch_ms(info.ftLastWriteTime);
    return true;
}

bool list_folder_win(const std::wstring& folder, bool (*wants)(const std::wstring& name),
                     std::vector<FolderEntryWin>& out, bool& any_entry)
{
    any_entry = false;
    HANDLE dir = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return false;
    // The full directory information carries the change time, which the
    // FindFirstFile family leaves out; 64 KiB blocks, 8-byte aligned.
    std::vector<long long> block(64 * 1024 / sizeof(long long));
    // The first call starts at the beginning of the folder; the later ones must use the plain
    // class, or they would return the first block for ever.
    FILE_INFO_BY_HANDLE_CLASS what = FileFullDirectoryRestartInfo;
    for (;;) {
        // The loop ends only through a failing call, and the error tells a finished listing from a
        // broken one. After a real error `out` keeps the entries gathered so far.
        if (!GetFileInformationByHandleEx(dir, what, block.data(), static_cast<DWORD>(block.size() * sizeof(long long)))) {
            // Taken before CloseHandle, which may replace the thread's last error.
            const DWORD error = GetLastError();
            CloseHandle(dir);
            // An empty drive root has not even ".".
            return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND;
        }
        what = FileFullDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        for (;;) {
            const auto* data = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
            // The name has no terminating zero and its length is in bytes, hence the division: 10
            // bytes are 5 characters.
            const std::wstring name(data->FileName, data->FileNameLength / sizeof(WCHAR));
            const DWORD attributes = data->FileAttributes;
            const ULONG next = data->NextEntryOffset;
            bytes += next;
            if (name != L"." && name != L"..") {
                // Set before `wants` is asked, so unwanted files still show that the folder is not
                // empty.
                any_entry = true;
                FolderEntryWin entry;
                entry.name = name;
                // Tested before the directory attribute, since a junction carries both. For a
                // link, the block's size and times would be the link's own.
                if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                    // A link or a junction: what it points at counts.
                    BY_HANDLE_FILE_INFORMATION info;
                    if (!_follow(_join(folder, name), info, &entry.change_ns)) {
                        if (wants(name))
                            out.push_back(entry);  // a dangling link, kind Other
                    } else {
                        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                            entry.kind = FolderEntryWin::Kind::Folder;
                            entry.volume = info.dwVolumeSerialNumber;
                            entry.index = _file_index(info);
                        } else {
                            entry.kind = FolderEntryWin::Kind::File;
                            entry.size = _file_size(info);
                        }
                        entry.mtime_ms = _epoch_ms(info.ftLastWriteTime);
                        // Folders are kept whatever their name, as the walk has to enter them;
                        // `wants` decides for files only.
                        if (entry.kind == FolderEntryWin::Kind::Folder || wants(name))
                            out.push_back(entry);
                    }
                } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    entry.kind = FolderEntryWin::Kind::Folder;
                    // Gone since it was listed, or not ours to open: left out.
                    if (folder_identity_win(_join(folder, name), entry.volume, entry.index)) {
                        entry.mtime_ms = _epoch_ms(data->LastWriteTime.QuadPart);
                        out.push_back(entry);
                    }
                } else if (wants(name)) {
                    entry.kind = FolderEntryWin::Kind::File;
                    entry.size = data->EndOfFile.QuadPart;
                    entry.mtime_ms = _epoch_ms(data->LastWriteTime.QuadPart);
                    entry.change_ns = _epoch_ns(data->ChangeTime.QuadPart);
                    out.push_back(entry);
                }
            }
            // Offset 0 marks the last record of this block, not of the folder; the outer loop then
            // asks for the next block.
            if (next == 0)
                break;
        }
    }
}
#endif
