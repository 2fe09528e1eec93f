#pragma once
// Watches the library's folders while the program runs and says which
// folders changed, a while after the last change of a burst, so the catalogue
// can be brought up to date by a pass over those folders only.
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <memory>

#include "library/current/folder_watch_win.h"

// Whether a change to a file of this name can matter to the catalogue: audio
// files, and pictures since a folder's picture is its tracks' cover. Other
// files (text, playlists, videos) are passed over.
bool change_can_matter(const QString& file_name);

// A change reported by a watch over a whole tree (Windows): its kind and the
// changed name relative to the watched root.
struct TreeChange {
    TreeChangeKind kind;
    QString name;
};

// The folders touched by one batch of a whole-tree watch on `root`, by the
// same rules as folders_changed. The file system is looked at (a name that is
// now a folder is walked); plain, so it runs on the watch's thread and is
// tested on any system. `overflow`: the system lost changes, so the root and
// every folder below it are listed.
QStringList folders_of_tree_changes(const QString& root, const QVector<TreeChange>& changes, bool overflow);

// Watches every folder below a set of roots: one inotify watch per folder on
// Linux, one ReadDirectoryChangesW per root on Windows. Watches are set up
// and events read on a thread of its own that exists only while a root is
// set; nothing polls. Signals arrive on the thread that owns the watcher.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_DEBOUNCE_MS = 2000;
    // A root (or a mount point below one) that lost its watch is looked at
    // again after this long, twice as long each time after, up to the most.
    static constexpr int RETRY_FIRST_MS = 2000;
    static constexpr int RETRY_MAX_MS = 60000;

    // `debounce_ms`: quiet time after the last change before folders_changed.
    // `watch_cap`: most folders watched at once (0: as many as the system
    // allows); beyond it the watcher behaves as at the system's limit.
    explicit FolderWatcher(int debounce_ms = DEFAULT_DEBOUNCE_MS, int watch_cap = 0, QObject* parent = nullptr);
    ~FolderWatcher() override;

    // The roots as path texts, a root inside another one left out (the
    // outer one covers it).
    QStringList roots() const { return roots_; }
    // Whether a watch thread runs (a root is set).
    bool watching() const { return backend_ != nullptr; }

public slots:
    // Watches these folders and everything below them, and stops watching the
    // roots no longer listed: changes already seen under them are dropped.
    // What the folders hold now is taken as known; only later changes are
    // reported. An empty list ends the thread. The walk runs on the watch
    // thread; watches_ready follows when it is done.
    void set_roots(const QStringList& roots);
    // Looks now at the roots and mount points that lost their watch (renamed
    // away, removed, unmounted, replaced by a link): one that is back is
    // watched again and reported in folders_changed with every folder below
    // it. Also done by itself, on a timer, while any is lost.
    void retry_lost();

signals:
    // Once per burst of changes, `debounce_ms` after its last change: the
    // folders, as path texts in sorted order, each listed once. A listed
    // folder that exists had an entry added, removed, renamed, rewritten or
    // touched directly inside it, or was created or moved in, in which case
    // every folder below it is listed too. A listed folder that no longer
    // exists was removed or moved away with everything below it. A folder
    // created, removed or moved counts for its parent as well, and a move
    // between folders for both. After the system lost events, every watched
    // folder is listed. A root or a mount point watched again after it was
    // lost is listed with every folder below it.
    void folders_changed(const QStringList& dirs);
    // At most once in the watcher's life: the system (or `watch_cap`) refused
    // a watch, so some folders go unwatched from now on; the caller should
    // fall back to periodic passes. What is watched stays watched.
    void watch_limit_reached();
    // The watches asked for by the last set_roots are in place: changes made
    // from now on are seen.
    void watches_ready();

private:
    class _Backend;  // the system's side, on its own thread

    // Takes what the watch thread left in the channel; it posts this call
    // when it has something.
    Q_INVOKABLE void _drain();
    void _take_changes(const QSet<QString>& dirs);
    void _debounce_elapsed();
    void _flushed();
    void _stop_backend();
    bool _under_a_root(const QString& dir) const;

    int debounce_ms_;
    int watch_cap_;
    QStringList roots_;
    std::unique_ptr<_Backend> backend_;
    // Each set_roots is numbered; watches_ready answers the last one only.
    quint64 roots_request_ = 0;
    quint64 roots_seen_ = 0;
    QSet<QString> pending_;
    QTimer debounce_;
    QTimer retry_;
    int retry_ms_ = RETRY_FIRST_MS;
    // At the end of the quiet time the watch thread is asked to pass on what
    // it has not yet; a change in its answer starts the quiet time again.
    bool flushing_ = false;
    bool changed_while_flushing_ = false;
    bool limit_reported_ = false;
};
