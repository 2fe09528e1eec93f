/*
 * Lists one folder, without descending, into entries holding a name, kind, size and time, and
 * reads the volume and index pair that identifies a folder. Plain files are described from the
 * find data alone, while links and folders are also opened through _follow, since the find data
 * holds neither a link's target nor a folder's identity. The caller's filter applies to names that
 * are not folders, and entries are appended to whatever the output already holds.
 */
#ifdef _WIN32
#include "library/folder_list_win.h"

#include <windows.h>

namespace {
// 100 ns steps since 1601 to milliseconds since 1970.
long long _epoch_ms(const FILETIME& time)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // Dividing first drops the part below a millisecond: 116444736000000000 ticks give
    // 11644473600000, hence 0, the start of 1970.
    return static_cast<long long>(ticks.QuadPart / 10000ULL) - 11644473600000LL;
}

std::wstring _join(const std::wstring& folder, const std::wstring& name)
{
    // A drive root already ends in a separator: "C:\" and "*" give "C:\*", not a doubled
    // backslash.
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder + name;
    return folder + L'\\' + name;
}

// What a link points at: opened through it, as a program opening the file would.
bool _follow(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // Access 0 is enough to query attributes without asking to read the data, and
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}
}  // namespace

bool folder_identity_win(const std::wstring& folder, unsigned long long& volume, unsigned long long& index)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!_follow(folder, info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    volume = info.dwVolumeSerialNumber;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low
    // 5 give 4294967301.
    index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool list_folder_win(const std::wstring& folder, bool (*wants)(const std::wstring& name),
                     std::vector<FolderEntryWin>& out, bool& any_entry)
{
    any_entry = false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(_join(folder, L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root has not even "."
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // Set before any filtering, so a folder holding only unwanted or unreadable entries still
        // differs from an empty one.
        any_entry = true;
        FolderEntryWin entry;
        entry.name = name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link or a junction: what it points at counts.
            BY_HANDLE_FILE_INFORMATION info;
            if (!_follow(_join(folder, name), info)) {
                if (wants(name))
                    out.push_back(entry);  // a dangling link, kind Other
                continue;
            }
            if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                entry.kind = FolderEntryWin::Kind::Folder;
                entry.volume = info.dwVolumeSerialNumber;
                entry.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            } else {
                entry.kind = FolderEntryWin::Kind::File;
                entry.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32)
                                                    | info.nFileSizeLow);
            }
            // Size and time come from the target, as the find data describes the link itself.
            entry.mtime_ms = _epoch_ms(info.ftLastWriteTime);
            if (entry.kind == FolderEntryWin::Kind::Folder || wants(name))
                out.push_back(entry);
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            entry.kind = FolderEntryWin::Kind::Folder;
            if (!folder_identity_win(_join(folder, name), entry.volume, entry.index))
                continue;  // gone since it was listed, or not ours to open
            entry.mtime_ms = _epoch_ms(data.ftLastWriteTime);
            out.push_back(entry);
            continue;
        }
        // Asked only once folders are dealt with, so a folder is listed whatever its name.
        if (!wants(name))
            continue;
        entry.kind = FolderEntryWin::Kind::File;
        entry.size = static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32)
                                            | data.nFileSizeLow);
        entry.mtime_ms = _epoch_ms(data.ftLastWriteTime);
        out.push_back(entry);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}
#endif
