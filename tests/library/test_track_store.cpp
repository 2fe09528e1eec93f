/*
 * Exercises the track table against a real SQLite file in a temporary folder, so commits, reopened
 * files and second connections behave as they do in use. A fixture opens the database, registers
 * the text functions, then creates the table, in that order, before each test that touches rows.
 * The tests add rows through raw SQL and read them back through the store's functions. The grid
 * query test needs no database: it compares the built SQL and its bound values as text.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "library/store/database.h"
#include "library/store/text_fold.h"
#include "library/store/track_store.h"

namespace {
class TrackStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("velora_music_qt.sqlite3"));
        db.open(path);
        // SQLite keeps custom functions and collations per connection, not in the file, so this
        // has to follow each open whose connection will run grid queries.
        register_text_functions(db);
        create_tracks_table(db);
    }

    // Adds one committed track and returns its id. The counter makes each path different, /m/1.mp3
    // then /m/2.mp3, because the path column is UNIQUE. Ids are AUTOINCREMENT and only grow, so
    // the highest one belongs to the row just added.
    qint64 insert(const QString& title, const QString& artist = {}, const QString& album = {},
                  const QString& genre = {})
    {
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, genre) VALUES (?, ?, ?, ?, ?)"),
                   {QStringLiteral("/m/%1.mp3").arg(++n), title, artist, album, genre});
        db.commit();
        return db.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks")).first().integer(QStringLiteral("id"));
    }

    QStringList titles(const QString& search, const QString& key)
    {
        QStringList out;
        for (const TrackRow& r : fetch_track_rows(db, search, key))
            out << r.title;
        return out;
    }

    // Declared before db, so it is destroyed after it: the connection object is gone before the
    // folder is deleted.
    QTemporaryDir dir;
    QString path;
    Database db;
    int n = 0;
};
}  // namespace

TEST_F(TrackStoreTest, SchemaIsStoredExactlyAndLeftAloneWhenPresent)
{
    const auto rows = db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='music_tracks'"));
    ASSERT_EQ(rows.size(), 1);
    // SQLite keeps the text of the CREATE statement, so a changed space or comma fails here as
    // much as a changed column.
    EXPECT_EQ(rows.first().text(QStringLiteral("sql")),
              QStringLiteral("CREATE TABLE music_tracks (id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT NOT NULL "
                             "UNIQUE,title TEXT,artist TEXT,album TEXT,year TEXT,genre TEXT,duration REAL DEFAULT "
                             "0,cover_path TEXT,favorite INTEGER DEFAULT 0,play_count INTEGER DEFAULT 0,last_played "
                             "TEXT,created_at TEXT DEFAULT CURRENT_TIMESTAMP,updated_at TEXT DEFAULT CURRENT_TIMESTAMP)"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='track_numbers'")).first().text("sql"),
              QStringLiteral("CREATE TABLE track_numbers (track_id INTEGER PRIMARY KEY,disc INTEGER,track INTEGER)"));
    // A row is stored before the second create call, so a call that dropped or rebuilt the table
    // would lose it.
    insert(QStringLiteral("kept"));
    create_tracks_table(db);
    EXPECT_EQ(titles({}, QStringLiteral("all")), QStringList{QStringLiteral("kept")});
}

TEST(GridQuery, StatementTextForEveryKey)
{
    // The id comes last so that tracks alike in artist, album and title still have one fixed
    // order.
    const QString by_artist = QStringLiteral(
        " ORDER BY artist COLLATE VELORA_NATURAL ASC, album COLLATE VELORA_NATURAL ASC, "
        "title COLLATE VELORA_NATURAL ASC, music_tracks.id ASC");
    // Numbered tracks come before unnumbered ones. A numbered track without a disc counts as disc
    // 1, so track 2 with no disc sorts ahead of disc 2, track 1. For unnumbered tracks the CASE
    // gives NULL, so their disc is ignored and the title decides.
    const QString by_album = QStringLiteral(
        " ORDER BY album COLLATE VELORA_NATURAL ASC, artist COLLATE VELORA_NATURAL ASC, "
        "n.track IS NULL ASC, CASE WHEN n.track IS NOT NULL THEN COALESCE(n.disc, 1) END ASC, n.track ASC, "
        "title COLLATE VELORA_NATURAL ASC, music_tracks.id ASC");
    // One group per word, every word needed.
    const QString word = QStringLiteral("(velora_fold(title) LIKE ? OR velora_fold(artist) LIKE ? "
                                        "OR velora_fold(album) LIKE ? OR velora_fold(genre) LIKE ? "
                                        "OR velora_fold(velora_folder(path)) LIKE ?)");
    const QString search = word + " AND " + word;
    const QString base = QStringLiteral("SELECT * FROM music_tracks");
    // The LEFT JOIN keeps tracks that have no row in track_numbers, and selecting music_tracks.*
    // keeps the joined columns out of the result.
    const QString joined =
        QStringLiteral("SELECT music_tracks.* FROM music_tracks LEFT JOIN track_numbers AS n ON n.track_id = music_tracks.id");
    // The search condition stands before the key's own filter, joined by AND. A key that is not
    // recognised gives the same statement as "all".
    const struct {
        const char* key;
        QString plain;
        QString searched;
    } cases[] = {
        {"all", base + by_artist, base + " WHERE " + search + by_artist},
        {"recent", base + " ORDER BY created_at DESC, id DESC", base + " WHERE " + search + " ORDER BY created_at DESC, id DESC"},
        {"favorites", base + " WHERE favorite = 1" + by_artist, base + " WHERE " + search + " AND favorite = 1" + by_artist},
        {"artists", base + by_artist, base + " WHERE " + search + by_artist},
        {"albums", joined + by_album, joined + " WHERE " + search + by_album},
        {"never", base + " WHERE COALESCE(play_count,0) = 0" + by_artist,
         base + " WHERE " + search + " AND COALESCE(play_count,0) = 0" + by_artist},
        {"unknown", base + by_artist, base + " WHERE " + search + by_artist},
    };
    for (const auto& c : cases) {
        // A search of spaces alone counts as no search: no search condition and nothing bound.
        const GridQuery plain = build_grid_query(QStringLiteral("   "), QString::fromLatin1(c.key));
        EXPECT_EQ(plain.sql, c.plain) << c.key;
        EXPECT_TRUE(plain.params.isEmpty()) << c.key;
        // The typed words are bound folded, their wildcards kept.
        const GridQuery searched = build_grid_query(QStringLiteral("  Rock_É% \t LIVE "), QString::fromLatin1(c.key));
        EXPECT_EQ(searched.sql, c.searched) << c.key;
        // The text splits at whitespace into two words, folded to rock_e% and live, then each is
        // wrapped in %. Placeholders are filled by position, so the five copies for the first
        // word, one per searched expression, must precede the five for the second.
        EXPECT_EQ(searched.params,
                  QVariantList(5, QStringLiteral("%rock_e%%")) + QVariantList(5, QStringLiteral("%live%")))
            << c.key;
    }
}

TEST_F(TrackStoreTest, SearchFoldsCaseAndAccentsAndKeepsWildcards)
{
    insert(QStringLiteral("ABC"));
    insert(QStringLiteral("xAbCx"));
    insert(QStringLiteral("École"));
    // Only the artist can match "é" here, which shows that the search looks beyond the title.
    insert(QStringLiteral("plain"), QStringLiteral("été"));
    insert(QString());  // every searched column NULL or empty
    EXPECT_EQ(titles(QStringLiteral("abc"), QStringLiteral("all")).size(), 2);
    // Case and accents fold on both sides: é finds the capital É too.
    EXPECT_EQ(titles(QStringLiteral("é"), QStringLiteral("all")), (QStringList{"École", "plain"}));
    EXPECT_EQ(titles(QStringLiteral("ECOLE"), QStringLiteral("all")), QStringList{"École"});
    // "_" is a wildcard: any row with at least one character somewhere, and
    // every file here lies in the folder "m".
    EXPECT_EQ(titles(QStringLiteral("_"), QStringLiteral("all")).size(), 5);
    // User text is bound, never spliced into the statement.
    EXPECT_TRUE(titles(QStringLiteral("') OR 1=1 --"), QStringLiteral("all")).isEmpty());
}

TEST_F(TrackStoreTest, FiltersAndOrdering)
{
    const qint64 b = insert(QStringLiteral("b"), QStringLiteral("zed"), QStringLiteral("a1"));
    const qint64 a = insert(QStringLiteral("a"), QStringLiteral("Abe"), QStringLiteral("z9"));
    insert(QStringLiteral("c"), QString(), QStringLiteral("m5"));
    // Together with the untouched row c, this covers the three states the "never" key must tell
    // apart: c keeps the default 0, a holds NULL and b holds 3, so only b is left out.
    db.execute(QStringLiteral("UPDATE music_tracks SET play_count=NULL WHERE id=?"), {a});
    db.execute(QStringLiteral("UPDATE music_tracks SET play_count=3 WHERE id=?"), {b});
    db.commit();

    EXPECT_EQ(titles({}, QStringLiteral("all")), (QStringList{"c", "a", "b"}));  // NULL artist first
    // No row has a track number, so the albums alone decide: a1, m5, z9.
    EXPECT_EQ(titles({}, QStringLiteral("albums")), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(titles({}, QStringLiteral("recent")), (QStringList{"c", "a", "b"}));  // same second: highest id first
    EXPECT_EQ(titles({}, QStringLiteral("never")), (QStringList{"c", "a"}));       // NULL counts as never played
    EXPECT_TRUE(titles({}, QStringLiteral("favorites")).isEmpty());
    EXPECT_TRUE(toggle_favorite(db, a));
    EXPECT_EQ(titles({}, QStringLiteral("favorites")), QStringList{"a"});
}

TEST_F(TrackStoreTest, FavoriteToggleCommitsAndFlipsBack)
{
    const qint64 id = insert(QStringLiteral("song"));
    // CURRENT_TIMESTAMP has a resolution of one second, so without an old date a toggle within the
    // same second as the insert would look like no change.
    db.execute(QStringLiteral("UPDATE music_tracks SET updated_at='2000-01-01 00:00:00' WHERE id=?"), {id});
    // Ends the transaction first, so that the favourite seen by the second connection was
    // committed by the toggle itself.
    db.commit();
    ASSERT_TRUE(toggle_favorite(db, id));

    Database other;  // a second connection only sees committed data
    other.open(path);
    auto row = other.query(QStringLiteral("SELECT favorite, updated_at FROM music_tracks WHERE id=?"), {id}).first();
    EXPECT_EQ(row.integer(QStringLiteral("favorite")), 1);
    EXPECT_NE(row.text(QStringLiteral("updated_at")), QStringLiteral("2000-01-01 00:00:00"));
    ASSERT_TRUE(toggle_favorite(db, id));
    EXPECT_EQ(read_track(db, id)->favorite, 0);
    // An id with no row reports false.
    EXPECT_FALSE(toggle_favorite(db, 999));
}

TEST_F(TrackStoreTest, ChangesStayPendingUntilACommitPoint)
{
    db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES ('/p.mp3', 'pending')"));
    // The insert alone has opened a transaction, which stays open until someone commits.
    EXPECT_TRUE(db.in_transaction());
    Database other;
    other.open(path);
    // Plain SQL is used because this connection has not registered the VELORA_NATURAL collation
    // that the grid queries sort by.
    EXPECT_TRUE(other.query(QStringLiteral("SELECT * FROM music_tracks")).isEmpty());
    // Reads inside the open transaction see the pending row.
    EXPECT_EQ(fetch_track_rows(db, {}, QStringLiteral("all")).size(), 1);
    db.close();  // closing without a commit drops it
    db.open(path);
    // The reopened connection starts without the text functions. The table needs no second
    // creation, as it is already in the file.
    register_text_functions(db);
    EXPECT_TRUE(fetch_track_rows(db, {}, QStringLiteral("all")).isEmpty());
}

TEST_F(TrackStoreTest, NullColumnsReadAsEmptyOrZeroAndPlaysAreCounted)
{
    // Writing NULL explicitly bypasses the column defaults of 0, which apply only when a column is
    // left out.
    db.execute(QStringLiteral("INSERT INTO music_tracks (path, duration, favorite, play_count) VALUES ('/n.mp3', NULL, NULL, NULL)"));
    db.commit();
    const TrackRow row = fetch_track_rows(db, {}, QStringLiteral("all")).first();
    EXPECT_TRUE(row.title.isEmpty());
    EXPECT_TRUE(row.last_played.isEmpty());
    EXPECT_EQ(row.duration, 0.0);
    EXPECT_EQ(row.play_count, 0);
    count_play(db, row.id);
    const TrackRow after = *read_track(db, row.id);
    // In SQL, NULL + 1 is NULL, so reaching 1 shows that the missing count was taken as zero.
    EXPECT_EQ(after.play_count, 1);
    EXPECT_FALSE(after.last_played.isEmpty());
    // Counting a play leaves no transaction open, so the caller has nothing to commit.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(*read_track_path(db, row.id), QStringLiteral("/n.mp3"));
    EXPECT_FALSE(read_track(db, 12345).has_value());
}

TEST_F(TrackStoreTest, ManyRowsReadByIdInOneGoSkipTheMissing)
{
    const qint64 a = insert(QStringLiteral("A")), b = insert(QStringLiteral("B")), c = insert(QStringLiteral("C"));
    const auto titles_of = [this](const QVector<qint64>& ids) {
        QStringList out;
        for (const TrackRow& r : read_tracks(db, ids))
            out << r.title;
        // Sorted so that the checks depend on which rows return, not on their order.
        out.sort();
        return out;
    };
    EXPECT_EQ(titles_of({c, a}), QStringList({"A", "C"}));
    EXPECT_EQ(titles_of({b, 999, b}), QStringList({"B"}));  // a gone id and a repeated one
    // An empty list of ids gives an empty result, not an SQL error.
    EXPECT_TRUE(titles_of({}).isEmpty());
    // As many as « À suivre » may hold, in one statement.
    QVector<qint64> many;
    // The three inserts got consecutive ids, so a + i % 3 cycles through A, B and C: 5000 ids that
    // must still yield three rows.
    for (int i = 0; i < 5000; ++i)
        many << a + i % 3;
    EXPECT_EQ(titles_of(many), QStringList({"A", "B", "C"}));
}
