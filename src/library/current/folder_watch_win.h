#pragma once
// Change notifications for a whole folder tree on Windows: one
// ReadDirectoryChangesW on the root, subtree included, on a thread of its
// own. Kept free of Qt so the cross compiler can build it on its own.

// What happened to a name below a watched root. Plain, so the code that
// turns changes into folders builds and is tested on every system.
enum class TreeChangeKind { Added, Removed, Modified, RenamedFrom, RenamedTo };

#ifdef _WIN32
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct TreeChangeWin {
    TreeChangeKind kind;
    std::wstring name;  // relative to the root
};

class TreeWatchWin {
public:
    // Runs on the watch's thread with each batch of changes. `overflow`: the
    // system lost changes (more than its buffer held) or the root itself went
    // away, so anything below the root may have changed.
    using Callback = std::function<void(const std::vector<TreeChangeWin>& changes, bool overflow)>;

    // Starts watching `root`; ok() is false when it could not be opened.
    TreeWatchWin(const std::wstring& root, Callback callback);
    ~TreeWatchWin();  // stops the thread and waits for it
    TreeWatchWin(const TreeWatchWin&) = delete;
    TreeWatchWin& operator=(const TreeWatchWin&) = delete;

    bool ok() const { return ok_; }
    // The root could no longer be read (removed, renamed away, its drive
    // gone): the watch ended and a new one is needed.
    bool ended() const { return ended_.load(); }

private:
    void _run();
    void _deliver(const std::vector<TreeChangeWin>& changes, bool overflow);

    void* folder_ = nullptr;  // HANDLE of the root, opened for overlapped reads
    void* stop_ = nullptr;    // HANDLE of the event that ends the thread
    Callback callback_;
    bool ok_ = false;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};
#endif
