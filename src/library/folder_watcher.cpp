#include "library/folder_watcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "library/native_names.h"
#include "library/path_text.h"
#include "library/scan.h"

#if defined(_WIN32)
#include <map>
#elif defined(__linux__)
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "library/inotify_tree.h"
#endif

namespace {
// Pictures matter as a folder's cover.
const QSet<QString> PICTURE_EXTENSIONS = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                          QStringLiteral(".webp")};

constexpr Qt::CaseSensitivity NAME_CASE = FILE_NAMES_CASE_SENSITIVE ? Qt::CaseSensitive : Qt::CaseInsensitive;

bool _is_under(const QString& path, const QString& root)
{
    if (!path.startsWith(root, NAME_CASE))
        return false;
    return path.size() == root.size() || root.endsWith(QDir::separator()) || path.at(root.size()) == QDir::separator();
}

// Absolute path texts, each once, a root inside another one left out.
QStringList _clean_roots(const QStringList& roots)
{
    QStringList cleaned;
    for (const QString& root : roots)
        if (!root.isEmpty())
            cleaned.append(path_text(QFileInfo(root).absoluteFilePath()));
    std::sort(cleaned.begin(), cleaned.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QStringList kept;
    for (const QString& root : cleaned)
        if (std::none_of(kept.begin(), kept.end(), [&](const QString& outer) { return _is_under(root, outer); }))
            kept.append(root);
    kept.sort(NAME_CASE);
    return kept;
}

}  // namespace

bool change_can_matter(const QString& file_name)
{
    const QString suffix = file_suffix(file_name);
    return AUDIO_EXTENSIONS.contains(suffix) || PICTURE_EXTENSIONS.contains(suffix);
}

QStringList folders_of_tree_changes(const QString& root, const QVector<TreeChange>& changes, bool overflow)
{
    QSet<QString> folders;
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(root));
    const auto add_tree = [&](const QString& folder) {
        folders.insert(folder);
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            folders.insert(it.next());
    };
    if (overflow) {
        add_tree(base);
    } else {
        for (const TreeChange& change : changes) {
            const QString path = QDir::cleanPath(base + QLatin1Char('/') + QDir::fromNativeSeparators(change.name));
            const QFileInfo info(path);
            const QString parent = info.path();
            const bool matters = change_can_matter(info.fileName());
            switch (change.kind) {
            case TreeChangeKind::Added:
            case TreeChangeKind::RenamedTo:
                if (info.isDir()) {
                    folders.insert(parent);
                    add_tree(path);
                } else if (matters) {
                    folders.insert(parent);
                }
                break;
            case TreeChangeKind::Modified:
                // A folder's own time changes with every entry added to it;
                // those entries are reported themselves.
                if (matters && !info.isDir())
                    folders.insert(parent);
                break;
            case TreeChangeKind::Removed:
            case TreeChangeKind::RenamedFrom:
                // Whether a name now gone was a folder cannot be asked any
                // more: anything that is not an audio file or a picture is
                // reported as a folder that went away.
                folders.insert(parent);
                if (!matters && !info.exists())
                    folders.insert(path);
                break;
            }
        }
    }
    QStringList texts;
    texts.reserve(folders.size());
    for (const QString& folder : std::as_const(folders))
        texts.append(path_text(folder));
    texts.sort(NAME_CASE);
    return texts;
}

namespace {
// What passes between the watcher and its thread, under one mutex. The
// thread wakes the watcher with a queued call that carries nothing; what it
// found waits here until the watcher takes it.
struct _Channel {
    std::mutex mutex;
    // To the thread.
    std::optional<QStringList> roots;
    quint64 roots_request = 0;
    bool flush = false;
    bool stop = false;
    // From the thread.
    QSet<QString> changed;
    quint64 roots_done = 0;
    bool flushed = false;
    bool limit_hit = false;
    bool woken = false;

    // Applies `update` under the lock and wakes `owner` unless a wake-up is
    // already on its way.
    template <class Update>
    void publish(QObject* owner, Update update)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            update();
            wake = !woken;
            woken = true;
        }
        if (wake)
            QMetaObject::invokeMethod(owner, "_drain", Qt::QueuedConnection);
    }
};
}  // namespace

#if defined(__linux__)
// The inotify tree on a thread of its own, asleep in poll() on the inotify
// descriptor and on an eventfd the watcher writes to when it asks something.
// The tree is made, used and destroyed on that thread.
class FolderWatcher::_Backend {
public:
    _Backend(QObject* owner, int watch_cap) : owner_(owner), watch_cap_(watch_cap)
    {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0)
            return;
        try {
            thread_ = std::thread([this] { _run(); });
        } catch (const std::system_error&) {
            // No thread to be had: watched as if no watch were left.
            ::close(wake_fd_);
            wake_fd_ = -1;
        }
    }

    ~_Backend()
    {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(channel_.mutex);
                channel_.stop = true;
            }
            // A walk in progress ends at its next folder.
            stop_.store(true, std::memory_order_relaxed);
            _wake();
            thread_.join();
        }
        if (wake_fd_ >= 0)
            ::close(wake_fd_);
    }

    _Channel& channel() { return channel_; }

    void set_roots(const QStringList& roots, quint64 request)
    {
        if (wake_fd_ < 0) {
            // No thread: nothing can be watched.
            channel_.publish(owner_, [&] {
                channel_.limit_hit = true;
                channel_.roots_done = request;
            });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(channel_.mutex);
            channel_.roots = roots;
            channel_.roots_request = request;
        }
        _wake();
    }

    void flush()
    {
        if (wake_fd_ < 0) {
            channel_.publish(owner_, [&] { channel_.flushed = true; });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(channel_.mutex);
            channel_.flush = true;
        }
        _wake();
    }

private:
    void _wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    }

    void _run()
    {
        ::pthread_setname_np(::pthread_self(), "folder-watch");
        InotifyTree tree(watch_cap_, &stop_);
        bool limit_told = false;
        for (;;) {
            std::optional<QStringList> roots;
            quint64 request = 0;
            bool flush = false;
            {
                std::lock_guard<std::mutex> lock(channel_.mutex);
                if (channel_.stop)
                    return;
                roots.swap(channel_.roots);
                request = channel_.roots_request;
                flush = std::exchange(channel_.flush, false);
            }
            if (roots)
                tree.set_roots(*roots);
            QSet<QString> changed;
            tree.read_events(changed);
            const bool tell_limit = tree.limit_hit() && !limit_told;
            limit_told = limit_told || tell_limit;
            if (roots || flush || tell_limit || !changed.isEmpty())
                channel_.publish(owner_, [&] {
                    channel_.changed.unite(changed);
                    if (roots)
                        channel_.roots_done = request;
                    channel_.flushed = channel_.flushed || flush;
                    channel_.limit_hit = channel_.limit_hit || tell_limit;
                });

            pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {tree.fd(), POLLIN, 0}};
            if (::poll(fds, tree.fd() >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
            }
        }
    }

    QObject* owner_;
    int watch_cap_;
    _Channel channel_;
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#elif defined(_WIN32)
// One whole-tree watch per root; each reports from its own thread, where its
// changes are also turned into folders. No watch limit applies.
class FolderWatcher::_Backend {
public:
    _Backend(QObject* owner, int) : owner_(owner) {}

    _Channel& channel() { return channel_; }

    void set_roots(const QStringList& roots, quint64 request)
    {
        for (auto it = watches_.begin(); it != watches_.end();)
            it = roots.contains(it->first) ? std::next(it) : watches_.erase(it);
        for (const QString& root : roots) {
            if (watches_.count(root))
                continue;
            auto watch = std::make_unique<TreeWatchWin>(
                root.toStdWString(), [this, root](const std::vector<TreeChangeWin>& list, bool overflow) {
                    QVector<TreeChange> changes;
                    changes.reserve(static_cast<qsizetype>(list.size()));
                    for (const TreeChangeWin& change : list)
                        changes.append({change.kind, QString::fromStdWString(change.name)});
                    const QStringList dirs = folders_of_tree_changes(root, changes, overflow);
                    if (!dirs.isEmpty())
                        channel_.publish(owner_, [&] {
                            for (const QString& dir : dirs)
                                channel_.changed.insert(dir);
                        });
                });
            // A root that cannot be opened now is tried again at the next set_roots.
            if (watch->ok())
                watches_.emplace(root, std::move(watch));
        }
        channel_.publish(owner_, [&] { channel_.roots_done = request; });
    }

    // Changes are handed over as they come; nothing waits to be read.
    void flush()
    {
        channel_.publish(owner_, [&] { channel_.flushed = true; });
    }

private:
    QObject* owner_;
    _Channel channel_;
    // Declared last: the watches' threads end before the channel goes.
    std::map<QString, std::unique_ptr<TreeWatchWin>> watches_;
};

#else
// No watch on this system: the caller falls back to periodic passes.
class FolderWatcher::_Backend {
public:
    _Backend(QObject* owner, int) : owner_(owner) {}
    _Channel& channel() { return channel_; }
    void set_roots(const QStringList&, quint64 request)
    {
        channel_.publish(owner_, [&] {
            channel_.limit_hit = true;
            channel_.roots_done = request;
        });
    }
    void flush()
    {
        channel_.publish(owner_, [&] { channel_.flushed = true; });
    }

private:
    QObject* owner_;
    _Channel channel_;
};
#endif

FolderWatcher::FolderWatcher(int debounce_ms, int watch_cap, QObject* parent)
    : QObject(parent), debounce_ms_(std::max(0, debounce_ms)), watch_cap_(std::max(0, watch_cap)), debounce_(this)
{
    debounce_.setSingleShot(true);
    connect(&debounce_, &QTimer::timeout, this, &FolderWatcher::_debounce_elapsed);
}

FolderWatcher::~FolderWatcher()
{
    // The thread ends before this object does; a wake-up it posted is
    // dropped with the object.
    _stop_backend();
}

void FolderWatcher::set_roots(const QStringList& roots)
{
    roots_ = _clean_roots(roots);
    for (auto it = pending_.begin(); it != pending_.end();)
        it = _under_a_root(*it) ? std::next(it) : pending_.erase(it);
    if (roots_.isEmpty()) {
        _stop_backend();
        return;
    }
    if (!backend_)
        backend_ = std::make_unique<_Backend>(this, watch_cap_);
    backend_->set_roots(roots_, ++roots_request_);
}

void FolderWatcher::_drain()
{
    if (!backend_)
        return;  // woken by a thread stopped since
    _Channel& channel = backend_->channel();
    QSet<QString> changed;
    bool flushed = false;
    bool limit_hit = false;
    quint64 roots_done = 0;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.woken = false;
        changed.swap(channel.changed);
        flushed = std::exchange(channel.flushed, false);
        limit_hit = channel.limit_hit;
        roots_done = channel.roots_done;
    }
    if (!changed.isEmpty())
        _take_changes(changed);
    if (limit_hit && !limit_reported_) {
        limit_reported_ = true;
        emit watch_limit_reached();
    }
    if (roots_done > roots_seen_) {
        roots_seen_ = roots_done;
        // Only the last set_roots counts: an earlier walk done is not the
        // roots now asked for.
        if (roots_done == roots_request_)
            emit watches_ready();
    }
    if (flushed)
        _flushed();
}

void FolderWatcher::_take_changes(const QSet<QString>& dirs)
{
    bool taken = false;
    for (const QString& dir : dirs) {
        const QString text = path_text(dir);
        if (!_under_a_root(text))
            continue;
        pending_.insert(text);
        taken = true;
    }
    if (!taken)
        return;
    if (flushing_)
        changed_while_flushing_ = true;
    else
        debounce_.start(debounce_ms_);
}

void FolderWatcher::_debounce_elapsed()
{
    if (!backend_)
        return;
    flushing_ = true;
    changed_while_flushing_ = false;
    backend_->flush();
}

void FolderWatcher::_flushed()
{
    if (!flushing_)
        return;
    flushing_ = false;
    if (changed_while_flushing_) {
        // The thread had more: the burst is not over.
        debounce_.start(debounce_ms_);
        return;
    }
    if (pending_.isEmpty())
        return;
    QStringList dirs(pending_.begin(), pending_.end());
    pending_.clear();
    dirs.sort(NAME_CASE);
    emit folders_changed(dirs);
}

void FolderWatcher::_stop_backend()
{
    backend_.reset();
    roots_seen_ = roots_request_;
    debounce_.stop();
    pending_.clear();
    flushing_ = false;
    changed_while_flushing_ = false;
}

bool FolderWatcher::_under_a_root(const QString& dir) const
{
    return std::any_of(roots_.begin(), roots_.end(), [&](const QString& root) { return _is_under(dir, root); });
}
