#ifdef __linux__
#include "library/current/inotify_tree.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/current/folder_watcher.h"
#include "library/store/path_text.h"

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

// The path text the walk gives the same folder, raw bytes kept.
QString _text(const QByteArray& path) { return path_text_of_native(path); }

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
    std::erase_if(lost_, [&](const _Lost& lost) { return !lost.root.isEmpty() && !wanted.contains(lost.root); });
    // A root that could not be watched last time (missing then) is tried again.
    for (const QString& root : roots) {
        if (roots_.value(root, -1) >= 0)
            continue;
        const QByteArray path = native_path(root);
        const int wd = _add_folder(-1, path, path, nullptr);
        roots_.insert(root, wd);
        const bool known = std::any_of(lost_.begin(), lost_.end(), [&](const _Lost& lost) { return lost.root == root; });
        if (wd >= 0)
            std::erase_if(lost_, [&](const _Lost& lost) { return lost.root == root; });
        else if (!known)
            lost_.push_back(_Lost{.root = root, .parent = -1, .name = {}});
    }
}

void InotifyTree::retry_lost(QSet<QString>& changed)
{
    std::vector<_Lost> waiting;
    for (const _Lost& lost : std::exchange(lost_, {})) {
        const bool is_root = !lost.root.isEmpty();
        // Gone with its root, or with the folder that held it.
        if (is_root ? !roots_.contains(lost.root) : !nodes_.count(lost.parent))
            continue;
        if (!is_root && _child(lost.parent, lost.name) >= 0)
            continue;  // already back through its parent's events
        const QByteArray path = is_root ? native_path(lost.root) : _join(_path(lost.parent), lost.name);
        int wd = -1;
        if (_came_back(lost, path))
            wd = _add_folder(is_root ? -1 : lost.parent, is_root ? path : lost.name, path, &changed);
        if (wd < 0) {
            waiting.push_back(lost);
            continue;
        }
        if (is_root)
            roots_.insert(lost.root, wd);
        else
            changed.insert(_text(_path(lost.parent)));
    }
    // Whatever the walk just lost (a folder gone meanwhile) was added to lost_.
    lost_.insert(lost_.end(), waiting.begin(), waiting.end());
}

bool InotifyTree::_came_back(const _Lost& lost, const QByteArray& path) const
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return !lost.unmounted || !lost.left_there || st.st_dev != lost.left_device;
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
    if (!nodes_.count(wd))
        return;  // a watch already dropped
    if (mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) {
        _watch_ended(wd, mask, changed);
        return;
    }
    if (name.isEmpty())
        return;  // the folder's own attributes
    const QByteArray folder = _path(wd);
    const _Entry entry{wd, name, folder, _join(folder, name), bool(mask & IN_ISDIR), change_can_matter(_text(name))};
    if (mask & (IN_CREATE | IN_MOVED_TO))
        _entry_arrived(entry, mask, cookie, changed);
    else if (mask & (IN_MOVED_FROM | IN_DELETE))
        _entry_left(entry, mask, cookie, changed);
    else
        _entry_written(entry, mask, changed);
}

void InotifyTree::_watch_ended(int wd, quint32 mask, QSet<QString>& changed)
{
    // Below a root, removals and moves are seen from the parent folder; a
    // folder whose watch ended is forgotten. A root removed or moved away is
    // reported, and a root moved away leaves its watches on a path that no
    // longer holds them. Both, and a file system unmounted from under a
    // folder, are retried until they are back.
    const bool is_root = nodes_.at(wd).root;
    if (mask & IN_UNMOUNT) {
        changed.insert(_text(_path(wd)));
        _remember_lost(wd, true);
        _drop(wd);
        return;
    }
    if (is_root)
        changed.insert(_text(nodes_.at(wd).name));
    if ((mask & IN_IGNORED) || (is_root && (mask & IN_MOVE_SELF))) {
        if (is_root)
            _remember_lost(wd, false);
        _drop(wd);
    }
}

void InotifyTree::_entry_arrived(const _Entry& entry, quint32 mask, quint32 cookie, QSet<QString>& changed)
{
    const auto report_folder = [&] { changed.insert(_text(entry.folder)); };
    if (mask & IN_MOVED_TO) {
        const auto moved = moving_.find(cookie);
        if (moved != moving_.end()) {
            // Moved within the tree: the same watches, at a new place.
            const int node = moved->second;
            moving_.erase(moved);
            if (_child(entry.wd, entry.name) != node)
                _remove_name(entry.wd, entry.name);
            _attach(node, entry.wd, entry.name);
            report_folder();
            _report_tree(node, changed);
            return;
        }
    }
    struct stat st;
    const bool known = !entry.is_dir && ::lstat(entry.path.constData(), &st) == 0;
    const bool is_link = known && S_ISLNK(st.st_mode);
    if (entry.is_dir || (is_link && _is_folder(entry.path))) {
        report_folder();
        changed.insert(_text(entry.path));
        _remove_name(entry.wd, entry.name);
        // What was put inside before the watch existed is covered by
        // reporting every folder found now.
        _add_folder(entry.wd, entry.name, entry.path, &changed);
        return;
    }
    if (!entry.matters)
        return;
    // A new plain file is reported when its writer closes it, so a copy in
    // progress is not read half written. Renames, links and hard links
    // arrive whole.
    if ((mask & IN_MOVED_TO) || is_link || (known && st.st_nlink > 1))
        report_folder();
    else
        _mark_writing(entry.wd, entry.name);
}

void InotifyTree::_entry_left(const _Entry& entry, quint32 mask, quint32 cookie, QSet<QString>& changed)
{
    _take_writing(entry.wd, entry.name);
    bool named_folder = false;
    const int node = _child(entry.wd, entry.name);
    if ((mask & IN_MOVED_FROM) && node >= 0 && nodes_.at(node).parent == entry.wd && nodes_.at(node).name == entry.name) {
        // Its place moves: kept until its IN_MOVED_TO says where it went.
        _detach(node);
        moving_[cookie] = node;
        named_folder = true;
    } else {
        // Removed, or one of its other names moved (a link, whose new name
        // arrives as a new link).
        named_folder = _remove_name(entry.wd, entry.name);
    }
    if (named_folder || entry.is_dir) {
        changed.insert(_text(entry.folder));
        changed.insert(_text(entry.path));
    } else if (entry.matters) {
        changed.insert(_text(entry.folder));
    }
}

void InotifyTree::_entry_written(const _Entry& entry, quint32 mask, QSet<QString>& changed)
{
    if (entry.is_dir || !entry.matters)
        return;
    if (mask & IN_MODIFY)
        _mark_writing(entry.wd, entry.name);
    if (((mask & IN_CLOSE_WRITE) && _take_writing(entry.wd, entry.name)) || (mask & IN_ATTRIB))
        changed.insert(_text(entry.folder));
}

void InotifyTree::_remember_lost(int wd, bool unmounted)
{
    const _Node& node = nodes_.at(wd);
    _Lost lost;
    if (node.root) {
        for (auto it = roots_.begin(); it != roots_.end(); ++it)
            if (it.value() == wd) {
                it.value() = -1;
                lost.root = it.key();
            }
        if (lost.root.isEmpty())
            return;
    } else if (node.parent >= 0) {
        lost.parent = node.parent;
        lost.name = node.name;
    } else {
        return;  // being moved: where it went decides
    }
    lost.unmounted = unmounted;
    if (unmounted) {
        struct stat st;
        lost.left_there = ::stat(_path(wd).constData(), &st) == 0;
        lost.left_device = lost.left_there ? st.st_dev : 0;
    }
    lost_.push_back(lost);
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
    // No IN_MOVED_TO came: the folder left the tree, unless another name
    // still reaches it.
    const auto moved = std::exchange(moving_, {});
    for (const auto& [cookie, node] : moved)
        if (nodes_.count(node))
            _lose_place(node);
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
    lost_.clear();
    for (auto it = roots_.begin(); it != roots_.end(); ++it) {
        const QByteArray path = native_path(it.key());
        it.value() = _add_folder(-1, path, path, &changed);
        changed.insert(it.key());
        if (it.value() < 0)
            lost_.push_back(_Lost{.root = it.key(), .parent = -1, .name = {}});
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
    // link to a folder reached before, or a link cycle. It is entered once,
    // and this name is kept beside its first.
    if (nodes_.count(wd)) {
        if (parent >= 0)
            _add_alias(wd, parent, name);
        return -1;
    }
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
            if (folder)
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
    _Node& node = found->second;
    // Its other names, and the other names of folders it held, go with it.
    for (const auto& [parent, name] : node.aliases)
        if (const auto holder = nodes_.find(parent); holder != nodes_.end())
            std::erase(holder->second.linked, wd);
    for (const int other : node.linked)
        if (const auto reached = nodes_.find(other); reached != nodes_.end())
            std::erase_if(reached->second.aliases, [&](const auto& alias) { return alias.first == wd; });
    const std::vector<int> children = std::move(node.children);
    _detach(wd);
    nodes_.erase(found);
    std::erase_if(lost_, [&](const _Lost& lost) { return lost.root.isEmpty() && lost.parent == wd; });
    // Fails harmlessly for a folder already gone.
    ::inotify_rm_watch(fd_, wd);
    for (const int child : children)
        if (nodes_.count(child))
            _lose_place(child);
}

void InotifyTree::_lose_place(int wd)
{
    _detach(wd);
    _Node& node = nodes_.at(wd);
    while (!node.aliases.empty()) {
        const auto [parent, name] = node.aliases.back();
        node.aliases.pop_back();
        const auto holder = nodes_.find(parent);
        if (holder == nodes_.end())
            continue;
        std::erase(holder->second.linked, wd);
        // A name inside the folder itself (a link cycle) cannot be its place.
        if (_is_within(parent, wd))
            continue;
        _attach(wd, parent, name);
        return;
    }
    _drop(wd);
}

bool InotifyTree::_remove_name(int parent, const QByteArray& name)
{
    for (const int child : nodes_.at(parent).children)
        if (nodes_.at(child).name == name) {
            _lose_place(child);
            return true;
        }
    for (const int other : nodes_.at(parent).linked) {
        auto& aliases = nodes_.at(other).aliases;
        const auto alias = std::find(aliases.begin(), aliases.end(), std::make_pair(parent, name));
        if (alias == aliases.end())
            continue;
        aliases.erase(alias);
        std::erase(nodes_.at(parent).linked, other);
        return true;
    }
    return false;
}

void InotifyTree::_add_alias(int wd, int parent, const QByteArray& name)
{
    _Node& node = nodes_.at(wd);
    const auto alias = std::make_pair(parent, name);
    if ((node.parent == parent && node.name == name)
        || std::find(node.aliases.begin(), node.aliases.end(), alias) != node.aliases.end())
        return;
    node.aliases.push_back(alias);
    nodes_.at(parent).linked.push_back(wd);
}

bool InotifyTree::_is_within(int wd, int ancestor) const
{
    for (int at = wd; at >= 0;) {
        if (at == ancestor)
            return true;
        const auto found = nodes_.find(at);
        if (found == nodes_.end())
            return true;  // a broken chain: that folder is going too
        at = found->second.parent;
    }
    return false;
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
    const _Node& folder = nodes_.at(parent);
    for (const int child : folder.children)
        if (nodes_.at(child).name == name)
            return child;
    const auto alias = std::make_pair(parent, name);
    for (const int other : folder.linked) {
        const auto& aliases = nodes_.at(other).aliases;
        if (std::find(aliases.begin(), aliases.end(), alias) != aliases.end())
            return other;
    }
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
