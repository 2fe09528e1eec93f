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
#include <unordered_map>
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

    // True once a watch was refused for lack of room: the system's limit
    // (ENOSPC), its memory, or the cap. Stays true.
    bool limit_hit() const { return limit_hit_; }
    int watch_count() const { return static_cast<int>(nodes_.size()); }
    // Every watched folder, for tests and for a full report after lost events.
    QStringList watched_folders() const;

private:
    struct _Node {
        int parent = -1;  // the parent folder's watch; -1 for a root or a folder being moved
        bool root = false;
        QByteArray name;  // the name in its parent; the whole path for a root
        std::vector<int> children;
        // Files made or written to since they were last closed: only their
        // close counts as a change.
        std::vector<QByteArray> writing;
    };

    void _handle(const char* data, std::size_t size, QSet<QString>& changed);
    void _event(int wd, quint32 mask, quint32 cookie, const QByteArray& name, QSet<QString>& changed);
    void _settle_moves();
    void _resync(QSet<QString>& changed);
    // Watches `path` (named `name` in folder `parent`) and every folder below
    // it; each folder newly watched goes into `report` when given. -1 when
    // the folder was not watched (refused, gone, or already watched).
    int _add_folder(int parent, const QByteArray& name, const QByteArray& path, QSet<QString>* report);
    void _add_children(int wd, const QByteArray& path, QSet<QString>* report);
    // Forgets a folder and everything below it, removing their watches.
    void _drop(int wd);
    void _detach(int wd);
    void _attach(int wd, int parent, const QByteArray& name);
    int _child(int parent, const QByteArray& name) const;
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
};
#endif
