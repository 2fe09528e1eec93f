#ifdef __linux__
#include "library/inotify_tree.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/folder_watcher.h"

namespace {
// A file written to is taken when its writer closes it (IN_CLOSE_WRITE), so a
// copy in progress says nothing until it is whole. IN_MODIFY only marks it:
// a close with no write before it is no change, and the scan's own tag reader
// opens every file for writing. Links to folders are followed, as the scan
// follows them.
constexpr quint32 WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                               | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK;

QByteArray _join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString _text(const QByteArray& path) { return QFile::decodeName(path); }

// A name that does not survive decoding (not valid UTF-8) cannot be opened
// again from its text; the scan leaves such folders out, so do we.
bool _usable_name(const QByteArray& name) { return QFile::encodeName(QFile::decodeName(name)) == name; }

bool _is_folder(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

InotifyTree::InotifyTree(int watch_cap, const std::atomic<bool>* stop)
    : watch_cap_(std::max(0, watch_cap)), stop_(stop)
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // No instance left (EMFILE) is the same for the caller as no watch left.
    if (fd_ < 0)
        limit_hit_ = true;
}

InotifyTree::~InotifyTree()
{
    // Closing the instance removes all its watches.
    if (fd_ >= 0)
        ::close(fd_);
}

void InotifyTree::set_roots(const QStringList& roots)
{
    const QSet<QString> wanted(roots.begin(), roots.end());
    for (auto it = roots_.begin(); it != roots_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value() >= 0)
            _drop(it.value());
        it = roots_.erase(it);
    }
    // A root that could not be watched last time (missing then) is tried again.
    for (const QString& root : roots) {
        if (roots_.value(root, -1) >= 0)
            continue;
        const QByteArray path = QFile::encodeName(root);
        roots_.insert(root, _add_folder(-1, path, path, nullptr));
    }
}

void InotifyTree::read_events(QSet<QString>& changed)
{
    if (fd_ < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        _handle(buffer, static_cast<std::size_t>(n), changed);
    }
    _settle_moves();
}

void InotifyTree::handle_events(const char* data, std::size_t size, QSet<QString>& changed)
{
    _handle(data, size, changed);
    _settle_moves();
}

QStringList InotifyTree::watched_folders() const
{
    QStringList folders;
    folders.reserve(static_cast<qsizetype>(nodes_.size()));
    for (const auto& [wd, node] : nodes_)
        if (node.root || node.parent >= 0)
            folders.append(_text(_path(wd)));
    return folders;
}

void InotifyTree::_handle(const char* data, std::size_t size, QSet<QString>& changed)
{
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size) {
        inotify_event event;
        std::memcpy(&event, data + offset, sizeof event);
        const char* name = data + offset + sizeof event;
        offset += sizeof event + event.len;
        if (offset > size)
            break;
        _event(event.wd, event.mask, event.cookie, QByteArray(name, static_cast<qsizetype>(::strnlen(name, event.len))),
               changed);
    }
}

void InotifyTree::_event(int wd, quint32 mask, quint32 cookie, const QByteArray& name, QSet<QString>& changed)
{
    if (mask & IN_Q_OVERFLOW) {
        _resync(changed);
        return;
    }
    const auto found = nodes_.find(wd);
    if (found == nodes_.end())
        return;  // a watch already dropped
    const bool is_root = found->second.root;

    if (mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // Below a root, removals and moves are seen from the parent folder;
        // a folder whose watch ended is forgotten. A root removed or moved
        // away is reported, and a root moved away leaves its watches on a
        // path that no longer holds them.
        if (mask & IN_UNMOUNT)
            changed.insert(_text(_path(wd)));
        if (is_root)
            changed.insert(_text(found->second.name));
        if ((mask & IN_IGNORED) || (is_root && (mask & IN_MOVE_SELF))) {
            for (auto it = roots_.begin(); it != roots_.end(); ++it)
                if (it.value() == wd)
                    it.value() = -1;
            _drop(wd);
        }
        return;
    }
    if (name.isEmpty())
        return;  // the folder's own attributes

    const QByteArray folder = _path(wd);
    const QByteArray path = _join(folder, name);
    const bool is_dir = mask & IN_ISDIR;
    const bool matters = change_can_matter(_text(name));
    const auto report_folder = [&] { changed.insert(_text(folder)); };
    const auto report_path = [&] { changed.insert(_text(path)); };

    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        if (mask & IN_MOVED_TO) {
            const auto moved = moving_.find(cookie);
            if (moved != moving_.end()) {
                // Moved within the tree: the same watches, at a new place.
                const int node = moved->second;
                moving_.erase(moved);
                const int stale = _child(wd, name);
                if (stale >= 0 && stale != node)
                    _drop(stale);
                _attach(node, wd, name);
                report_folder();
                _report_tree(node, changed);
                return;
            }
        }
        struct stat st;
        const bool known = !is_dir && ::lstat(path.constData(), &st) == 0;
        const bool is_link = known && S_ISLNK(st.st_mode);
        if (is_dir || (is_link && _is_folder(path))) {
            if (!_usable_name(name))
                return;
            report_folder();
            report_path();
            const int stale = _child(wd, name);
            if (stale >= 0)
                _drop(stale);
            // What was put inside before the watch existed is covered by
            // reporting every folder found now.
            _add_folder(wd, name, path, &changed);
            return;
        }
        if (!matters)
            return;
        // A new plain file is reported when its writer closes it, so a copy
        // in progress is not read half written. Renames, links and hard
        // links arrive whole.
        if ((mask & IN_MOVED_TO) || is_link || (known && st.st_nlink > 1))
            report_folder();
        else
            _mark_writing(wd, name);
        return;
    }

    if (mask & (IN_MOVED_FROM | IN_DELETE))
        _take_writing(wd, name);

    if (mask & IN_MOVED_FROM) {
        const int node = _child(wd, name);
        if (node >= 0) {
            // Kept until its IN_MOVED_TO says where it went.
            _detach(node);
            moving_[cookie] = node;
        }
        if (node >= 0 || is_dir) {
            report_folder();
            report_path();
        } else if (matters) {
            report_folder();
        }
        return;
    }

    if (mask & IN_DELETE) {
        const int node = _child(wd, name);
        if (node >= 0)
            _drop(node);
        if (node >= 0 || is_dir) {
            report_folder();
            report_path();
        } else if (matters) {
            report_folder();
        }
        return;
    }

    if (is_dir || !matters)
        return;
    if (mask & IN_MODIFY)
        _mark_writing(wd, name);
    if (((mask & IN_CLOSE_WRITE) && _take_writing(wd, name)) || (mask & IN_ATTRIB))
        report_folder();
}

void InotifyTree::_mark_writing(int wd, const QByteArray& name)
{
    std::vector<QByteArray>& writing = nodes_.at(wd).writing;
    if (std::find(writing.begin(), writing.end(), name) == writing.end())
        writing.push_back(name);
}

bool InotifyTree::_take_writing(int wd, const QByteArray& name)
{
    std::vector<QByteArray>& writing = nodes_.at(wd).writing;
    const auto found = std::find(writing.begin(), writing.end(), name);
    if (found == writing.end())
        return false;
    writing.erase(found);
    return true;
}

void InotifyTree::_settle_moves()
{
    // No IN_MOVED_TO came: the folder left the tree.
    for (const auto& [cookie, node] : moving_)
        _drop(node);
    moving_.clear();
}

void InotifyTree::_resync(QSet<QString>& changed)
{
    // Events were lost: folders may have come and gone unseen. Walk every
    // root again (a folder still there keeps its watch descriptor), drop the
    // watches no longer reached, and report everything.
    std::vector<int> before;
    before.reserve(nodes_.size());
    for (const auto& [wd, node] : nodes_)
        before.push_back(wd);
    nodes_.clear();
    moving_.clear();
    for (auto it = roots_.begin(); it != roots_.end(); ++it) {
        const QByteArray path = QFile::encodeName(it.key());
        it.value() = _add_folder(-1, path, path, &changed);
        changed.insert(it.key());
    }
    for (const int wd : before)
        if (!nodes_.count(wd))
            ::inotify_rm_watch(fd_, wd);
}

int InotifyTree::_add_folder(int parent, const QByteArray& name, const QByteArray& path, QSet<QString>* report)
{
    if (fd_ < 0 || (stop_ && stop_->load(std::memory_order_relaxed)))
        return -1;
    if (watch_cap_ > 0 && watch_count() >= watch_cap_) {
        limit_hit_ = true;
        return -1;
    }
    const int wd = ::inotify_add_watch(fd_, path.constData(), WATCH_MASK);
    if (wd < 0) {
        // ENOSPC: the user's max_user_watches is spent. Other failures
        // (gone, not readable, not a folder) only skip this folder.
        if (errno == ENOSPC || errno == ENOMEM)
            limit_hit_ = true;
        return -1;
    }
    // The kernel gives the same descriptor for a folder already watched: a
    // link to a folder reached before, or a link cycle. It is entered once.
    if (nodes_.count(wd))
        return -1;
    _Node& node = nodes_[wd];
    node.root = parent < 0;
    _attach(wd, parent, name);
    if (report)
        report->insert(_text(path));
    _add_children(wd, path, report);
    return wd;
}

void InotifyTree::_add_children(int wd, const QByteArray& path, QSet<QString>* report)
{
    // The folder is closed before going down, so a deep tree does not hold
    // one descriptor per level.
    std::vector<QByteArray> folders;
    if (DIR* dir = ::opendir(path.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            const QByteArray name(n);
            const bool folder = entry->d_type == DT_DIR
                                || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && _is_folder(_join(path, name)));
            if (folder && _usable_name(name))
                folders.push_back(name);
        }
        ::closedir(dir);
    }
    for (const QByteArray& name : folders)
        _add_folder(wd, name, _join(path, name), report);
}

void InotifyTree::_drop(int wd)
{
    const auto found = nodes_.find(wd);
    if (found == nodes_.end())
        return;
    const std::vector<int> children = found->second.children;
    for (const int child : children)
        _drop(child);
    _detach(wd);
    nodes_.erase(wd);
    // Fails harmlessly for a folder already gone.
    ::inotify_rm_watch(fd_, wd);
}

void InotifyTree::_detach(int wd)
{
    _Node& node = nodes_.at(wd);
    if (node.parent >= 0) {
        const auto parent = nodes_.find(node.parent);
        if (parent != nodes_.end())
            std::erase(parent->second.children, wd);
    }
    node.parent = -1;
}

void InotifyTree::_attach(int wd, int parent, const QByteArray& name)
{
    _Node& node = nodes_.at(wd);
    node.parent = parent;
    node.name = name;
    if (parent >= 0)
        nodes_.at(parent).children.push_back(wd);
}

int InotifyTree::_child(int parent, const QByteArray& name) const
{
    for (const int child : nodes_.at(parent).children)
        if (nodes_.at(child).name == name)
            return child;
    return -1;
}

QByteArray InotifyTree::_path(int wd) const
{
    std::vector<const QByteArray*> names;
    for (int at = wd; at >= 0;) {
        const auto found = nodes_.find(at);
        if (found == nodes_.end())
            break;
        names.push_back(&found->second.name);
        at = found->second.parent;
    }
    QByteArray path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path = path.isEmpty() ? **it : _join(path, **it);
    return path;
}

void InotifyTree::_report_tree(int wd, QSet<QString>& changed) const
{
    changed.insert(_text(_path(wd)));
    for (const int child : nodes_.at(wd).children)
        _report_tree(child, changed);
}
#endif
