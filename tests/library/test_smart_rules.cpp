// Smart playlists evaluated from the catalogue in memory, checked against
// SQLite running the same rules over the same table: each condition written
// again as SQL here, on the folded texts of the registered functions.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "library/playlists/smart_rules.h"
#include "library/store/catalogue.h"
#include "library/store/database.h"
#include "library/store/text_fold.h"
#include "library/store/track_store.h"

namespace {
// GoogleTest prints a std::vector element by element when a comparison fails, so ids are compared
// in that form.
std::vector<qint64> as_vector(const QVector<qint64>& ids) { return {ids.begin(), ids.end()}; }
// Takes its own copy, so the caller's list keeps the order it was evaluated in. Used where only
// the set of ids matters, against SQL that orders by id.
std::vector<qint64> sorted(QVector<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    return as_vector(ids);
}

// "Now" for « in the last N days »: the data's times lie around it.
const qint64 NOW_S = *timestamp_seconds(u"2025-01-31 12:00:00");

// The folder of a stored path, as SQL (the fixture's paths use '/').
const QString FOLDER_SQL = QStringLiteral("substr(path, 1, length(rtrim(path, replace(path, '/', ''))) - 1)");

QString text_column(SmartField f)
{
    switch (f) {
    case SmartField::Title: return QStringLiteral("title");
    // The rows inserted in these tests set no separate album artist, so both fields are expected
    // to read the artist column.
    case SmartField::Artist:
    case SmartField::AlbumArtist: return QStringLiteral("artist");
    case SmartField::Album: return QStringLiteral("album");
    case SmartField::Genre: return QStringLiteral("genre");
    // The characters of the path other than '/' form the set that rtrim strips from the end, so
    // stripping stops at the last '/'. For "/m/Jazz/12.mp3" that leaves "/m/Jazz/", 8 characters,
    // and substr keeps the first 7: "/m/Jazz".
    default: return FOLDER_SQL;
    }
}

// One condition as a WHERE clause, with its bound values.
QString condition_sql(const SmartCondition& c, QVariantList& params)
{
    // Only text that begins with four digits has a year: "2001-05-03" gives 2001. "vers 1970", an
    // empty text and NULL give NULL, and a comparison with NULL is never true, so such rows match
    // no year condition.
    const QString year = QStringLiteral(
        "(CASE WHEN year GLOB '[0-9][0-9][0-9][0-9]*' THEN CAST(substr(year, 1, 4) AS INTEGER) END)");
    switch (c.field) {
    case SmartField::Year:
    case SmartField::PlayCount:
    case SmartField::Duration: {
        const QString col = c.field == SmartField::Year        ? year
                            : c.field == SmartField::PlayCount ? QStringLiteral("COALESCE(play_count, 0)")
                                                               : QStringLiteral("COALESCE(duration, 0)");
        // Values are appended in the order of the '?' signs in the text, here and in each branch
        // below. SQLite compares integers and reals by value, so 1970.0 equals the year 1970.
        params << c.value.toDouble();
        // BETWEEN includes both ends: with 59.5 and 240.25, tracks of exactly those lengths are in
        // the result.
        if (c.op == SmartOp::Between) {
            params << c.value2.toDouble();
            return col + QStringLiteral(" BETWEEN ? AND ?");
        }
        return col + (c.op == SmartOp::AtLeast ? QStringLiteral(" >= ?")
                      : c.op == SmartOp::AtMost ? QStringLiteral(" <= ?")
                                                : QStringLiteral(" = ?"));
    }
    case SmartField::DateAdded:
    case SmartField::LastPlayed: {
        const QString col = c.field == SmartField::DateAdded ? QStringLiteral("created_at") : QStringLiteral("last_played");
        // The limit is built as text of the same shape as the stored stamps, so comparing text
        // compares times. With now at noon UTC on 2025-01-31 and one day, it is "2025-01-30
        // 12:00:00", and a stamp equal to it still matches. NULL stamps never do.
        if (c.op == SmartOp::InLastDays) {
            params << NOW_S << QStringLiteral("-%1 days").arg(c.value);
            return col + QStringLiteral(" >= datetime(?, 'unixepoch', ?)");
        }
        // The bound value is a bare date, which sorts before any time on that day. Before
        // 2025-01-01 takes "2024-12-31 23:59:59" but not "2025-01-01 00:00:00". After leaves out
        // the named day itself: for 2025-01-15 it starts at "2025-01-16", so 08:00 on the 15th is
        // out.
        params << c.value;
        return c.op == SmartOp::Before ? col + QStringLiteral(" < ?") : col + QStringLiteral(" >= date(?, '+1 day')");
    }
    // Any non-zero favorite counts, so the 2 in the generated data is a favourite, and NULL is
    // not. The inner comparison yields 0 or 1, which lets one clause serve both wanted values.
    case SmartField::Favorite:
        params << (c.value == QLatin1String("1") ? 1 : 0);
        return QStringLiteral("(COALESCE(favorite, 0) != 0) = ?");
    case SmartField::Missing:
        params << (c.value == QLatin1String("1") ? 1 : 0);
        return QStringLiteral("(id IN (SELECT track_id FROM gone)) = ?");
    default: {
        // A NULL text compares as an empty one, so "is" with an empty value also finds rows
        // without text. "Contains" with an empty value finds every row, since instr gives 1 for an
        // empty needle.
        const QString col = QStringLiteral("COALESCE(velora_fold(%1), '')").arg(text_column(c.field));
        params << c.value;
        if (c.op == SmartOp::Is)
            return col + QStringLiteral(" = velora_fold(?)");
        // The value is needed twice but bound once, so both places get its numbered parameter: as
        // the second value of the query, "?1" becomes "?2" in both. A later plain '?' takes the
        // next number, which keeps the list in step. Comparing with substr also means that '%' and
        // '_' are no wildcards.
        if (c.op == SmartOp::StartsWith)
            return QStringLiteral("substr(%1, 1, length(velora_fold(?1))) = velora_fold(?1)").arg(col).replace(
                QStringLiteral("?1"), QStringLiteral("?%1").arg(params.size()));
        return QStringLiteral("instr(%1, velora_fold(?)) > 0").arg(col);
    }
    }
}

QString where_sql(const SmartRule& rule, QVariantList& params)
{
    // No conditions means every row, whichever way the conditions would be joined.
    if (rule.conditions.isEmpty())
        return QStringLiteral("1");
    QStringList parts;
    // The parentheses keep each condition whole under the joining AND or OR. The clauses are built
    // in the order they appear in the text, which is the order their values enter params.
    for (const SmartCondition& c : rule.conditions)
        parts << QLatin1Char('(') + condition_sql(c, params) + QLatin1Char(')');
    return parts.join(rule.match_all ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

// Holds the same tracks twice, in the SQLite table and in the catalogue loaded from it, and the
// missing ids twice, in the table "gone" and in the set. The two sides of each pair must stay
// equal, or a difference in results would say nothing about the rules.
class SmartRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connection has to be open before functions and tables are added to it. Each test
        // gets a new fixture and so an empty database, which lets tests rely on ids counting from
        // 1.
        db.open(dir.filePath(QStringLiteral("smart.sqlite3")));
        register_text_functions(db);
        create_tracks_table(db);
        db.execute(QStringLiteral("CREATE TABLE gone (track_id INTEGER PRIMARY KEY)"));
    }

    // Fields drawn from small pools, so that every condition meets ties,
    // NULLs, accents and the edges of its ranges.
    void generate(int rows, quint32 seed)
    {
        // A fixed seed gives the same rows on every run, so a failure can be repeated.
        QRandomGenerator rng(seed);
        // "Straße" is there for the rule that asks for "strasse", which finds it only if folding
        // turns ß into ss. "Été indien" and "ete" do the same for accents and case.
        const QVector<QVariant> texts = {QVariant(), QString(""), QString("Été indien"), QString("ete"),
                                         QString("Jazz"), QString("jazz fusion"), QString("Le Jazz"),
                                         QString("Straße"), QString("Rock"), QString("rock'n'roll")};
        const QVector<QVariant> years = {QVariant(), QString(""), QString("1999"), QString("2001-05-03"),
                                         QString("2010"), QString("vers 1970"), QString("1970")};
        // NULL must stay first: last_played draws from the whole list, while created_at draws from
        // index 1 on and so always has a time.
        const QVector<QVariant> stamps = {QVariant(),
                                          QString("2024-12-31 23:59:59"),
                                          QString("2025-01-01 00:00:00"),
                                          QString("2025-01-15 08:00:00"),
                                          QString("2025-01-30 12:00:00"),
                                          QString("2025-01-31 11:59:59"),
                                          QString("2023-06-01 10:00:00")};
        const QVector<QVariant> durations = {QVariant(), 0.0, 59.5, 60.0, 180.0, 240.25, 600.0};
        const QVector<QVariant> folders = {QString("/m/Jazz"), QString("/m/Jazz/Live"), QString("/m/Été"),
                                           QString("/m/rock")};
        for (int i = 0; i < rows; ++i) {
            // The elements of a braced list are evaluated from left to right, so the draws come in
            // a fixed order and a seed means the same data with every compiler. The row number in
            // the file name keeps each path different.
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, genre, year, duration, "
                                      "favorite, play_count, last_played, created_at) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {QStringLiteral("%1/%2.mp3").arg(folders[rng.bounded(folders.size())].toString()).arg(i),
                        texts[rng.bounded(texts.size())], texts[rng.bounded(texts.size())],
                        texts[rng.bounded(texts.size())], texts[rng.bounded(texts.size())],
                        years[rng.bounded(years.size())], durations[rng.bounded(durations.size())],
                        QVariantList{QVariant(), 0, 1, 2}[rng.bounded(4)], QVariantList{QVariant(), 0, 1, 5, 9}[rng.bounded(5)],
                        stamps[rng.bounded(stamps.size())], stamps[1 + rng.bounded(stamps.size() - 1)]});
            if (rng.bounded(10) == 0) {
                // track_id is an INTEGER PRIMARY KEY and thus the rowid of "gone", so after this
                // insert the last inserted id is still the track's id. The next line can therefore
                // ask for it again.
                db.execute(QStringLiteral("INSERT INTO gone (track_id) VALUES (?)"), {db.last_insert_id()});
                missing.insert(db.last_insert_id());
            }
        }
        db.commit();
        // Loaded after the last insert, so that the catalogue holds the same rows as the table.
        load_catalogue(db, catalogue);
    }

    // Applies only the conditions of the rule. Its limit, order and whole_albums are ignored here,
    // so callers pass the order as SQL and cut the list themselves.
    QVector<qint64> sql_ids(const SmartRule& rule, const QString& order = QStringLiteral("id"))
    {
        QVariantList params;
        // Has to run before the query, as it fills params along with the text.
        const QString where = where_sql(rule, params);
        QVector<qint64> out;
        for (const DbRow& row : db.query(QStringLiteral("SELECT id FROM music_tracks WHERE ") + where +
                                              QStringLiteral(" ORDER BY ") + order,
                                          params))
            out.append(row.integer(QStringLiteral("id")));
        return out;
    }

    // Passes no random source, so it serves the orders that draw nothing; the random order is
    // evaluated with its own inputs.
    QVector<qint64> evaluate(const SmartRule& rule)
    {
        return evaluate_smart_rule(rule, catalogue, SmartInputs{&missing, NOW_S, {}});
    }

    QTemporaryDir dir;
    Database db;
    TrackCatalogue catalogue;
    QSet<qint64> missing;
};

// With a single condition, match_all makes no difference, so it keeps its default, as do the limit
// and the order.
SmartRule one(SmartField field, SmartOp op, const QString& value, const QString& value2 = {})
{
    SmartRule rule;
    rule.conditions = {{field, op, value, value2}};
    return rule;
}
}  // namespace

TEST_F(SmartRulesTest, EveryFieldAndOperatorAgreesWithSql)
{
    generate(1500, 11);
    using F = SmartField;
    using O = SmartOp;
    // Many values sit on an edge of the pools: 60 seconds is a stored duration, and a play count
    // of 0 has to include NULL. The folder "/m/ete" must meet "/m/Été", and "/m/jazz" as a start
    // must also take "/m/Jazz/Live". The last rule has no conditions and matches everything.
    const std::vector<SmartRule> rules = {
        one(F::Title, O::Contains, "ÉTÉ"), one(F::Title, O::Contains, ""), one(F::Artist, O::Is, "jazz"),
        one(F::Artist, O::Is, ""), one(F::AlbumArtist, O::StartsWith, "le "), one(F::Album, O::StartsWith, "ROCK"),
        one(F::Genre, O::Contains, "strasse"), one(F::Folder, O::StartsWith, "/m/jazz"),
        one(F::Folder, O::Is, "/m/ete"), one(F::Year, O::Is, "1970"), one(F::Year, O::AtLeast, "2001"),
        one(F::Year, O::Between, "1990", "2005"), one(F::PlayCount, O::AtMost, "1"), one(F::PlayCount, O::Is, "0"),
        one(F::Duration, O::AtLeast, "60"), one(F::Duration, O::Between, "59.5", "240.25"),
        one(F::DateAdded, O::Before, "2025-01-01"), one(F::DateAdded, O::After, "2025-01-15"),
        one(F::DateAdded, O::InLastDays, "1"), one(F::LastPlayed, O::InLastDays, "30"),
        one(F::LastPlayed, O::Before, "2025-01-30"), one(F::Favorite, O::Is, "1"), one(F::Favorite, O::Is, "0"),
        one(F::Missing, O::Is, "1"), one(F::Missing, O::Is, "0"), SmartRule{},
    };
    for (const SmartRule& rule : rules) {
        const QVector<qint64> expected = sql_ids(rule);
        EXPECT_EQ(sorted(evaluate(rule)), as_vector(expected)) << smart_rule_text(rule).toStdString();
        // Two empty lists would agree without proving anything, so each rule must find at least
        // one row.
        EXPECT_FALSE(expected.isEmpty()) << "the fixture meets every rule: " << smart_rule_text(rule).toStdString();
    }
}

TEST_F(SmartRulesTest, AllAndAnyCombineTheConditions)
{
    generate(1500, 12);
    SmartRule rule;
    rule.conditions = {{SmartField::Genre, SmartOp::Contains, "jazz", {}},
                       {SmartField::PlayCount, SmartOp::AtLeast, "1", {}},
                       {SmartField::LastPlayed, SmartOp::InLastDays, "20", {}}};
    for (const bool all : {true, false}) {
        rule.match_all = all;
        const QVector<qint64> expected = sql_ids(rule);
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(sorted(evaluate(rule)), as_vector(expected)) << (all ? "toutes" : "au moins une");
    }
    // Without a limit the list is in the grid's order (by artist).
    QVector<qint64> in_grid_order;
    // The loop above ended with match_all false, so this is the longer "at least one" list.
    const QVector<qint64> matches = evaluate(rule);
    for (const qint64 id : catalogue.ids({}, QStringLiteral("all")))
        if (matches.contains(id))
            in_grid_order.append(id);
    EXPECT_EQ(as_vector(matches), as_vector(in_grid_order));
}

TEST_F(SmartRulesTest, LimitsCutTheListInEachOrder)
{
    generate(1500, 13);
    SmartRule rule = one(SmartField::Genre, SmartOp::Contains, "jazz");
    rule.limit = SmartRule::Limit::Tracks;
    rule.limit_count = 40;
    // Each SQL order ends with the id, because the pools give many ties and the cut at 40 would
    // otherwise fall at an arbitrary place. "last_played IS NOT NULL" is 0 for tracks never
    // played, which puts them first. Newest breaks its ties by the higher id.
    const struct {
        SmartOrder order;
        QString sql;
    } orders[] = {
        {SmartOrder::MostPlayed, "COALESCE(play_count, 0) DESC, id"},
        {SmartOrder::LeastRecentlyPlayed, "last_played IS NOT NULL, last_played, id"},
        {SmartOrder::Newest, "created_at DESC, id DESC"},
    };
    for (const auto& o : orders) {
        rule.order = o.order;
        // Compared unsorted, since the order is what is being tested. The SQL list is cut only
        // after the whole of it is sorted.
        EXPECT_EQ(as_vector(evaluate(rule)), as_vector(sql_ids(rule, o.sql).mid(0, 40))) << o.sql.toStdString();
    }
    // Album order: the grid's albums order, cut.
    rule.order = SmartOrder::AlbumOrder;
    // Taken from SQL and without the limit; the random draw below is also checked against this
    // full set.
    const QVector<qint64> all_matches = sql_ids(one(SmartField::Genre, SmartOp::Contains, "jazz"));
    QVector<qint64> by_album;
    for (const qint64 id : catalogue.ids({}, QStringLiteral("albums")))
        if (all_matches.contains(id) && by_album.size() < 40)
            by_album.append(id);
    EXPECT_EQ(as_vector(evaluate(rule)), as_vector(by_album));

    // Random: drawn from the injected source; another draw, another order.
    rule.order = SmartOrder::Random;
    quint32 state = 1;
    // A small generator whose unsigned arithmetic wraps at 32 bits, so its sequence is the same
    // everywhere. Its state lives outside the lambda and carries over from one evaluation to the
    // next.
    const auto source = [&state](quint32 bound) { return (state = state * 1103515245u + 12345u) % bound; };
    const QVector<qint64> first = evaluate_smart_rule(rule, catalogue, {&missing, NOW_S, source});
    const QVector<qint64> second = evaluate_smart_rule(rule, catalogue, {&missing, NOW_S, source});
    // Back at the starting state, the same draws must give the first list again. The second list
    // began where the first left off, which is why it differs.
    state = 1;
    EXPECT_EQ(as_vector(evaluate_smart_rule(rule, catalogue, {&missing, NOW_S, source})), as_vector(first));
    EXPECT_NE(as_vector(first), as_vector(second));
    EXPECT_EQ(first.size(), 40);
    for (const qint64 id : first)
        EXPECT_TRUE(all_matches.contains(id));

    // Minutes: tracks in order while they fit.
    rule.order = SmartOrder::MostPlayed;
    rule.limit = SmartRule::Limit::Minutes;
    // The count now means minutes, so the list may hold 1800 seconds.
    rule.limit_count = 30;
    const QVector<qint64> timed = evaluate(rule);
    double seconds = 0;
    QVector<qint64> expected;
    for (const DbRow& row : db.query(QStringLiteral("SELECT id, COALESCE(duration, 0) AS d FROM music_tracks WHERE "
                                                    "instr(COALESCE(velora_fold(genre), ''), 'jazz') > 0 ORDER BY "
                                                    "COALESCE(play_count, 0) DESC, id"))) {
        // A track that fills the time exactly still fits. The first one that does not ends the
        // list, even if a shorter one follows: at 1740.25 seconds a track of 600 stops it, though
        // one of 59.5 would have fitted. A NULL duration counts as 0 and always fits.
        if (seconds + row.real("d") > 30 * 60)
            break;
        seconds += row.real("d");
        expected.append(row.integer("id"));
    }
    EXPECT_EQ(as_vector(timed), as_vector(expected));
    EXPECT_GT(expected.size(), 5);
}

TEST_F(SmartRulesTest, WholeAlbumsBringTheRestOfEachMatchedAlbum)
{
    // Album "A" in /m/x: three tracks, one a favourite. The same title in
    // another folder is another album; a track with no album stays alone.
    const struct {
        const char* path;
        QVariant album;
        int favorite;
    } rows[] = {{"/m/x/1.mp3", "A", 1}, {"/m/x/2.mp3", "a", 0}, {"/m/x/3.mp3", "A", 0}, {"/m/y/1.mp3", "A", 0},
                {"/m/x/4.mp3", QVariant(), 1}, {"/m/x/5.mp3", "", 0}, {"/m/x/6.mp3", "B", 0}};
    // Ids follow the order of insertion, so the rows get 1 to 7 and the two favourites are 1 and
    // 5.
    for (const auto& r : rows)
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, album, favorite) VALUES (?, ?, ?)"),
                   {QString::fromLatin1(r.path), r.album, r.favorite});
    db.commit();
    load_catalogue(db, catalogue);
    SmartRule rule = one(SmartField::Favorite, SmartOp::Is, "1");
    EXPECT_EQ(sorted(evaluate(rule)), (std::vector<qint64>{1, 5}));
    // Track 1 brings 2 and 3. Track 4 has the same title but lies in /m/y, and track 5, without an
    // album, must not bring track 6, whose album is empty.
    rule.whole_albums = true;
    // "a" and "A" fold alike: one album of the folder.
    EXPECT_EQ(sorted(evaluate(rule)), (std::vector<qint64>{1, 2, 3, 5}));
}

TEST(SmartRuleText, RoundTripsAndDamagedTextIsRefused)
{
    SmartRule rule;
    rule.match_all = false;
    // Quotes and an accent in the value check the escaping; the three conditions cover a text, a
    // range with two values and a yes-or-no field.
    rule.conditions = {{SmartField::Title, SmartOp::StartsWith, "L'été \"96\"", {}},
                       {SmartField::Duration, SmartOp::Between, "60", "300", },
                       {SmartField::Missing, SmartOp::Is, "0", {}}};
    rule.limit = SmartRule::Limit::Minutes;
    rule.limit_count = 90;
    rule.order = SmartOrder::LeastRecentlyPlayed;
    rule.whole_albums = true;
    const std::optional<SmartRule> back = parse_smart_rule(smart_rule_text(rule));
    // Stops the test here on failure, as the next line dereferences the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, rule);
    EXPECT_EQ(parse_smart_rule(smart_rule_text(most_played_rule())), most_played_rule());

    // The first four are not a JSON object at all. The others are well-formed, each with one bad
    // part: an unknown field, match or order, an operator the field does not take, a value that is
    // no number or no year-first date, a limit of zero, or rules that are not a list.
    const char* damaged[] = {
        "", "{", "[]", "\x01\xff garbage",
        R"({"rules":[{"field":"colour","op":"is","value":"red"}]})",
        R"({"rules":[{"field":"title","op":"at_least","value":"3"}]})",
        R"({"rules":[{"field":"year","op":"is","value":"soon"}]})",
        R"({"rules":[{"field":"date_added","op":"before","value":"31/12/2024"}]})",
        R"({"match":"some"})", R"({"order":"loudest"})", R"({"limit":{"kind":"tracks","count":0}})",
        R"({"rules":"title"})",
    };
    for (const char* text : damaged) {
        // Declared inside the loop, so a message left by one text cannot pass for the next.
        QString error;
        EXPECT_FALSE(parse_smart_rule(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}
