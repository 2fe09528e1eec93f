// The folder watcher on real folders: each kind of change gives the folders
// it touched in one signal after a short quiet time, the walk follows new and
// moved folders, roots come and go, and the watch limit is reported once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <ostream>
#include <vector>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <unistd.h>

#include "library/current/folder_watcher.h"
#include "library/current/inotify_tree.h"
#include "library/store/path_text.h"
#include "library/files/tags.h"
#include "support/helpers.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {
// Short enough for tests; the end of a burst is also checked with the watch
// thread, so a slow machine delays the signal but does not split it.
constexpr int DEBOUNCE_MS = 100;
// Generous: the CI machine is shared.
constexpr int WAIT_MS = 30000;

void write_file(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

void rename_path(const QString& from, const QString& to)
{
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << from.toStdString() << " -> " << to.toStdString();
}

// A library of three albums and, beside it on the same file system (so a
// move is a rename), a folder outside every root.
//   lib/A/a1.mp3 lib/A/a2.flac  lib/B/b1.mp3 lib/B/Sub/s1.mp3  lib/C/
//   out/New/n1.mp3 out/New/Deep/d1.mp3 out/x.mp3
class Library {
public:
    Library()
    {
        for (const char* name : {"lib/A/a1.mp3", "lib/A/a2.flac", "lib/B/b1.mp3", "lib/B/Sub/s1.mp3",
                                 "out/New/n1.mp3", "out/New/Deep/d1.mp3", "out/x.mp3"})
            write_file(dir_.filePath(QLatin1String(name)));
        QDir().mkpath(dir_.filePath(QStringLiteral("lib/C")));
    }
    QString root() const { return dir_.filePath(QStringLiteral("lib")); }
    // A path below the root ("" is the root), or outside it ("../out/...").
    QString at(const QString& relative) const
    {
        return relative.isEmpty() ? root() : QDir::cleanPath(root() + QLatin1Char('/') + relative);
    }
    QStringList texts(const QStringList& relatives) const
    {
        QStringList texts;
        for (const QString& relative : relatives)
            texts.append(path_text(at(relative)));
        texts.sort();
        return texts;
    }

private:
    QTemporaryDir dir_;
};

bool start(FolderWatcher& watcher, const QStringList& roots)
{
    QSignalSpy ready(&watcher, &FolderWatcher::watches_ready);
    watcher.set_roots(roots);
    return ready.wait(WAIT_MS);
}

// The next folders_changed, or an empty list when none came.
QStringList next_change(QSignalSpy& spy)
{
    if (spy.isEmpty() && !spy.wait(WAIT_MS))
        return {};
    return spy.takeFirst().at(0).toStringList();
}

struct Step {
    std::function<void(const Library&)> change;
    QStringList expected;  // folders relative to the root
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(FolderWatcher, EachChangeGivesItsFoldersInOneSignal)
{
    test_app();
    const auto write = [](const char* relative) { return [=](const Library& lib) { write_file(lib.at(relative)); }; };
    const auto move = [](const char* from, const char* to) {
        return [=](const Library& lib) { rename_path(lib.at(from), lib.at(to)); };
    };
    const auto remove_folder = [](const char* relative) {
        return [=](const Library& lib) { ASSERT_TRUE(QDir(lib.at(relative)).removeRecursively()); };
    };
    const Case cases[] = {
        {"file added", {{write("A/new.mp3"), {"A"}}}},
        {"file rewritten", {{write("A/a1.mp3"), {"A"}}}},
        {"file touched",
         {{[](const Library& lib) { ASSERT_EQ(::utimes(QFile::encodeName(lib.at("B/Sub/s1.mp3")).constData(), nullptr), 0); },
           {"B/Sub"}}}},
        {"file deleted", {{[](const Library& lib) { ASSERT_TRUE(QFile::remove(lib.at("B/b1.mp3"))); }, {"B"}}}},
        {"file renamed", {{move("A/a1.mp3", "A/a3.mp3"), {"A"}}}},
        {"file moved between folders", {{move("A/a1.mp3", "B/Sub/a1.mp3"), {"A", "B/Sub"}}}},
        {"file moved in from outside", {{move("../out/x.mp3", "C/x.mp3"), {"C"}}}},
        {"cover picture added", {{write("A/folder.jpg"), {"A"}}}},
        {"other files passed over",
         {{[](const Library& lib) {
               write_file(lib.at("C/notes.txt"));
               write_file(lib.at("A/playlist.m3u"));
               write_file(lib.at("B/Sub/s2.mp3"));
           },
           {"B/Sub"}}}},
        // The scan's tag reader opens files for writing and closes them
        // unwritten; taken as a change, each pass would call for another.
        {"files opened for writing, nothing written",
         {{[](const Library& lib) {
               extract_tags(lib.at("A/a1.mp3"));
               QFile file(lib.at("B/Sub/s1.mp3"));
               ASSERT_TRUE(file.open(QIODevice::ReadWrite));
               file.close();
               write_file(lib.at("B/b2.mp3"));
           },
           {"B"}}}},
        {"folder with files moved in from outside",
         {{move("../out/New", "C/New"), {"C", "C/New", "C/New/Deep"}},
          {write("C/New/Deep/d2.mp3"), {"C/New/Deep"}}}},
        {"folders made and filled at once",
         {{[](const Library& lib) {
               ASSERT_TRUE(QDir().mkpath(lib.at("D/E/F")));
               write_file(lib.at("D/E/F/f.mp3"));
               write_file(lib.at("D/d.mp3"));
           },
           {"", "D", "D/E", "D/E/F"}},
          {write("D/E/F/g.mp3"), {"D/E/F"}}}},
        {"folder deleted", {{remove_folder("B"), {"", "B", "B/Sub"}}}},
        {"folder renamed", {{move("B", "B2"), {"", "B", "B2", "B2/Sub"}}, {write("B2/Sub/s2.mp3"), {"B2/Sub"}}}},
        {"folder moved between folders",
         {{move("B/Sub", "A/Sub"), {"A", "A/Sub", "B", "B/Sub"}}, {write("A/Sub/s2.mp3"), {"A/Sub"}}}},
        {"folder moved out",
         {{move("B", "../out/B"), {"", "B"}},
          {[](const Library& lib) {
               write_file(lib.at("../out/B/Sub/gone.mp3"));
               write_file(lib.at("A/kept.mp3"));
           },
           {"A"}}}},
        {"folder removed and made again",
         {{[](const Library& lib) {
               ASSERT_TRUE(QDir(lib.at("C")).removeRecursively());
               ASSERT_TRUE(QDir().mkpath(lib.at("C")));
               write_file(lib.at("C/c.mp3"));
           },
           {"", "C"}},
          {write("C/c2.mp3"), {"C"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Library lib;
        FolderWatcher watcher(DEBOUNCE_MS);
        QSignalSpy spy(&watcher, &FolderWatcher::folders_changed);
        ASSERT_TRUE(start(watcher, {lib.root()}));
        std::vector<Step> steps = c.steps;
        // A last change of its own: anything left over from the steps would
        // come as one more signal before it, or inside it.
        steps.push_back({write("fence.mp3"), {""}});
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            steps[i].change(lib);
            EXPECT_EQ(next_change(spy), lib.texts(steps[i].expected));
        }
    }
}

TEST(FolderWatcher, BurstOfFilesGivesOneSignal)
{
    test_app();
    const Library lib;
    FolderWatcher watcher(DEBOUNCE_MS);
    QSignalSpy spy(&watcher, &FolderWatcher::folders_changed);
    ASSERT_TRUE(start(watcher, {lib.root()}));

    // A copy of an album of 500 tracks, and 300 more added beside them.
    ASSERT_TRUE(QDir().mkpath(lib.at("C/Copy")));
    for (int i = 0; i < 500; ++i)
        write_file(lib.at(QStringLiteral("C/Copy/%1.flac").arg(i)), QByteArray(4096, 'a'));
    for (int i = 0; i < 300; ++i)
        write_file(lib.at(QStringLiteral("A/%1.mp3").arg(i)));
    EXPECT_EQ(next_change(spy), lib.texts({"A", "C", "C/Copy"}));

    write_file(lib.at("fence.mp3"));
    EXPECT_EQ(next_change(spy), lib.texts({""}));
}

TEST(FolderWatcher, RootsComeAndGo)
{
    test_app();
    const Library one;
    const Library two;
    FolderWatcher watcher(DEBOUNCE_MS);
    QSignalSpy spy(&watcher, &FolderWatcher::folders_changed);

    // A root inside another one, a repeated root and an empty entry add
    // nothing.
    ASSERT_TRUE(start(watcher, {one.at("A"), one.root() + "/", two.root(), "", two.root()}));
    QStringList both{path_text(one.root()), path_text(two.root())};
    both.sort();
    EXPECT_EQ(watcher.roots(), both);

    ASSERT_TRUE(start(watcher, {two.root()}));
    write_file(one.at("A/after.mp3"));
    write_file(two.at("A/after.mp3"));
    EXPECT_EQ(next_change(spy), two.texts({"A"}));

    // Changes seen but not yet reported go with their root.
    write_file(two.at("B/late.mp3"));
    ASSERT_TRUE(start(watcher, {one.root()}));
    write_file(one.at("C/c.mp3"));
    EXPECT_EQ(next_change(spy), one.texts({"C"}));

    watcher.set_roots({});
    EXPECT_FALSE(watcher.watching());
    EXPECT_TRUE(watcher.roots().isEmpty());
}

// A root whose watch ended while it is still a root (renamed away, removed,
// replaced by a link) is watched again once it is back: it is reported with
// every folder below it, and later changes are seen.
TEST(FolderWatcher, ARootThatLostItsWatchIsWatchedAgainWhenBack)
{
    test_app();
    struct Row {
        const char* name;
        std::function<void(const Library&)> away_and_back;
        QStringList back;        // folders reported when it is watched again
        const char* later_file;  // written afterwards
        QStringList later;
    };
    const Row rows[] = {
        {"renamed away and back",
         [](const Library& lib) {
             rename_path(lib.root(), lib.root() + ".away");
             rename_path(lib.root() + ".away", lib.root());
         },
         {"", "A", "B", "B/Sub", "C"}, "B/Sub/late.mp3", {"B/Sub"}},
        {"removed and made again",
         [](const Library& lib) {
             ASSERT_TRUE(QDir(lib.root()).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(lib.root()));
         },
         {""}, "late.mp3", {""}},
        {"replaced by a link to its contents",
         [](const Library& lib) {
             rename_path(lib.root(), lib.root() + ".real");
             ASSERT_EQ(::symlink(QFile::encodeName(lib.root() + ".real").constData(), QFile::encodeName(lib.root()).constData()), 0);
         },
         {"", "A", "B", "B/Sub", "C"}, "A/late.mp3", {"A"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Library lib;
        FolderWatcher watcher(DEBOUNCE_MS);
        QSignalSpy spy(&watcher, &FolderWatcher::folders_changed);
        ASSERT_TRUE(start(watcher, {lib.root()}));
        row.away_and_back(lib);
        // The loss is reported first (the root alone), then the root once
        // it is watched again, at the first retry.
        const QStringList back = lib.texts(row.back);
        QStringList got;
        for (int i = 0; i < 3 && got != back; ++i)
            got = next_change(spy);
        ASSERT_EQ(got, back);
        write_file(lib.at(QString::fromUtf8(row.later_file)));
        EXPECT_EQ(next_change(spy), lib.texts(row.later));
        ::unlink(QFile::encodeName(lib.root()).constData());  // the link, if any
    }
}

int thread_count() { return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Waits for the number of threads to settle at `expected` (a joined thread may
// linger a moment in /proc).
bool threads_settle_at(int expected)
{
    for (int i = 0; i < 300 && thread_count() != expected; ++i)
        QThread::msleep(10);
    return thread_count() == expected;
}

TEST(FolderWatcher, NoThreadRunsWithoutARoot)
{
    test_app();
    const Library lib;
    const int before = thread_count();
    FolderWatcher watcher(DEBOUNCE_MS);
    EXPECT_FALSE(watcher.watching());
    EXPECT_EQ(thread_count(), before);
    watcher.set_roots({});
    EXPECT_EQ(thread_count(), before);

    ASSERT_TRUE(start(watcher, {lib.root()}));
    EXPECT_TRUE(watcher.watching());
    EXPECT_EQ(thread_count(), before + 1);

    watcher.set_roots({});
    EXPECT_FALSE(watcher.watching());
    EXPECT_TRUE(threads_settle_at(before));
}

TEST(FolderWatcher, WatchCapReportsTheLimitOnceAndKeepsWhatItWatches)
{
    test_app();
    const Library lib;
    // Five folders, room for three: the root is watched first.
    FolderWatcher watcher(DEBOUNCE_MS, 3);
    QSignalSpy limit(&watcher, &FolderWatcher::watch_limit_reached);
    QSignalSpy spy(&watcher, &FolderWatcher::folders_changed);
    ASSERT_TRUE(start(watcher, {lib.root()}));
    ASSERT_TRUE(limit.count() == 1 || limit.wait(WAIT_MS));

    // A new folder finds no room either; it is still reported by its parent.
    ASSERT_TRUE(QDir().mkpath(lib.at("G")));
    EXPECT_EQ(next_change(spy), lib.texts({"", "G"}));
    write_file(lib.at("root.mp3"));
    EXPECT_EQ(next_change(spy), lib.texts({""}));
    EXPECT_EQ(limit.count(), 1);

    // Watching again from nothing meets the cap again, but the caller has
    // already been told.
    watcher.set_roots({});
    ASSERT_TRUE(start(watcher, {lib.root()}));
    write_file(lib.at("again.mp3"));
    EXPECT_EQ(next_change(spy), lib.texts({""}));
    EXPECT_EQ(limit.count(), 1);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Folders reached through links are watched once, whatever the links.
TEST(InotifyTree, FollowsLinksToFoldersOnceEach)
{
    const Library lib;
    ASSERT_EQ(::symlink(QFile::encodeName(lib.root()).constData(), QFile::encodeName(lib.at("A/loop")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(lib.at("../out/New")).constData(), QFile::encodeName(lib.at("C/linked")).constData()),
              0);
    InotifyTree tree;
    tree.set_roots({lib.root()});
    EXPECT_EQ(sorted(tree.watched_folders()), lib.texts({"", "A", "B", "B/Sub", "C", "C/linked", "C/linked/Deep"}));

    QSet<QString> changed;
    write_file(lib.at("../out/New/Deep/d2.mp3"));
    tree.read_events(changed);
    EXPECT_EQ(changed, QSet<QString>{lib.at("C/linked/Deep")});
}

// A folder reached by several names (links to it) keeps its one watch until
// the last name goes, whichever name the walk met first.
TEST(InotifyTree, AWatchReachedByTwoNamesGoesWithTheLast)
{
    const auto link = [](const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    };
    for (const bool first_link_first : {true, false}) {
        SCOPED_TRACE(first_link_first ? "first link removed first" : "second link removed first");
        const Library lib;
        // Two links to a folder outside the root, and a folder inside it with a link to it.
        link(lib.at("../out/New"), lib.at("B/l1"));
        link(lib.at("../out/New"), lib.at("C/l2"));
        ASSERT_TRUE(QDir().mkpath(lib.at("A/Real")));
        link(lib.at("A/Real"), lib.at("B/to-real"));
        InotifyTree tree;
        tree.set_roots({lib.root()});
        const int watches = tree.watch_count();
        QSet<QString> changed;
        const auto change_after = [&](const QString& file) {
            tree.read_events(changed);
            changed.clear();
            write_file(file);
            tree.read_events(changed);
            return changed;
        };

        const QString gone = first_link_first ? "B/l1" : "C/l2";
        const QString kept = first_link_first ? "C/l2" : "B/l1";
        ASSERT_TRUE(QFile::remove(lib.at(gone)));
        EXPECT_EQ(change_after(lib.at("../out/New/n2.mp3")), QSet<QString>{lib.at(kept)});
        EXPECT_EQ(change_after(lib.at("../out/New/Deep/d2.mp3")), QSet<QString>{lib.at(kept + "/Deep")});
        EXPECT_EQ(tree.watch_count(), watches);

        ASSERT_TRUE(QFile::remove(lib.at(kept)));
        EXPECT_EQ(change_after(lib.at("../out/New/n3.mp3")), QSet<QString>{});
        EXPECT_EQ(tree.watch_count(), watches - 2);  // New and New/Deep

        ASSERT_TRUE(QFile::remove(lib.at("B/to-real")));
        EXPECT_EQ(change_after(lib.at("A/Real/r.mp3")), QSet<QString>{lib.at("A/Real")});
        EXPECT_EQ(sorted(tree.watched_folders()), lib.texts({"", "A", "A/Real", "B", "B/Sub", "C"}));
    }
}

// A drive mounted on a folder below the root, unmounted and mounted again:
// its folder is watched again only once something is mounted there (not the
// bare mount point left meanwhile), and reported with what it holds.
TEST(InotifyTree, AMountPointBelowARootIsWatchedAgainWhenRemounted)
{
    const Library lib;
    const QByteArray disk = QFile::encodeName(lib.at("C/Disk"));
    ASSERT_TRUE(QDir().mkpath(lib.at("C/Disk")));
    const auto mount = [&] { return ::mount("velora-test", disk.constData(), "tmpfs", 0, "size=1m") == 0; };
    if (!mount())
        GTEST_SKIP() << "mounting needs privileges this run lacks";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{disk};
    write_file(lib.at("C/Disk/Sub/d.mp3"));
    InotifyTree tree;
    tree.set_roots({lib.root()});
    ASSERT_TRUE(tree.watched_folders().contains(lib.at("C/Disk/Sub")));
    QSet<QString> changed;

    ASSERT_EQ(::umount(disk.constData()), 0);
    tree.read_events(changed);
    EXPECT_TRUE(changed.contains(lib.at("C/Disk")));
    EXPECT_TRUE(tree.has_lost());
    changed.clear();
    tree.retry_lost(changed);
    EXPECT_EQ(changed, QSet<QString>{});
    EXPECT_FALSE(tree.watched_folders().contains(lib.at("C/Disk")));

    ASSERT_TRUE(mount());
    write_file(lib.at("C/Disk/New/e.mp3"));
    tree.retry_lost(changed);
    EXPECT_EQ(sorted(changed.values()), lib.texts({"C", "C/Disk", "C/Disk/New"}));
    EXPECT_FALSE(tree.has_lost());
    changed.clear();
    write_file(lib.at("C/Disk/New/f.mp3"));
    tree.read_events(changed);
    EXPECT_EQ(changed, QSet<QString>{lib.at("C/Disk/New")});
}

// After lost events (queue overflow) every folder is reported, and folders
// made meanwhile are watched from then on.
TEST(InotifyTree, LostEventsReportEveryFolderAndWatchNewOnes)
{
    const Library lib;
    InotifyTree tree;
    tree.set_roots({lib.root()});
    ASSERT_TRUE(QDir().mkpath(lib.at("New/Inner")));
    ASSERT_TRUE(QDir(lib.at("B/Sub")).removeRecursively());

    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    QSet<QString> changed;
    tree.handle_events(reinterpret_cast<const char*>(&overflow), sizeof overflow, changed);
    const QStringList all = lib.texts({"", "A", "B", "C", "New", "New/Inner"});
    EXPECT_EQ(sorted(changed.values()), all);
    EXPECT_EQ(sorted(tree.watched_folders()), all);

    changed.clear();
    tree.read_events(changed);  // what the kernel did queue
    changed.clear();
    write_file(lib.at("New/Inner/i.mp3"));
    tree.read_events(changed);
    EXPECT_EQ(changed, QSet<QString>{lib.at("New/Inner")});
}

// How the changes of a whole-tree watch (Windows) become folders, checked on
// the local file system.
TEST(TreeChanges, BecomeTheFoldersTheyTouched)
{
    const Library lib;
    struct Row {
        const char* name;
        QVector<TreeChange> changes;
        QStringList expected;
    };
    const Row rows[] = {
        {"audio file added", {{TreeChangeKind::Added, "A/a1.mp3"}}, {"A"}},
        {"other file added", {{TreeChangeKind::Added, "A/notes.txt"}}, {}},
        {"folder added", {{TreeChangeKind::Added, "B"}}, {"", "B", "B/Sub"}},
        {"folder's own time", {{TreeChangeKind::Modified, "B"}}, {}},
        {"file rewritten", {{TreeChangeKind::Modified, "B/Sub/s1.mp3"}}, {"B/Sub"}},
        {"file removed", {{TreeChangeKind::Removed, "A/gone.mp3"}}, {"A"}},
        {"name removed, maybe a folder", {{TreeChangeKind::Removed, "A/Gone"}}, {"A", "A/Gone"}},
        {"file moved between folders",
         {{TreeChangeKind::RenamedFrom, "A/old.mp3"}, {TreeChangeKind::RenamedTo, "B/Sub/s1.mp3"}},
         {"A", "B/Sub"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(folders_of_tree_changes(lib.root(), row.changes, false), lib.texts(row.expected));
    }
    EXPECT_EQ(folders_of_tree_changes(lib.root(), {}, true), lib.texts({"", "A", "B", "B/Sub", "C"}));
}
}  // namespace
