// Which tracks form an album, read from real tagged files through a scan
// into a real catalogue file: album artists, compilations by flag and by
// folder, discs in one folder and in sibling folders, equal titles by
// different artists, multi-valued genres, accents and case; then the
// orders, the search and « Tout lire » over the grouping.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <map>

#include "library/store/album_grouper.h"
#include "library/store/album_index.h"
#include "library/store/album_order.h"
#include "scan_fixtures.h"

namespace {
using namespace fixtures;
using Tags = std::map<std::string, std::string>;

std::string s(const QString& q) { return q.toStdString(); }

// The grouping follows a commit on a thread of its own: runs the event loop
// until it has come (a generous time-out: the CI machine is shared).
bool wait_for_albums(LibraryController& library)
{
    QElapsedTimer clock;
    clock.start();
    while (library.grouping_albums()) {
        if (clock.elapsed() > 60000)
            return false;
        QTest::qWait(5);
    }
    return true;
}

class AlbumIndexTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        app_ = new TempAppDir;
        music_ = new QTemporaryDir;
        set_cover_settings({app_->paths().covers_dir, app_->paths().invalid_covers_file});
        make_library();
        library_ = new LibraryController(app_->context().library);
        spy_ = new QSignalSpy(library_, &LibraryController::albums_changed);
        library_->scan_folder(music(""));
        EXPECT_TRUE(wait_for_albums(*library_));
    }
    static void TearDownTestSuite()
    {
        delete spy_;
        delete library_;
        delete music_;
        delete app_;
    }

    static QString music(const QString& rel) { return QDir::cleanPath(music_->filePath(QStringLiteral("m/") + rel)); }
    // One track per entry of `titles`, numbered from 1 in file order.
    static void album(const QString& folder, const Tags& common, const std::vector<Tags>& tracks)
    {
        int n = 0;
        for (const Tags& own : tracks) {
            Tags tags = common;
            for (const auto& [k, v] : own)
                tags[k] = v;
            track(music(folder), QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0')), tags);
        }
    }
    static void make_library()
    {
        // Album artist present: the track artists differ, the album does not.
        album("Zoé/Lune", {{"ALBUM", "Lune"}, {"ALBUMARTIST", "Zoé"}, {"DATE", "2004"}, {"GENRE", "Rock; Pop"}},
              {{{"TITLE", "Un"}, {"ARTIST", "Zoé"}}, {{"TITLE", "Deux"}, {"ARTIST", "Zoé feat. Max"}}});
        // Absent: the track artist names it.
        album("Bruno/Soleil", {{"ALBUM", "Soleil"}, {"ARTIST", "Bruno"}, {"DATE", "1999"}, {"GENRE", "Rock/Jazz"}},
              {{{"TITLE", "Matin"}}, {{"TITLE", "Soir"}}});
        // A compilation by its flag, though one artist sings it all.
        album("Tubes", {{"ALBUM", "Tubes"}, {"ARTIST", "Bruno"}, {"COMPILATION", "1"}},
              {{{"TITLE", "Tube 1"}}, {{"TITLE", "Tube 2"}}});
        // A compilation by its folder: one title, several artists, no album artist.
        album("Été 2020", {{"ALBUM", "Été 2020"}, {"GENRE", "Pop, Dance"}},
              {{{"TITLE", "Plage"}, {"ARTIST", "Alice"}}, {{"TITLE", "Sable"}, {"ARTIST", "Bruno"}}});
        // Two discs in one folder, stored disc 2 first.
        album("Bruno/Live", {{"ALBUM", "Live"}, {"ARTIST", "Bruno"}, {"DATE", "2010"}},
              {{{"TITLE", "B1"}, {"DISCNUMBER", "2/2"}, {"TRACKNUMBER", "1"}},
               {{"TITLE", "A2"}, {"DISCNUMBER", "1/2"}, {"TRACKNUMBER", "2"}},
               {{"TITLE", "A1"}, {"DISCNUMBER", "1/2"}, {"TRACKNUMBER", "1"}}});
        // Split over sibling disc folders, no disc tags; and by suffixes.
        album("Alice/Opéra/CD2", {{"ALBUM", "Opéra"}, {"ARTIST", "Alice"}, {"DATE", "2001"}},
              {{{"TITLE", "Acte 3"}, {"TRACKNUMBER", "1"}}});
        album("Alice/Opéra/CD1", {{"ALBUM", "Opéra"}, {"ARTIST", "Alice"}, {"DATE", "2001"}},
              {{{"TITLE", "Acte 1"}, {"TRACKNUMBER", "1"}}, {{"TITLE", "Acte 2"}, {"TRACKNUMBER", "2"}}});
        album("Alice/Best Of (Disque 2)", {{"ALBUM", "Best Of"}, {"ARTIST", "Alice"}, {"DATE", "2005"}},
              {{{"TITLE", "Best 3"}, {"TRACKNUMBER", "1"}}});
        album("Alice/Best Of (Disque 1)", {{"ALBUM", "Best Of"}, {"ARTIST", "Alice"}, {"DATE", "2005"}},
              {{{"TITLE", "Best 1"}, {"TRACKNUMBER", "1"}}});
        // Titles that name their disc, in disc folders and in one folder.
        album("Alice/Requiem/CD2", {{"ALBUM", "Requiem (CD 2)"}, {"ARTIST", "Alice"}, {"DATE", "2001"}},
              {{{"TITLE", "Kyrie"}}});
        album("Alice/Requiem/CD1", {{"ALBUM", "Requiem (CD 1)"}, {"ARTIST", "Alice"}, {"DATE", "2001"}},
              {{{"TITLE", "Introit"}}});
        album("Bruno/Duo", {{"ARTIST", "Bruno"}, {"DATE", "1999"}},
              {{{"TITLE", "D2"}, {"ALBUM", "Duo - Disc 2"}}, {{"TITLE", "D1"}, {"ALBUM", "Duo - Disc 1"}}});
        // The same title by two artists, in two folders and in one (tagged).
        album("Alice/Hits", {{"ALBUM", "Hits"}, {"ARTIST", "Alice"}}, {{{"TITLE", "H1"}}});
        album("Bruno/Hits", {{"ALBUM", "Hits"}, {"ARTIST", "Bruno"}}, {{{"TITLE", "H2"}}});
        album("Vrac", {{"ALBUM", "Ballades"}},
              {{{"TITLE", "V1"}, {"ARTIST", "Éric"}, {"ALBUMARTIST", "Éric"}},
               {{"TITLE", "V2"}, {"ARTIST", "Eliane"}, {"ALBUMARTIST", "Eliane"}}});
        // Accents and case: one artist, however spelled.
        album("Eric/Nuit", {{"ALBUM", "Nuit"}, {"DATE", "2003"}},
              {{{"TITLE", "N1"}, {"ARTIST", "ERIC"}}, {{"TITLE", "N2"}, {"ARTIST", "éric"}}});
    }

    // The album holding the track titled `title`.
    static const AlbumInfo& album_of(const char* title)
    {
        const auto rows = library_->database().query("SELECT id FROM music_tracks WHERE title = ?", {QString(title)});
        EXPECT_EQ(rows.size(), 1) << title;
        const int a = index()->album_of_track(rows.first().integer("id"));
        EXPECT_GE(a, 0) << title;
        return index()->albums().at(size_t(a));
    }
    static QStringList titles_of(const AlbumInfo& album)
    {
        QStringList out;
        for (const qint64 id : album.track_ids)
            out << library_->read_track(id)->title;
        return out;
    }
    static QString shown(const AlbumInfo& a) { return a.album_artist + QStringLiteral(" — ") + a.title; }
    static std::shared_ptr<const AlbumIndex> index() { return library_->albums(); }

    static TempAppDir* app_;
    static QTemporaryDir* music_;
    static LibraryController* library_;
    static QSignalSpy* spy_;
};
TempAppDir* AlbumIndexTest::app_ = nullptr;
QTemporaryDir* AlbumIndexTest::music_ = nullptr;
LibraryController* AlbumIndexTest::library_ = nullptr;
QSignalSpy* AlbumIndexTest::spy_ = nullptr;

TEST_F(AlbumIndexTest, IdentityCases)
{
    const struct {
        const char* track;       // a track of the album
        const char* artist;      // the album artist shown
        bool various;
        const char* tracks;      // its tracks, in album order
        const char* discs;
    } cases[] = {
        {"Deux", "Zoé", false, "Deux,Un", "1,1"},  // no numbers: by title
        {"Soir", "Bruno", false, "Matin,Soir", "1,1"},
        {"Tube 1", "Artistes divers", true, "Tube 1,Tube 2", "1,1"},
        {"Sable", "Artistes divers", true, "Plage,Sable", "1,1"},
        {"B1", "Bruno", false, "A1,A2,B1", "1,1,2"},
        {"Acte 3", "Alice", false, "Acte 1,Acte 2,Acte 3", "1,1,2"},
        {"Best 3", "Alice", false, "Best 1,Best 3", "1,2"},
        {"Kyrie", "Alice", false, "Introit,Kyrie", "1,2"},
        {"D1", "Bruno", false, "D1,D2", "1,2"},
        {"H1", "Alice", false, "H1", "1"},
        {"H2", "Bruno", false, "H2", "1"},
        {"V1", "Éric", false, "V1", "1"},
        {"V2", "Eliane", false, "V2", "1"},
        {"N2", "ERIC", false, "N1,N2", "1,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        const AlbumInfo& a = album_of(c.track);
        EXPECT_EQ(s(a.album_artist), c.artist);
        EXPECT_EQ(a.various, c.various);
        EXPECT_EQ(s(titles_of(a).join(',')), c.tracks);
        QStringList discs;
        for (const int d : a.discs)
            discs << QString::number(d);
        EXPECT_EQ(s(discs.join(',')), c.discs);
    }
    EXPECT_EQ(album_of("B1").disc_count, 2);
    EXPECT_EQ(album_of("Acte 1").disc_count, 2);
    EXPECT_EQ(album_of("Un").disc_count, 1);
    EXPECT_EQ(s(album_of("Kyrie").title), "Requiem");
    EXPECT_EQ(s(album_of("D2").title), "Duo");
    EXPECT_EQ(s(album_of("Un").year), "2004");
    EXPECT_EQ(s(album_of("Un").genre), "Rock; Pop");
    EXPECT_NEAR(album_of("A1").total_seconds, 12.0, 0.6);
    EXPECT_EQ(index()->album_of_track(999999), -1);
}

// Albums by album artist (folded, « Artistes divers » last), then year, then
// title; artists folded alike, with their own albums then their compilations.
TEST_F(AlbumIndexTest, OrdersOfAlbumsArtistsAndGenres)
{
    QStringList albums;
    for (const AlbumInfo& a : index()->albums())
        albums << shown(a);
    EXPECT_EQ(s(albums.join(" | ")),
              "Alice — Hits | Alice — Opéra | Alice — Requiem | Alice — Best Of | Bruno — Hits | Bruno — Duo | "
              "Bruno — Soleil | Bruno — Live | "
              "Eliane — Ballades | Éric — Ballades | ERIC — Nuit | Zoé — Lune | Artistes divers — Été 2020 | "
              "Artistes divers — Tubes");
    // Unfolded "Éric" and "ERIC" are one artist, shown as first met.
    QStringList artists;
    for (const ArtistInfo& a : index()->artists())
        artists << QStringLiteral("%1 %2/%3/%4").arg(a.name).arg(a.own_albums.size()).arg(a.compilations.size()).arg(a.track_count);
    EXPECT_EQ(s(artists.join(" | ")),
              "Alice 4/1/9 | Bruno 4/2/11 | Eliane 1/0/1 | ERIC 2/0/3 | Zoé 1/0/2 | Artistes divers 2/0/4");
    QStringList genres;
    for (const GenreInfo& g : index()->genres()) {
        QStringList of;
        for (const int a : g.albums)
            of << index()->albums()[size_t(a)].title;
        genres << g.name + QStringLiteral(": ") + of.join(',');
    }
    EXPECT_EQ(s(genres.join(" | ")), "Dance: Été 2020 | Jazz: Soleil | Pop: Lune,Été 2020 | Rock: Soleil,Lune");
}

TEST_F(AlbumIndexTest, SearchAndPlayAll)
{
    const TrackCatalogue& catalogue = library_->catalogue();
    const auto albums = [&](const char* text) {
        QStringList out;
        for (const int a : index()->albums_matching(QString::fromUtf8(text), catalogue))
            out << index()->albums()[size_t(a)].title;
        return s(out.join(','));
    };
    const struct {
        const char* search;
        const char* albums;
    } cases[] = {
        {"", "Hits,Opéra,Requiem,Best Of,Hits,Duo,Soleil,Live,Ballades,Ballades,Nuit,Lune,Été 2020,Tubes"},
        {"ETE", "Été 2020"},           // the title, folded
        {"divers", "Été 2020,Tubes"},  // the album artist shown
        {"sable", "Été 2020"},         // a track's title
        {"max", "Lune"},               // a track's artist
        {"bruno hits", "Hits"},        // every word, by title and album artist
        {"alice plage", "Été 2020"},   // a track by Alice on a compilation
        {"jazz", "Soleil"},            // a track's genre
        {"zzz", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(albums(c.search), c.albums) << c.search;

    QStringList artists;
    for (const int k : index()->artists_matching(QStringLiteral("eric"), catalogue))
        artists << index()->artists()[size_t(k)].name;
    for (const int k : index()->artists_matching(QStringLiteral("live"), catalogue))
        artists << index()->artists()[size_t(k)].name;
    EXPECT_EQ(s(artists.join(',')), "ERIC,Bruno");

    // « Tout lire » of two albums: each whole, in album order.
    const QVector<int> two = index()->albums_matching(QStringLiteral("opéra"), catalogue) +
                             index()->albums_matching(QStringLiteral("live"), catalogue);
    QStringList played;
    for (const qint64 id : index()->tracks_of(two))
        played << library_->read_track(id)->title;
    EXPECT_EQ(s(played.join(',')), "Acte 1,Acte 2,Acte 3,A1,A2,B1");
}

// Gapless play and album shuffle follow the same albums: over the disc
// folders, and on a connection alone as in memory.
TEST_F(AlbumIndexTest, TheNextTrackOnAnAlbumFollowsTheGrouping)
{
    const AlbumInfo& opera = album_of("Acte 1");
    for (qsizetype i = 0; i < opera.track_ids.size(); ++i) {
        const std::optional<qint64> next =
            i + 1 < opera.track_ids.size() ? std::optional<qint64>(opera.track_ids[i + 1]) : std::nullopt;
        EXPECT_EQ(index()->next_on_album(opera.track_ids[i]), next);
        EXPECT_EQ(album_successor(library_->database(), opera.track_ids[i]), next);
    }
    const AlbumInfo& summer = album_of("Plage");
    EXPECT_EQ(album_successor(library_->database(), summer.track_ids[0]), summer.track_ids[1]);

    // Album shuffle draws the same albums: Opéra's three tracks (given out
    // of order) as one album in its order, an unknown id alone.
    const QVector<qint64> ids = {opera.track_ids[2], summer.track_ids[0], opera.track_ids[0], 999999,
                                 opera.track_ids[1]};
    QVector<int> albums, ranks;
    index()->album_slots(ids, albums, ranks);
    EXPECT_EQ(albums[0], albums[2]);
    EXPECT_EQ(albums[0], albums[4]);
    EXPECT_NE(albums[0], albums[1]);
    EXPECT_NE(albums[3], albums[0]);
    EXPECT_NE(albums[3], albums[1]);
    EXPECT_LT(ranks[2], ranks[4]);
    EXPECT_LT(ranks[4], ranks[0]);
}

// The window gets each new grouping by a signal, after a scan and after a
// pass in the background.
TEST_F(AlbumIndexTest, ANewGroupingFollowsEveryCommit)
{
    ASSERT_FALSE(spy_->isEmpty());
    EXPECT_EQ(spy_->last().at(0).value<std::shared_ptr<const AlbumIndex>>(), index());

    album("Nouveau", {{"ALBUM", "Nouveau"}, {"ARTIST", "Zoé"}}, {{{"TITLE", "Neuf"}}});
    QSignalSpy changed(library_, &LibraryController::albums_changed);
    QSignalSpy current(library_, &LibraryController::library_current);
    library_->refresh_library();
    ASSERT_TRUE(current.wait(30000));
    ASSERT_TRUE(wait_for_albums(*library_));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(s(album_of("Neuf").album_artist), "Zoé");
    EXPECT_EQ(s(album_of("Neuf").title), "Nouveau");
}

// A burst of catalogues is grouped once, from the latest; a grouping made at
// once is not undone by one still to come.
TEST(AlbumGrouperTest, TheLatestCatalogueWins)
{
    const auto catalogue_of = [](int albums) {
        QVector<CatalogueRow> rows;
        for (int a = 0; a < albums; ++a) {
            CatalogueRow r;
            r.id = a + 1;
            r.title = QStringLiteral("T");
            r.album = QStringLiteral("Album %1").arg(a);
            r.artist = QStringLiteral("Groupe");
            r.folder_path = QStringLiteral("/m/%1").arg(a);
            rows << r;
        }
        auto catalogue = std::make_shared<TrackCatalogue>();
        catalogue->reset(rows);
        return std::shared_ptr<const TrackCatalogue>(catalogue);
    };
    const auto settled = [](AlbumGrouper& grouper) {
        QElapsedTimer clock;
        clock.start();
        while (grouper.busy() && clock.elapsed() < 60000)
            QTest::qWait(5);
        QTest::qWait(AlbumGrouper::QUIET_MS * 2);  // nothing more comes
        return !grouper.busy();
    };
    AlbumGrouper grouper;
    QSignalSpy grouped(&grouper, &AlbumGrouper::grouped);
    for (int n = 1; n <= 5; ++n)
        grouper.group_later(catalogue_of(n));
    ASSERT_TRUE(settled(grouper));
    EXPECT_EQ(grouped.size(), 1);
    EXPECT_EQ(grouper.albums()->albums().size(), 5u);

    grouper.group_later(catalogue_of(7));
    grouper.group_now(*catalogue_of(2));
    ASSERT_TRUE(settled(grouper));
    EXPECT_EQ(grouper.albums()->albums().size(), 2u);
}

// A catalogue kept before the album facts were: the next pass reads its
// files again, though none changed, and their album facts come in.
TEST(AlbumFactsUpgrade, AnOlderCatalogueReadsItsFilesAgain)
{
    TempAppDir app;
    QTemporaryDir music;
    set_cover_settings({app.paths().covers_dir, app.paths().invalid_covers_file});
    track(music.filePath("Tubes"), "01", {{"TITLE", "Tube"}, {"ARTIST", "Bruno"}, {"ALBUM", "Tubes"}, {"COMPILATION", "1"}});
    {
        LibraryController library(app.context().library);
        library.scan_folder(music.path());
        ASSERT_TRUE(wait_for_albums(library));
        ASSERT_TRUE(library.albums()->albums().at(0).various);
        library.database().execute("DROP TABLE track_albums");
        library.database().commit();
    }
    LibraryController library(app.context().library);
    EXPECT_FALSE(library.albums()->albums().at(0).various);
    QSignalSpy current(&library, &LibraryController::library_current);
    library.refresh_library();
    ASSERT_TRUE(current.wait(30000));
    ASSERT_TRUE(wait_for_albums(library));
    EXPECT_TRUE(library.albums()->albums().at(0).various);
}
}  // namespace

int main(int argc, char** argv)
{
    test_app();
    init_cover_pipeline(argv[0], {});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
