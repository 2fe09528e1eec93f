// Which track follows which on an album, over a real catalogue file.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <optional>

#include "library/store/album_order.h"
#include "library/store/database.h"
#include "library/store/track_store.h"

namespace {
// Checks album_successor against a real SQLite file in a temporary folder. Each test stores its
// tracks through add, which remembers the new id under the path, then asks next_of for the
// follower of a path and compares ids. A track has to be added before it is asked about, because
// id_of.at throws on an unknown path. The last track of an album gives no value.
class AlbumOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.filePath(QStringLiteral("velora_music_qt.sqlite3")));
        create_tracks_table(db);
    }

    void add(const char* path, const char* album, std::optional<int> disc = std::nullopt,
             std::optional<int> track = std::nullopt)
    {
        // Titled as a scan titles an untagged file: by its name.
        const QString file = QString::fromUtf8(path).section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, album) VALUES (?, ?, ?)"),
                   {QString::fromUtf8(path), file.section(QLatin1Char('.'), 0, 0), QString::fromUtf8(album)});
        // Read before the second insert, since a row added to track_numbers can move SQLite's last
        // rowid.
        const qint64 id = db.last_insert_id();
        // A track with neither number gets no row at all; with only one of them the other is
        // stored as NULL.
        if (disc || track)
            db.execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, ?, ?)"),
                       {id, disc ? QVariant(*disc) : QVariant(), track ? QVariant(*track) : QVariant()});
        db.commit();
        id_of[path] = id;
    }

    std::optional<qint64> next_of(const char* path, PathStyle style = NATIVE_PATHS)
    {
        return album_successor(db, id_of.at(path), style);
    }

    QTemporaryDir dir;
    Database db;
    std::map<std::string, qint64> id_of;
};

TEST_F(AlbumOrderTest, NumbersFirstByDiscThenFileNamesInNaturalOrder)
{
    // Stored out of order, as a scan may find them.
    add("/m/live/c.flac", "Live");
    add("/m/live/b.flac", "Live", std::nullopt, 2);
    add("/m/live/x.flac", "Live", 2, 1);
    add("/m/live/a.flac", "Live", 1, 1);
    add("/m/live/10 d.flac", "Live");
    add("/m/live/2 e.flac", "Live");
    // Not on this album: another folder, another title, no title.
    add("/m/live/bonus/z.flac", "Live", 1, 3);
    add("/m/live-2/y.flac", "Live", 1, 3);
    add("/m/live/q.flac", "Studio", 1, 3);
    add("/m/live/r.flac", "");

    // b.flac has track 2 and no disc, yet it comes between disc 1 track 1 and disc 2 track 1, so a
    // missing disc counts as 1. The unnumbered files follow, with 2 before 10 by value.
    const std::pair<const char*, const char*> chain[] = {
        {"/m/live/a.flac", "/m/live/b.flac"},      {"/m/live/b.flac", "/m/live/x.flac"},
        {"/m/live/x.flac", "/m/live/2 e.flac"},    {"/m/live/2 e.flac", "/m/live/10 d.flac"},
        {"/m/live/10 d.flac", "/m/live/c.flac"},
    };
    for (const auto& [from, to] : chain)
        EXPECT_EQ(next_of(from), id_of.at(to)) << from;
    for (const char* last : {"/m/live/c.flac", "/m/live/bonus/z.flac", "/m/live-2/y.flac", "/m/live/q.flac",
                             "/m/live/r.flac"})
        EXPECT_EQ(next_of(last), std::nullopt) << last;
    // Ten rows were added, so 999 is no track's id.
    EXPECT_EQ(album_successor(db, 999), std::nullopt);
}

TEST_F(AlbumOrderTest, WindowsPathsGoByTheirOwnSeparator)
{
    add("C:\\Musique\\Live\\01.flac", "Live", 1, 1);
    add("C:\\Musique\\Live\\02.flac", "Live", 1, 2);
    add("C:\\Musique\\Live\\CD2\\01.flac", "Live", 2, 1);
    // The style is passed outright so that backslashes separate folders on every platform the test
    // runs on.
    EXPECT_EQ(next_of("C:\\Musique\\Live\\01.flac", WINDOWS_PATHS), id_of.at("C:\\Musique\\Live\\02.flac"));
    // A disc folder inside the album folder is the same album.
    EXPECT_EQ(next_of("C:\\Musique\\Live\\02.flac", WINDOWS_PATHS), id_of.at("C:\\Musique\\Live\\CD2\\01.flac"));
    EXPECT_EQ(next_of("C:\\Musique\\Live\\CD2\\01.flac", WINDOWS_PATHS), std::nullopt);
}
}  // namespace
