#pragma once
// One folder's entries on Windows, for the music walk: the directory read in
// large blocks with their change times, links followed to what they point at. Kept free of Qt so the
// cross compiler can build it on its own.
#ifdef _WIN32
#include <string>
#include <vector>

struct FolderEntryWin {
    enum class Kind { Other, File, Folder };
    std::wstring name;
    Kind kind = Kind::Other;
    long long size = 0;
    long long mtime_ms = 0;  // since the epoch, UTC
    long long change_ns = 0;  // NTFS's change time, since the epoch; 0 where none is kept
    // A folder's identity (volume serial and file index), so a folder met
    // again through a link is entered once.
    unsigned long long volume = 0;
    unsigned long long index = 0;
};

// The entries of `folder` ("." and ".." left out), in the system's order;
// false when it cannot be listed. `wants(name)` says whether an entry that
// is neither a folder nor a link is worth keeping (the walk keeps audio
// files and pictures only).
bool list_folder_win(const std::wstring& folder, bool (*wants)(const std::wstring& name),
                     std::vector<FolderEntryWin>& out, bool& any_entry);
// A file's size, modification time and change time, links followed; false
// when it is missing or not a file.
bool file_stamp_win(const std::wstring& path, long long& size, long long& mtime_ms, long long& change_ns);
// The identity of a folder, links followed; false when it cannot be opened.
bool folder_identity_win(const std::wstring& folder, unsigned long long& volume, unsigned long long& index);
#endif
