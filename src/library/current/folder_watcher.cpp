#include "library/current/folder_watcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "library/files/native_names.h"
#include "library/store/path_text.h"
#include "library/files/scan.h"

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

#include "library/current/inotify_tree.h"
#endif

namespace {
// Pictures matter as a folder's cover.
const QSet<QString> PICTURE_EXTENSIONS = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                          QStringLiteral(".webp")};

constexpr Qt::CaseSensitivity NAME_CASE = NATIVE_PATHS.name_case;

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
        if (std::none_of(kept.begin(), kept.end(), [&](const QString& outer) { return is_below_or_at(root, outer); }))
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
    bool retry = false;  // watch again the roots and mount points lost
    bool stop = false;
    // From the thread.
    QSet<QString> changed;
    quint64 roots_done = 0;
    bool flushed = false;
    bool limit_hit = false;
    bool lost = false;  // some are lost now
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

    void retry()
    {
        if (wake_fd_ < 0)
            return;
        {
            std::lock_guard<std::mutex> lock(channel_.mutex);
            channel_.retry = true;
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
        bool lost_told = false;
        for (;;) {
            std::optional<QStringList> roots;
            quint64 request = 0;
            bool flush = false;
            bool retry = false;
            {
                std::lock_guard<std::mutex> lock(channel_.mutex);
                if (channel_.stop)
                    return;
                roots.swap(channel_.roots);
                request = channel_.roots_request;
                flush = std::exchange(channel_.flush, false);
                retry = std::exchange(channel_.retry, false);
            }
            if (roots)
                tree.set_roots(*roots);
            QSet<QString> changed;
            tree.read_events(changed);
            if (retry)
                tree.retry_lost(changed);
            const bool tell_limit = tree.limit_hit() && !limit_told;
            limit_told = limit_told || tell_limit;
            const bool lost = tree.has_lost();
            if (roots || flush || retry || tell_limit || lost != lost_told || !changed.isEmpty())
                channel_.publish(owner_, [&] {
                    channel_.changed.unite(changed);
                    if (roots)
                        channel_.roots_done = request;
                    channel_.flushed = channel_.flushed || flush;
                    channel_.limit_hit = channel_.limit_hit || tell_limit;
                    channel_.lost = lost;
                });
            lost_told = lost;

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
        roots_ = roots;
        for (auto it = watches_.begin(); it != watches_.end();)
            it = roots.contains(it->first) ? std::next(it) : watches_.erase(it);
        _watch_missing(false);
        channel_.publish(owner_, [&] {
            channel_.roots_done = request;
            channel_.lost = _lost();
        });
    }

    // A root whose folder went away ended its watch; it and a root that
    // could not be opened are opened again, and one that comes back has
    // every folder below it reported.
    void retry()
    {
        QSet<QString> back = _watch_missing(true);
        channel_.publish(owner_, [&] {
            channel_.changed.unite(back);
            channel_.lost = _lost();
        });
    }

    // Changes are handed over as they come; nothing waits to be read.
    void flush()
    {
        channel_.publish(owner_, [&] { channel_.flushed = true; });
    }

private:
    bool _lost() const { return watches_.size() < size_t(roots_.size()); }

    QSet<QString> _watch_missing(bool report)
    {
        QSet<QString> back;
        // A root renamed away keeps its watch on the folder under its new
        // name; what stands at the root's path is what counts.
        for (auto it = watches_.begin(); it != watches_.end();)
            it = it->second->ended() || path_kind(it->first) != PathKind::Folder ? watches_.erase(it) : std::next(it);
        for (const QString& root : std::as_const(roots_)) {
            if (watches_.count(root))
                continue;
            auto watch = std::make_unique<TreeWatchWin>(
                root.toStdWString(), [this, root](const std::vector<TreeChangeWin>& list, bool overflow) {
                    QVector<TreeChange> changes;
                    changes.reserve(static_cast<qsizetype>(list.size()));
                    for (const TreeChangeWin& change : list)
                        changes.append({change.kind, QString::fromStdWString(change.name)});
                    const QStringList dirs = folders_of_tree_changes(root, changes, overflow);
                    // An overflow may be the root gone: the watcher looks
                    // again at its next retry.
                    if (!dirs.isEmpty() || overflow)
                        channel_.publish(owner_, [&] {
                            for (const QString& dir : dirs)
                                channel_.changed.insert(dir);
                            channel_.lost = channel_.lost || overflow;
                        });
                });
            // A root that cannot be opened now is tried again at the next retry.
            if (!watch->ok())
                continue;
            watches_.emplace(root, std::move(watch));
            if (report)
                for (const QString& dir : folders_of_tree_changes(root, {}, true))
                    back.insert(dir);
        }
        return back;
    }

    QObject* owner_;
    _Channel channel_;
    QStringList roots_;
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
    void retry() {}

private:
    QObject* owner_;
    _Channel channel_;
};
#endif

FolderWatcher::FolderWatcher(int debounce_ms, int watch_cap, QObject* parent)
    : QObject(parent), debounce_ms_(std::max(0, debounce_ms)), watch_cap_(std::max(0, watch_cap)), debounce_(this),
      retry_(this)
{
    debounce_.setSingleShot(true);
    connect(&debounce_, &QTimer::timeout, this, &FolderWatcher::_debounce_elapsed);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        retry_ms_ = std::min(retry_ms_ * 2, RETRY_MAX_MS);
        retry_lost();
    });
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

void FolderWatcher::retry_lost()
{
    if (backend_)
        backend_->retry();
}

void FolderWatcher::_drain()
{
    if (!backend_)
        return;  // woken by a thread stopped since
    _Channel& channel = backend_->channel();
    QSet<QString> changed;
    bool flushed = false;
    bool limit_hit = false;
    bool lost = false;
    quint64 roots_done = 0;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        channel.woken = false;
        changed.swap(channel.changed);
        flushed = std::exchange(channel.flushed, false);
        limit_hit = channel.limit_hit;
        lost = channel.lost;
        roots_done = channel.roots_done;
    }
    // Lost roots are looked at again after 2 s, then less and less often;
    // once none is lost the next loss starts from 2 s again.
    if (!lost) {
        retry_.stop();
        retry_ms_ = RETRY_FIRST_MS;
    } else if (!retry_.isActive()) {
        retry_.start(retry_ms_);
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
    retry_.stop();
    retry_ms_ = RETRY_FIRST_MS;
    pending_.clear();
    flushing_ = false;
    changed_while_flushing_ = false;
}

bool FolderWatcher::_under_a_root(const QString& dir) const
{
    return std::any_of(roots_.begin(), roots_.end(), [&](const QString& root) { return is_below_or_at(dir, root); });
}
