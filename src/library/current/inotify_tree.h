#pragma once
// The Linux side of the folder watcher: one inotify watch per folder below
// each root, and the reading of events into the folders they touch. Folders
// are kept as a tree of names keyed by watch descriptor, so a renamed folder
// is one node changed and a path is built only when it is reported. Plain
// class, used from one thread.
#ifdef __linux__
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

class InotifyTree {
public:
    // `watch_cap`: most watches held at once (0: up to the system's limit).
    // `stop`, once true, ends any walk early.
    explicit InotifyTree(int watch_cap = 0, const std::atomic<bool>* stop = nullptr);
    ~InotifyTree();
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    // The inotify descriptor (non-blocking), or -1 when the system gave none
    // (then limit_hit() is true and nothing is watched).
    int fd() const { return fd_; }

    // Watches every folder below `roots` (absolute, cleaned, none inside
    // another) and drops the watches of the roots no longer listed. Folders
    // found here are not reported: their content is taken as known.
    void set_roots(const QStringList& roots);

    // Reads every queued event and adds the folders they touched to `changed`.
    void read_events(QSet<QString>& changed);
    // The same for a buffer of events already read (whole inotify_event
    // records).
    void handle_events(const char* data, std::size_t size, QSet<QString>& changed);

    // Roots, and folders below them that a file system was unmounted from,
    // whose watch ended while they are still wanted (renamed away, removed,
    // unmounted, replaced by a link), or a root that could not be watched.
    bool has_lost() const { return !lost_.empty(); }
    // Watches again each of them that is back (an unmounted one once
    // something else is mounted there) and adds it and every folder below it
    // to `changed`: what it holds may not be what it held.
    void retry_lost(QSet<QString>& changed);

    // True once a watch was refused for lack of room: the system's limit
    // (ENOSPC), its memory, or the cap. Stays true.
    bool limit_hit() const { return limit_hit_; }
    int watch_count() const { return static_cast<int>(nodes_.size()); }
    // Every watched folder, for tests and for a full report after lost events.
    QStringList watched_folders() const;

private:
    // One per watch, that is per folder, however many names reach it (links
    // to it): the first name found is its place in the tree, the others are
    // kept beside it, and the watch goes only with the last.
    struct _Node {
        int parent = -1;  // the parent folder's watch; -1 for a root or a folder being moved
        bool root = false;
        QByteArray name;  // the name in its parent; the whole path for a root
        std::vector<int> children;  // folders whose place is in this one
        std::vector<std::pair<int, QByteArray>> aliases;  // other names: (folder's watch, name in it)
        std::vector<int> linked;  // folders that have one of their other names in this one
        // Files made or written to since they were last closed: only their
        // close counts as a change.
        std::vector<QByteArray> writing;
    };

    // A name inside a watched folder that an event is about.
    struct _Entry {
        int wd;
        QByteArray name;
        QByteArray folder;  // the watched folder's path
        QByteArray path;
        bool is_dir;
        bool matters;  // change_can_matter
    };
    // A watch that ended while its folder is still wanted, until retry_lost
    // watches it again.
    struct _Lost {
        QString root;       // the root's text; empty for a folder below a root
        int parent = -1;    // below a root: the folder holding it, and its name there
        QByteArray name;
        // Unmounted: what stood at the path right after (the bare mount
        // point) is not it; it is back once something else stands there.
        bool unmounted = false;
        bool left_there = false;
        dev_t left_device = 0;
    };

    void _handle(const char* data, std::size_t size, QSet<QString>& changed);
    void _event(int wd, quint32 mask, quint32 cookie, const QByteArray& name, QSet<QString>& changed);
    void _watch_ended(int wd, quint32 mask, QSet<QString>& changed);
    void _entry_arrived(const _Entry& entry, quint32 mask, quint32 cookie, QSet<QString>& changed);
    void _entry_left(const _Entry& entry, quint32 mask, quint32 cookie, QSet<QString>& changed);
    void _entry_written(const _Entry& entry, quint32 mask, QSet<QString>& changed);
    void _remember_lost(int wd, bool unmounted);
    bool _came_back(const _Lost& lost, const QByteArray& path) const;
    void _settle_moves();
    void _resync(QSet<QString>& changed);
    // Watches `path` (named `name` in folder `parent`) and every folder below
    // it; each folder newly watched goes into `report` when given. -1 when
    // the folder was not watched (refused, gone, or already watched).
    int _add_folder(int parent, const QByteArray& name, const QByteArray& path, QSet<QString>* report);
    void _add_children(int wd, const QByteArray& path, QSet<QString>* report);
    // Forgets a folder, all its names, and everything below it that no
    // other name reaches, removing their watches.
    void _drop(int wd);
    // The folder's place in the tree went (its parent forgot it, or it was
    // moved out): another of its names takes over, or it is dropped.
    void _lose_place(int wd);
    // The name `name` in folder `parent` went; false when it named no folder.
    bool _remove_name(int parent, const QByteArray& name);
    void _add_alias(int wd, int parent, const QByteArray& name);
    void _detach(int wd);
    void _attach(int wd, int parent, const QByteArray& name);
    int _child(int parent, const QByteArray& name) const;  // by place or by another name
    bool _is_within(int wd, int ancestor) const;  // false too when its chain is broken
    void _mark_writing(int wd, const QByteArray& name);
    bool _take_writing(int wd, const QByteArray& name);  // whether it was marked
    QByteArray _path(int wd) const;
    void _report_tree(int wd, QSet<QString>& changed) const;

    int fd_ = -1;
    int watch_cap_;
    const std::atomic<bool>* stop_;
    bool limit_hit_ = false;
    std::unordered_map<int, _Node> nodes_;
    QHash<QString, int> roots_;  // root path → its watch, -1 when it could not be watched
    // Folders seen leaving through IN_MOVED_FROM, by cookie, until their
    // IN_MOVED_TO comes; those still here after a read left the tree.
    std::unordered_map<quint32, int> moving_;
    std::vector<_Lost> lost_;
};
#endif
