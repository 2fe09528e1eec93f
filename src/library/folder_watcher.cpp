#include "library/folder_watcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include "library/native_names.h"
#include "library/path_text.h"
#include "library/scan.h"

#if defined(_WIN32)
#include <map>
#elif defined(__linux__)
#include <QSocketNotifier>
#include <QThread>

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

// What a watch thread reports, from any thread.
struct _Sink {
    std::function<void(const QStringList& dirs)> changed;
    std::function<void()> flushed;  // every change read before the flush was asked for has been passed on
    std::function<void()> ready;
    std::function<void()> limit_reached;
};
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

#if defined(__linux__)
// The inotify tree on a thread of its own: the walks, the reads and the
// tree's state all stay there; the watcher talks to it by posted calls.
class FolderWatcher::_Backend {
public:
    _Backend(int watch_cap, _Sink sink) : sink_(std::move(sink)), owner_thread_(QThread::currentThread())
    {
        thread_.setObjectName(QStringLiteral("folder-watch"));
        context_.moveToThread(&thread_);
        thread_.start();
        _post([this, watch_cap] {
            tree_ = std::make_unique<InotifyTree>(watch_cap, &stop_);
            if (tree_->fd() >= 0) {
                notifier_ = std::make_unique<QSocketNotifier>(tree_->fd(), QSocketNotifier::Read);
                QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { _read(); });
            }
            _check_limit();
        });
    }

    ~_Backend()
    {
        // A walk in progress ends at its next folder.
        stop_.store(true, std::memory_order_relaxed);
        _post([this] {
            notifier_.reset();
            tree_.reset();
            context_.moveToThread(owner_thread_);
            QThread::currentThread()->quit();
        });
        thread_.wait();
    }

    void set_roots(const QStringList& roots)
    {
        _post([this, roots] {
            QStringList native;
            for (const QString& root : roots)
                native.append(QDir::fromNativeSeparators(root));
            tree_->set_roots(native);
            _check_limit();
            sink_.ready();
        });
    }

    void flush()
    {
        _post([this] {
            _read();
            sink_.flushed();
        });
    }

private:
    void _post(std::function<void()> call) { QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection); }

    void _read()
    {
        QSet<QString> changed;
        tree_->read_events(changed);
        if (!changed.isEmpty())
            sink_.changed(QStringList(changed.begin(), changed.end()));
        _check_limit();
    }

    void _check_limit()
    {
        if (tree_->limit_hit() && !limit_sent_) {
            limit_sent_ = true;
            sink_.limit_reached();
        }
    }

    _Sink sink_;
    QThread* owner_thread_;
    QThread thread_;
    QObject context_;  // lives on thread_; posted calls run there
    std::atomic<bool> stop_{false};
    // Made, used and destroyed on thread_ only.
    std::unique_ptr<InotifyTree> tree_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool limit_sent_ = false;
};

#elif defined(_WIN32)
// One whole-tree watch per root; each reports from its own thread, where its
// changes are also turned into folders. No watch limit applies.
class FolderWatcher::_Backend {
public:
    _Backend(int, _Sink sink) : sink_(std::move(sink)) {}

    void set_roots(const QStringList& roots)
    {
        for (auto it = watches_.begin(); it != watches_.end();)
            it = roots.contains(it->first) ? std::next(it) : watches_.erase(it);
        for (const QString& root : roots) {
            if (watches_.count(root))
                continue;
            auto watch = std::make_unique<TreeWatchWin>(
                root.toStdWString(), [changed = sink_.changed, root](const std::vector<TreeChangeWin>& list, bool overflow) {
                    QVector<TreeChange> changes;
                    changes.reserve(static_cast<qsizetype>(list.size()));
                    for (const TreeChangeWin& change : list)
                        changes.append({change.kind, QString::fromStdWString(change.name)});
                    const QStringList dirs = folders_of_tree_changes(root, changes, overflow);
                    if (!dirs.isEmpty())
                        changed(dirs);
                });
            // A root that cannot be opened now is tried again at the next set_roots.
            if (watch->ok())
                watches_.emplace(root, std::move(watch));
        }
        sink_.ready();
    }

    // Changes are handed over as they come; nothing waits to be read.
    void flush() { sink_.flushed(); }

private:
    _Sink sink_;
    std::map<QString, std::unique_ptr<TreeWatchWin>> watches_;
};

#else
// No watch on this system: the caller falls back to periodic passes.
class FolderWatcher::_Backend {
public:
    _Backend(int, _Sink sink) : sink_(std::move(sink)) {}
    void set_roots(const QStringList&)
    {
        sink_.limit_reached();
        sink_.ready();
    }
    void flush() { sink_.flushed(); }

private:
    _Sink sink_;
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
    // The thread ends before this object does; what it posted after is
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
    if (!backend_) {
        // Each report is carried to this object's thread and dropped there
        // if it comes from a backend stopped since.
        const quint64 generation = ++generation_;
        const auto post = [this, generation](std::function<void()> call) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, call = std::move(call)] {
                    if (generation == generation_)
                        call();
                },
                Qt::QueuedConnection);
        };
        _Sink sink;
        sink.changed = [this, post](const QStringList& dirs) { post([this, dirs] { _take_changes(dirs); }); };
        sink.flushed = [this, post] { post([this] { _flushed(); }); };
        sink.ready = [this, post] { post([this] { emit watches_ready(); }); };
        sink.limit_reached = [this, post] {
            post([this] {
                if (limit_reported_)
                    return;
                limit_reported_ = true;
                emit watch_limit_reached();
            });
        };
        backend_ = std::make_unique<_Backend>(watch_cap_, std::move(sink));
    }
    backend_->set_roots(roots_);
}

void FolderWatcher::_take_changes(const QStringList& dirs)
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
    ++generation_;
    debounce_.stop();
    pending_.clear();
    flushing_ = false;
    changed_while_flushing_ = false;
}

bool FolderWatcher::_under_a_root(const QString& dir) const
{
    return std::any_of(roots_.begin(), roots_.end(), [&](const QString& root) { return _is_under(dir, root); });
}
