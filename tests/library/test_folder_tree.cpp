// The remembered folders as a tree: levels in natural order, subfolders
// before tracks, the play order of a whole folder, and tracks that lie
// outside every remembered folder.
#include <gtest/gtest.h>

#include "library/store/folder_tree.h"

namespace {
using Tracks = QVector<QPair<qint64, QString>>;

TEST(FolderTreeTest, LevelsListSubfoldersThenTracksInNaturalOrder)
{
    const Tracks tracks = {
        {1, "/m/Artist/Album/10 Ten.mp3"},   {2, "/m/Artist/Album/2 Two.mp3"},
        {3, "/m/Artist/Album/Disc 10/a.mp3"}, {4, "/m/Artist/Album/Disc 2/b.mp3"},
        {5, "/m/Artist/Album/élan.mp3"},      {6, "/m/Artist/Album/Ecole.mp3"},
        {7, "/m/Loose.mp3"},
    };
    const FolderTree tree = FolderTree::build(tracks, {"/m/"}, LINUX_PATHS);
    EXPECT_EQ(tree.top().folders, QStringList{"/m"});
    EXPECT_EQ(tree.name_of("/m"), "/m");

    const FolderTree::Level root = tree.level("/m");
    EXPECT_EQ(root.folders, QStringList{"/m/Artist"});
    EXPECT_EQ(root.tracks, QVector<qint64>{7});

    // Numbers by value, accents and case folded away.
    const FolderTree::Level album = tree.level("/m/Artist/Album");
    EXPECT_EQ(album.folders, (QStringList{"/m/Artist/Album/Disc 2", "/m/Artist/Album/Disc 10"}));
    EXPECT_EQ(album.tracks, (QVector<qint64>{2, 1, 6, 5}));
    EXPECT_EQ(tree.name_of("/m/Artist/Album/Disc 10"), "Disc 10");

    // A whole folder plays as its levels show it: each subfolder in turn, then its own tracks.
    EXPECT_EQ(tree.tracks_below("/m/Artist"), (QVector<qint64>{4, 3, 2, 1, 6, 5}));
    EXPECT_EQ(tree.tracks_below("/m").size(), 7);
    EXPECT_EQ(tree.trail("/m/Artist/Album/Disc 2"),
              (QStringList{"/m", "/m/Artist", "/m/Artist/Album", "/m/Artist/Album/Disc 2"}));
    EXPECT_EQ(tree.track_count(), 7);

    EXPECT_TRUE(tree.level("/nowhere").folders.isEmpty());
    EXPECT_TRUE(tree.tracks_below("/nowhere").isEmpty());
    EXPECT_TRUE(tree.trail("/nowhere").isEmpty());
}

TEST(FolderTreeTest, TracksOutsideEveryRememberedFolderShowUnderTheirOwnFolder)
{
    // A folder forgotten while its tracks were kept: they stay reachable.
    const Tracks tracks = {{1, "/m/a.mp3"}, {2, "/old/x/b.mp3"}, {3, "/old/x/c.mp3"}, {4, "/m/sub/d.mp3"}};
    const FolderTree tree = FolderTree::build(tracks, {"/m", "/unused"}, LINUX_PATHS);
    EXPECT_EQ(tree.top().folders, (QStringList{"/m", "/old/x"}));
    EXPECT_EQ(tree.level("/old/x").tracks, (QVector<qint64>{2, 3}));
    EXPECT_FALSE(tree.contains("/old"));
    EXPECT_FALSE(tree.contains("/unused"));  // no track: not shown
}

TEST(FolderTreeTest, WindowsPathsCompareWithoutCase)
{
    const Tracks tracks = {{1, "C:\\Musique\\Album\\b.mp3"}, {2, "C:\\musique\\ALBUM\\a.mp3"}};
    const FolderTree tree = FolderTree::build(tracks, {"C:\\Musique"}, WINDOWS_PATHS);
    EXPECT_EQ(tree.top().folders, QStringList{"C:\\Musique"});
    ASSERT_EQ(tree.level("C:\\Musique").folders.size(), 1);
    EXPECT_EQ(tree.level("c:\\musique\\album").tracks, (QVector<qint64>{2, 1}));
}
}  // namespace
