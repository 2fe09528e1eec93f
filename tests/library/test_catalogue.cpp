// The catalogue in memory against SQLite itself: for every filter key and
// many search texts it must give the ids of the grid statement, in its order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <vector>

#include "library/catalogue.h"
#include "library/database.h"
#include "library/library_context.h"
#include "library/library_controller.h"
#include "library/track_store.h"
#include "support/helpers.h"

namespace {
const QStringList KEYS = {"all", "recent", "favorites", "artists", "albums", "never", "unknown"};

QVector<qint64> sql_ids(Database& db, const QString& search, const QString& key)
{
    QVector<qint64> out;
    for (const TrackRow& row : fetch_track_rows(db, search, key))
        out.append(row.id);
    return out;
}

// Qt's list equality hands an empty list's null data to memcmp, which the
// undefined-behaviour sanitizer stops on; ids are compared as vectors.
std::vector<qint64> as_vector(const QVector<qint64>& ids) { return {ids.begin(), ids.end()}; }

// Texts chosen to meet every rule of LIKE and NOCASE: NULL and empty, case
// folded only for ASCII, wildcard characters, code points beyond U+FFFF next
// to the ones just below them, spaces, and many equal values for ties.
const QVector<QVariant> TEXTS = {
    QVariant(),  // NULL
    QString(""),
    QString("Émile"),
    QString("émile"),
    QString("EMILE"),
    QString("emile"),
    QString("Zoé"),
    QString("zoe"),
    QString("100% pur"),
    QString("100 pur"),
    QString("a_b"),
    QString("axb"),
    QString("Ünïcödé"),
    QString("\U0001D11E clef"),  // beyond U+FFFF
    QString("\uE000 privé"),  // above the surrogates in UTF-16, below them by code point
    QString("\uFFFD"),
    QString("  spaced  "),
    QString("The Band"),
    QString("the band"),
    QString("Ωmega"),
    QString("αβγ"),
    QString("\U0001F3B5 note"),
    QString("x"),
    QString("X"),
};

const QStringList SEARCHES = {
    "", "   ", " e ", "e", "E", "émile", "Émile", "EMILE", "mile", "é", "É", "%", "%%", "_", "__", "0%", "0% p",
    "a_b", "a%b", "_b", "%pur", "pur%", "%_%", "band", "BAND", " the band ", "the  band", "ü", "Ü", "ω", "Ω",
    QString::fromUtf8("\U0001D11E"), QString::fromUtf8("_clef"), QString::fromUtf8("\uE000"),
    QString::fromUtf8("\U0001F3B5"), QString::fromUtf8("_ note"), "x", "zz", "o", "ote", "\t x \n",
    "r\u00e9", "privé",
};

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.filePath(QStringLiteral("catalogue.sqlite3")));
        create_tracks_table(db);
    }

    QVariant pick(QRandomGenerator& rng) { return TEXTS[rng.bounded(TEXTS.size())]; }

    // `rows` tracks, the fields drawn from small pools so that every sort
    // key has many ties; inserted in one transaction.
    void generate(int rows, quint32 seed)
    {
        QRandomGenerator rng(seed);
        const QVector<QVariant> stamps = {QVariant(), QString("2024-01-01 10:00:00"), QString("2024-01-01 10:00:00"),
                                          QString("2025-06-30 23:59:59"), QString(""), QString("2024-01-01 9:00:00")};
        const QVector<QVariant> flags = {QVariant(), 0, 1, 1, 2};
        const QVector<QVariant> plays = {QVariant(), 0, 0, 1, 7};
        for (int i = 0; i < rows; ++i)
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, genre, created_at, "
                                      "favorite, play_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {QStringLiteral("/m/%1.mp3").arg(next_path++), pick(rng), pick(rng), pick(rng), pick(rng),
                        stamps[rng.bounded(stamps.size())], flags[rng.bounded(flags.size())],
                        plays[rng.bounded(plays.size())]});
        db.commit();
    }

    void expect_same_as_sql(const TrackCatalogue& catalogue)
    {
        for (const QString& key : KEYS)
            for (const QString& search : SEARCHES) {
                const QVector<qint64> expected = sql_ids(db, search, key);
                const QVector<qint64> got = catalogue.ids(search, key);
                ASSERT_EQ(as_vector(got), as_vector(expected)) << "key " << key.toStdString() << ", search '" << search.toStdString()
                                         << "', " << expected.size() << " rows expected, " << got.size() << " given";
            }
    }

    QTemporaryDir dir;
    Database db;
    int next_path = 0;
};
}  // namespace

TEST_F(CatalogueTest, GivesTheGridStatementsIdsInItsOrder)
{
    generate(3000, 7);
    TrackCatalogue catalogue;
    load_catalogue(db, catalogue);
    ASSERT_EQ(catalogue.size(), 3000);
    expect_same_as_sql(catalogue);
}

TEST_F(CatalogueTest, RowsReadAgainAfterChangesKeepItEqual)
{
    generate(1500, 11);
    TrackCatalogue catalogue;
    catalogue.reset(read_catalogue_rows(db));

    // Rows rewritten every way the orders and filters read them, and new
    // rows, then only those read again.
    QRandomGenerator rng(5);
    QVector<qint64> touched;
    for (int i = 0; i < 200; ++i) {
        const qint64 id = 1 + rng.bounded(1500);
        db.execute(QStringLiteral("UPDATE music_tracks SET title=?, artist=?, album=?, genre=?, created_at=?, "
                                  "favorite=?, play_count=? WHERE id=?"),
                   {pick(rng), pick(rng), pick(rng), pick(rng), QString("2030-01-01 00:00:00"), rng.bounded(2),
                    rng.bounded(3), id});
        touched << id << id;  // an id read twice is taken once
    }
    db.commit();
    const qint64 first_new = 1501;
    generate(300, 12);
    for (qint64 id = first_new; id < first_new + 300; ++id)
        touched << id;
    catalogue.update(read_catalogue_rows(db, touched));
    ASSERT_EQ(catalogue.size(), 1800);
    expect_same_as_sql(catalogue);
}

TEST(CatalogueText, LikeAndCodePointRules)
{
    // LIKE on folded texts: '%' any run, '_' exactly one code point.
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"%", "", true},        {"%a%", "", false},         {"a_c", "abc", true},
        {"a_c", "ac", false},   {"a%c", "ac", true},        {"%b%", "abc", true},
        {"_", "\U0001D11E", true},  {"__", "\U0001D11E", false}, {"%c", "abcabd", false},
        {"%%%", "x", true},     {"%a%a%", "banana", true},  {"%é%", "Émile", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(like_match(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match)
            << c.pattern << " / " << c.text;

    EXPECT_EQ(fold_ascii_case(u"ÉMILE Zoé"), QStringLiteral("Émile zoé"));
    // U+E000 is above every surrogate in UTF-16 but below U+1D11E by code point.
    EXPECT_LT(compare_code_points(QString::fromUtf8("\uE000"), QString::fromUtf8("\U0001D11E")), 0);
    EXPECT_GT(compare_code_points(u"ab", u"a"), 0);
    EXPECT_EQ(compare_code_points(u"ab", u"ab"), 0);
}

// ---- through the library controller: every change it makes keeps the
// catalogue equal to a fresh reading of the table.

namespace {
class ControllerCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        library = std::make_unique<LibraryController>(app.context().library);
    }

    void add_track(const QString& title, const QString& artist)
    {
        library->database().execute(
            QStringLiteral("INSERT INTO music_tracks (path, title, artist) VALUES (?, ?, ?)"),
            {app.file(title + QStringLiteral(".mp3")), title, artist});
        library->database().commit();
    }

    void expect_same_as_sql()
    {
        for (const QString& key : KEYS)
            for (const QString& search : {QString(), QStringLiteral("a"), QStringLiteral("tone")})
                EXPECT_EQ(as_vector(library->search_ids(search, key)), as_vector(sql_ids(library->database(), search, key)))
                    << key.toStdString() << " / " << search.toStdString();
    }

    TempAppDir app;
    std::unique_ptr<LibraryController> library;
};
}  // namespace

TEST_F(ControllerCatalogueTest, FavouriteToggleIsSeenAtOnce)
{
    add_track(QStringLiteral("Alpha"), QStringLiteral("Zed"));
    add_track(QStringLiteral("Beta"), QStringLiteral("Ann"));
    library->reload_catalogue();
    ASSERT_TRUE(library->toggle_favorite_by_id(2));
    EXPECT_EQ(library->search_ids({}, QStringLiteral("favorites")), QVector<qint64>{2});
    expect_same_as_sql();
    ASSERT_TRUE(library->toggle_favorite_by_id(2));
    EXPECT_TRUE(library->search_ids({}, QStringLiteral("favorites")).isEmpty());
    EXPECT_FALSE(library->toggle_favorite_by_id(99));
    expect_same_as_sql();
}

TEST_F(ControllerCatalogueTest, CountedPlayLeavesNeverPlayed)
{
    add_track(QStringLiteral("Alpha"), QStringLiteral("Zed"));
    add_track(QStringLiteral("Beta"), QStringLiteral("Ann"));
    library->reload_catalogue();
    library->count_play(1);
    EXPECT_EQ(library->search_ids({}, QStringLiteral("never")), QVector<qint64>{2});
    expect_same_as_sql();
}

TEST_F(ControllerCatalogueTest, ScanAddsAndRefreshesRows)
{
    // Enough rows beforehand that the scans refresh only the rows they touch.
    for (int i = 0; i < 6; ++i)
        add_track(QStringLiteral("Old %1").arg(i), QStringLiteral("Someone"));
    library->reload_catalogue();
    const QString music = app.file(QStringLiteral("music"));
    QDir().mkpath(music + QStringLiteral("/B"));
    write_tone(music + QStringLiteral("/B/tone b.wav"), 440, 0.2, 0.3);
    write_tone(music + QStringLiteral("/a tone.wav"), 660, 0.2, 0.3);
    library->scan_folder(music);
    EXPECT_EQ(library->catalogue().size(), 8);
    expect_same_as_sql();

    // The same folder again: rows updated in place, none added.
    write_tone(music + QStringLiteral("/c tone.wav"), 550, 0.2, 0.3);
    library->scan_folder(music);
    EXPECT_EQ(library->catalogue().size(), 9);
    expect_same_as_sql();
}
