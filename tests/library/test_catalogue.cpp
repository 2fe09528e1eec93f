// The catalogue in memory against SQLite itself: for every filter key and
// many search texts it must give the ids of the grid statement, in its order.
// Both fold case and accents and sort in natural order; the statement does
// it through the functions registered on its connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <vector>

#include "library/store/catalogue.h"
#include "library/store/database.h"
#include "library/library_context.h"
#include "library/library_controller.h"
#include "library/store/text_fold.h"
#include "library/store/track_store.h"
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

// Texts chosen to meet every rule of the search and the orders: NULL and
// empty, case and accents in several scripts, foldings that change the
// length, marks alone, wildcard characters, code points beyond U+FFFF next to
// the ones just below them, numbers, spaces, and many equal values for ties.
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
    QString("Été"),
    QString("e\u0301te\u0301"),  // decomposed
    QString("ÉTÉ 2"),
    QString("Ночная"),
    QString("НОЧНАЯ ЁЛКА"),
    QString("Straße"),
    QString("STRASSE"),
    QString("ﬁn"),  // a ligature, folded to two letters
    QString("ΟΔΥΣΣΕΥΣ"),
    QString("Ὀδυσσεύς"),
    QString("\u0301"),  // a mark alone folds to nothing
    QString("\U00010400"),  // a capital beyond U+FFFF, folded to U+10428
    QString("Morceau 2"),
    QString("morceau 10"),
    QString("Morceau 02"),
    QString("Morceau 1"),
};

const QStringList SEARCHES = {
    "", "   ", " e ", "e", "E", "émile", "Émile", "EMILE", "mile", "é", "É", "%", "%%", "_", "__", "0%", "0% p",
    "a_b", "a%b", "_b", "%pur", "pur%", "%_%", "band", "BAND", " the band ", "the  band", "ü", "Ü", "ω", "Ω",
    QString::fromUtf8("\U0001D11E"), QString::fromUtf8("_clef"), QString::fromUtf8("\uE000"),
    QString::fromUtf8("\U0001F3B5"), QString::fromUtf8("_ note"), "x", "zz", "o", "ote", "\t x \n",
    "émile zoé", "zoe EMILE", "band x", "x band", "e x \u0301", "% x", "_ _ _", "pur 100", "m", "sub", "emile m",
    "morceau 2 ete", "ночная ёлка", "e\u3000x", "a%b x_",
    "r\u00e9", "privé", "ete", "ÉTÉ", "e\u0301", "\u0301", "ночная", "ёлка", "елка", "strasse", "ß", "s_e",
    "fin", "ﬁ", "ὀδυσσευς", "σ", "ς", QString::fromUtf8("\U00010428"), "morceau 1", "morceau_1", "eau 0",
    QString(QChar(0xD800)) + QString::fromUtf8("e\u0301"),  // a lone surrogate, pasted
};

// Disc and track numbers drawn for the generated rows: many without a row,
// a disc without a track, and numbers that sort differently as text.
const QVector<std::pair<QVariant, QVariant>> NUMBERS = {
    {QVariant(), 1}, {1, 2}, {1, 10}, {2, 1}, {2, 2}, {QVariant(), 10}, {2, QVariant()}, {1, 1},
};

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.filePath(QStringLiteral("catalogue.sqlite3")));
        register_text_functions(db);
        create_tracks_table(db);
    }

    QVariant pick(QRandomGenerator& rng) { return TEXTS[rng.bounded(TEXTS.size())]; }

    // A file in a folder named by one of the texts, or at the root, or
    // deeper: the folder's name is searched as a field.
    QString pick_path(QRandomGenerator& rng)
    {
        const QVariant folder = pick(rng);
        const int n = next_path++;
        if (folder.isNull())
            return QStringLiteral("/%1.mp3").arg(n);
        return (rng.bounded(2) ? QStringLiteral("/m/%1/%2.mp3") : QStringLiteral("/m/%1/sub/../%1/%2.mp3"))
            .arg(folder.toString())
            .arg(n);
    }

    // `rows` tracks, the fields drawn from small pools so that every sort
    // key has many ties; inserted in one transaction.
    void generate(int rows, quint32 seed)
    {
        QRandomGenerator rng(seed);
        const QVector<QVariant> stamps = {QVariant(), QString("2024-01-01 10:00:00"), QString("2024-01-01 10:00:00"),
                                          QString("2025-06-30 23:59:59"), QString(""), QString("2024-01-01 9:00:00")};
        const QVector<QVariant> flags = {QVariant(), 0, 1, 1, 2};
        const QVector<QVariant> plays = {QVariant(), 0, 0, 1, 7};
        for (int i = 0; i < rows; ++i) {
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, genre, created_at, "
                                      "favorite, play_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {pick_path(rng), pick(rng), pick(rng), pick(rng), pick(rng),
                        stamps[rng.bounded(stamps.size())], flags[rng.bounded(flags.size())],
                        plays[rng.bounded(plays.size())]});
            set_numbers(db.last_insert_id(), rng);
        }
        db.commit();
    }

    // Half the tracks get numbers, the others none.
    void set_numbers(qint64 id, QRandomGenerator& rng)
    {
        if (rng.bounded(2)) {
            db.execute(QStringLiteral("DELETE FROM track_numbers WHERE track_id=?"), {id});
            return;
        }
        const auto& [disc, track] = NUMBERS[rng.bounded(NUMBERS.size())];
        db.execute(QStringLiteral("INSERT OR REPLACE INTO track_numbers (track_id, disc, track) VALUES (?, ?, ?)"),
                   {id, disc, track});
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
        set_numbers(id, rng);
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

// A few rows where each search shows one rule, checked against the grid
// statement and against the titles it should find.
TEST_F(CatalogueTest, SearchIgnoresCaseAndAccentsInEveryScript)
{
    const QStringList titles = {
        "Été indien", "ete", "ÉTÉ 85", "Un e\u0301te\u0301", "Élodie", "Ночная", "Straße", "ﬁnale",
        "ΟΔΥΣΣΕΥΣ", "\U00010400 clef", "100% pur", "a_b", "axb", "Morceau 2",
    };
    for (const QString& title : titles)
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                   {QStringLiteral("/m/%1.mp3").arg(next_path++), title});
    db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, genre) VALUES ('/m/genre.mp3', 'x', 'Électro')"));
    db.execute(QStringLiteral("INSERT INTO music_tracks (path) VALUES ('/m/nothing.mp3')"));  // every field NULL
    db.commit();
    TrackCatalogue catalogue;
    load_catalogue(db, catalogue);

    const QStringList ete = {"ete", "ÉTÉ 85", "Été indien", "Un e\u0301te\u0301"};
    const struct {
        QStringList searches;
        QStringList found;  // in the grid's order
    } cases[] = {
        {{"ete", "été", "ÉTÉ", "Été", "e\u0301te\u0301"}, ete},
        {{"élodie", "elodie", "ÉLODIE"}, {"Élodie"}},
        {{"ночная", "НОЧНАЯ"}, {"Ночная"}},
        {{"strasse", "STRASSE", "ß", "aß"}, {"Straße"}},
        {{"fin", "ﬁ"}, {"ﬁnale"}},
        {{"οδυσσευς", "Ὀδυσσεύς"}, {"ΟΔΥΣΣΕΥΣ"}},  // final sigma, breathing and accent
        {{"\U00010428", "\U00010428 clef", "__clef"}, {"\U00010400 clef"}},  // beyond U+FFFF; '_' takes
        {{"___clef"}, {}},                                                     // the whole code point
        {{"0%p", "100%"}, {"100% pur"}},  // '%' typed is a wildcard
        {{"a_b"}, {"a_b", "axb"}},        // and '_' too
        {{"électro"}, {"x"}},             // the genre is searched as well
        {{"morceau 02"}, {}},             // the search does not read numbers as values
    };
    for (const auto& c : cases)
        for (const QString& search : c.searches) {
            SCOPED_TRACE(search.toStdString());
            const QVector<qint64> ids = catalogue.ids(search, QStringLiteral("all"));
            EXPECT_EQ(as_vector(ids), as_vector(sql_ids(db, search, QStringLiteral("all"))));
            QStringList found;
            for (const qint64 id : ids)
                found << read_track(db, id)->title;
            EXPECT_EQ(found, c.found);
        }
    // A mark alone folds to nothing: every row, as the folder's name is never NULL.
    EXPECT_EQ(catalogue.ids(QStringLiteral("\u0301"), QStringLiteral("all")).size(), titles.size() + 2);
    EXPECT_EQ(as_vector(catalogue.ids(QStringLiteral("\u0301"), QStringLiteral("all"))),
              as_vector(sql_ids(db, QStringLiteral("\u0301"), QStringLiteral("all"))));
}

// Several words: each must match some field, the folder's name among them,
// in any order; '%' and '_' stay wildcards within a word.
TEST_F(CatalogueTest, EveryWordMatchesSomeFieldOrTheFolder)
{
    const struct {
        const char *path, *title, *artist;
    } rows[] = {
        {"/m/a/01.ogg", "Nebula", "Maxstack"},
        {"/m/b/02.ogg", "Nebula Dust", "Other"},
        {"/m/Chrono Quest OST/track01.ogg", "track01", nullptr},  // untagged: the title is the file's name
        {"/m/c/03.ogg", "Maxstack Live", "Someone"},
    };
    for (const auto& r : rows)
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist) VALUES (?, ?, ?)"),
                   {QString::fromUtf8(r.path), QString::fromUtf8(r.title),
                    r.artist ? QVariant(QString::fromUtf8(r.artist)) : QVariant()});
    db.commit();
    TrackCatalogue catalogue;
    load_catalogue(db, catalogue);

    const struct {
        QStringList searches;
        QStringList found;  // in the grid's order
    } cases[] = {
        {{"maxstack nebula", "NEBULA  Maxstack", "neb max", "ne%la max", "n_bula maxstack"}, {"Nebula"}},
        {{"nebula"}, {"Nebula", "Nebula Dust"}},
        {{"maxstack"}, {"Nebula", "Maxstack Live"}},
        {{"chrono quest", "quest track01", "ost", "chrono%ost"}, {"track01"}},
        {{"maxstack zzz", "nebula%maxstack", "track01%chrono"}, {}},  // a wildcard never joins two fields
    };
    for (const auto& c : cases)
        for (const QString& search : c.searches) {
            SCOPED_TRACE(search.toStdString());
            const QVector<qint64> ids = catalogue.ids(search, QStringLiteral("all"));
            EXPECT_EQ(as_vector(ids), as_vector(sql_ids(db, search, QStringLiteral("all"))));
            QStringList found;
            for (const qint64 id : ids)
                found << read_track(db, id)->title;
            EXPECT_EQ(found, c.found);
        }
}

// Within an album, the numbered tracks by disc (none counting as 1) and
// number, then the others by title; the other keys ignore the numbers.
TEST_F(CatalogueTest, AlbumsOrderTracksByDiscThenNumber)
{
    const struct {
        const char* title;
        const char* album;
        QVariant disc;
        QVariant track;
    } rows[] = {
        {"Bonus b", "Album", QVariant(), QVariant()}, {"Dix", "Album", 1, 10},
        {"Face B", "Album", 2, 1},                    {"bonus A", "ALBUM", 2, QVariant()},
        {"Deux", "Album", 1, 2},                      {"Intro", "album", QVariant(), 1},
        {"Zed", "Autre", QVariant(), QVariant()},     {"Yak", "Autre", QVariant(), 5},
        {"Morceau 10", "Sans numéros", QVariant(), QVariant()}, {"Morceau 9", "Sans numéros", QVariant(), QVariant()},
    };
    for (const auto& r : rows) {
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album) VALUES (?, ?, 'Band', ?)"),
                   {QStringLiteral("/m/%1.mp3").arg(next_path++), r.title, r.album});
        if (!r.disc.isNull() || !r.track.isNull())
            db.execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, ?, ?)"),
                       {db.last_insert_id(), r.disc, r.track});
    }
    db.commit();
    TrackCatalogue catalogue;
    load_catalogue(db, catalogue);
    const auto titles = [this](const QVector<qint64>& ids) {
        QStringList out;
        for (const qint64 id : ids)
            out << read_track(db, id)->title;
        return out;
    };
    for (const QString& key : {QStringLiteral("albums"), QStringLiteral("all")})
        EXPECT_EQ(as_vector(catalogue.ids({}, key)), as_vector(sql_ids(db, {}, key))) << key.toStdString();
    EXPECT_EQ(titles(catalogue.ids({}, QStringLiteral("albums"))),
              (QStringList{"Intro", "Deux", "Dix", "Face B", "bonus A", "Bonus b", "Yak", "Zed", "Morceau 9",
                           "Morceau 10"}));
    EXPECT_EQ(titles(catalogue.ids({}, QStringLiteral("all"))),
              (QStringList{"bonus A", "Bonus b", "Deux", "Dix", "Face B", "Intro", "Yak", "Zed", "Morceau 9",
                           "Morceau 10"}));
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

    // U+E000 is above every surrogate in UTF-16 but below U+1D11E by code point.
    EXPECT_LT(compare_code_points(QString::fromUtf8("\uE000"), QString::fromUtf8("\U0001D11E")), 0);
    EXPECT_GT(compare_code_points(u"ab", u"a"), 0);
    EXPECT_EQ(compare_code_points(u"ab", u"ab"), 0);
}

TEST(TextFold, CaseAndAccentsFoldInEveryScript)
{
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Été", "ete"},
        {"ÉTÉ", "ete"},
        {"e\u0301te\u0301", "ete"},  // decomposed
        {"Élodie Ça", "elodie ca"},
        {"НОЧНАЯ Ёлка", "ночная елка"},
        {"Straße ẞ", "strasse ss"},
        {"ﬁn", "fin"},
        {"ΟΔΥΣΣΕΥΣ Ὀδυσσεύς", "οδυσσευσ οδυσσευσ"},
        {"ᾼ", "αι"},  // the iota subscript becomes a letter
        {"İstanbul", "istanbul"},
        {"\U00010400", "\U00010428"},  // beyond U+FFFF
        {"\u0301", ""},
        {"100% A_B", "100% a_b"},  // wildcards stay
        {"हिंदी", "हिदी"},  // spacing vowel signs stay, the nasal mark goes
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold_search_text(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded)) << c.text;
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("É");
    EXPECT_EQ(fold_search_text(lone), QString(QChar(0xD800)) + QStringLiteral("e"));
}

// Characters are folded one by one where that gives the same as folding the
// text whole, which a character beyond U+FFFF forces. Random texts from
// characters that decompose, fold to several, or carry marks that survive
// the folding, in every order.
TEST(TextFold, CharacterByCharacterAgreesWithTheWholeText)
{
    const QString pool = QString::fromUtf8("aZé É\u0301\u0345ᾳßẞﬃ한\u302E\u0316Σςİı\u2126\u212Bि्\uA953ǰŉ%_");
    const QString clef = QString::fromUtf8("\U0001D11E");
    QRandomGenerator rng(3);
    for (int i = 0; i < 5000; ++i) {
        QString text;
        for (int n = 1 + rng.bounded(8); n > 0; --n)
            text += pool[rng.bounded(pool.size())];
        const QString folded = fold_search_text(text);
        ASSERT_EQ(folded + clef, fold_search_text(text + clef)) << text.toStdString();
        ASSERT_EQ(fold_search_text(folded), folded) << text.toStdString();
    }
}

TEST(TextFold, NaturalOrderOfFoldedTexts)
{
    const auto fold = [](const char* text) { return fold_search_text(QString::fromUtf8(text)); };
    const struct {
        QString a;
        QString b;
        int order;
    } cases[] = {
        {fold("Morceau 2"), fold("Morceau 10"), -1},
        {fold("Morceau 02"), fold("morceau 2"), 0},
        {fold("Piste 9 b"), fold("Piste 10 a"), -1},
        {fold("Élan"), fold("elan"), 0},
        {fold("d"), fold("élan"), -1},
        {fold("élan"), fold("f"), -1},
        {fold("Zoé"), fold("Zoe 1"), -1},
        {"", " ", -1},
        {"9", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(compare_natural(c.a, c.b), c.order);
        EXPECT_EQ(compare_natural(c.b, c.a), -c.order);
        const int keys = natural_sort_key(c.a).compare(natural_sort_key(c.b));
        EXPECT_EQ((keys > 0) - (keys < 0), c.order);
    }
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
