// Saved and smart playlists through the library controller: every change is
// seen at once, written, and read back the same by the next start; smart
// playlists follow the catalogue as it changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>

#include "library/library_controller.h"
#include "library/playlists/playlist_controller.h"
#include "library/store/database.h"
#include "support/helpers.h"

namespace {
using Entry = PlaylistController::Entry;

// Keeps order and repeats but drops the missing flag, so a test that cares about missing entries
// compares the entries themselves.
std::vector<qint64> ids_of(const QVector<Entry>& entries)
{
    std::vector<qint64> out;
    for (const Entry& e : entries)
        out.push_back(e.track_id);
    return out;
}

// Pumps this thread's event loop, so queued signals and results can arrive while the test waits;
// 20 is the longest one pass may take. The condition is called many times, and once more after the
// loop, so it must be cheap to repeat, and one met during the last pass still counts.
bool wait_until(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class PlaylistsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        open();
    }

    void open() { library = std::make_unique<LibraryController>(app.context().library); }
    // Closed and opened again: what the next start reads.
    void reopen()
    {
        // The reset is needed as well as the close: the assignment in open() builds the new
        // controller before it drops the old one, so without it two controllers would exist at
        // once.
        library->close();
        library.reset();
        open();
    }
    PlaylistController& lists() { return library->playlists(); }

    // Writes the row straight to the database, past the catalogue in memory, so the tests call
    // reload_catalogue() before they use the id. No audio file is made at that path.
    qint64 add_track(const QString& title, const QString& artist = QStringLiteral("Someone"))
    {
        library->database().execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist) VALUES (?, ?, ?)"),
                                    {app.file(title + QStringLiteral(".mp3")), title, artist});
        const qint64 id = library->database().last_insert_id();
        library->database().commit();
        return id;
    }

    // Declared before the library, so it is destroyed after it and the folder outlives the open
    // database.
    TempAppDir app;
    std::unique_ptr<LibraryController> library;
};
}  // namespace

TEST_F(PlaylistsTest, EditsAreSeenAtOnceAndReadBackByTheNextStart)
{
    const qint64 a = add_track("a"), b = add_track("b"), c = add_track("c"), d = add_track("d");
    library->reload_catalogue();
    QSignalSpy changed(&lists(), &PlaylistController::entries_changed);
    const qint64 id = lists().create_playlist(QStringLiteral("Soirée"), {a, b});
    lists().add_tracks(id, {c, a}, 1);  // the same track twice
    EXPECT_EQ(ids_of(lists().entries(id)), (std::vector<qint64>{a, c, a, b}));
    // The target index counts in the list as it was before the move. Taking 3 and 0 out of [a, c,
    // a, b] leaves [c, a], and the two go before that a in the order given, b first; list order
    // would give [c, a, b, a] instead.
    lists().move_entries(id, {3, 0}, 2);  // b and the first a go before the second a
    EXPECT_EQ(ids_of(lists().entries(id)), (std::vector<qint64>{c, b, a, a}));
    // A target beyond the size means the end, so the c at the front of [c, b, a, a] becomes the
    // last entry.
    lists().move_entries(id, {0}, 99);  // past the end
    EXPECT_EQ(ids_of(lists().entries(id)), (std::vector<qint64>{b, a, a, c}));
    // Index 7 lies outside the four entries and is ignored, while index 1 is still removed.
    lists().remove_entries(id, {1, 7});
    EXPECT_EQ(ids_of(lists().entries(id)), (std::vector<qint64>{b, a, c}));
    lists().rename_playlist(id, QStringLiteral("  "));  // a blank name is refused
    EXPECT_EQ(lists().playlist(id)->name, QStringLiteral("Soirée"));
    lists().rename_playlist(id, QStringLiteral(" Été "));
    EXPECT_EQ(lists().playlist(id)->name, QStringLiteral("Été"));
    const qint64 queue = lists().create_playlist(QStringLiteral("File"));
    // Long enough to be written in several statements.
    QVector<qint64> long_queue;
    // The pattern c, d, d repeats fifty times, so a lost order or merged repeats would show in the
    // comparison.
    for (int i = 0; i < 150; ++i)
        long_queue << (i % 3 ? d : c);
    lists().replace_tracks(queue, long_queue);
    const qint64 gone = lists().create_playlist(QStringLiteral("Jetable"), {a});
    lists().delete_playlist(gone);
    // A lower bound, so more than one signal for an edit does not fail the test. The count is read
    // here because reopen() destroys the object the spy watches.
    EXPECT_GE(changed.count(), 6);
    EXPECT_EQ(lists().playable_ids(queue), long_queue);
    EXPECT_EQ(lists().find_by_name(QStringLiteral("  ete ")), id);  // folded as the search folds
    EXPECT_FALSE(lists().find_by_name(QStringLiteral("Jetable")));

    // Both snapshots are held by value, since the controller they came from is gone after
    // reopen().
    const QVector<PlaylistInfo> before = lists().playlists();
    const QVector<PlaylistEntry> stored = lists().stored_entries(id);
    EXPECT_EQ(stored.at(0).path, app.file("b.mp3"));
    EXPECT_EQ(stored.at(0).title, "b");
    // Nothing waits for pending writes here, so closing has to bring the edits to disk by itself.
    reopen();
    EXPECT_EQ(lists().playlists(), before);
    EXPECT_EQ(lists().stored_entries(id), stored);
    EXPECT_EQ(lists().playable_ids(queue), long_queue);
    EXPECT_FALSE(lists().playlist(gone));
    // The next playlist does not take a used id.
    EXPECT_GT(lists().create_playlist(QStringLiteral("Neuve")), gone);
}

TEST_F(PlaylistsTest, AMissingEntryKeepsItsPlaceAndAScanFillsItIn)
{
    const QString music = app.file(QStringLiteral("music"));
    QDir().mkpath(music);
    const QString later = QDir::toNativeSeparators(music + QStringLiteral("/later.wav"));
    const qint64 a = add_track("a");
    library->reload_catalogue();
    const qint64 id = lists().create_playlist(QStringLiteral("Import"), {a});
    // An entry no catalogue track has yet, as an import keeps it.
    lists().add_entries(id, {{0, later, QStringLiteral("Later"), QStringLiteral("Nobody"), 1.0}}, 0);
    // Without a position the track is appended, so the missing entry stays first and a follows
    // twice.
    lists().add_tracks(id, {a});
    EXPECT_EQ(lists().entries(id), (QVector<Entry>{{0, true}, {a, false}, {a, false}}));
    // A missing entry has nothing to play and is left out, so positions in this list do not match
    // those in entries().
    EXPECT_EQ(lists().playable_ids(id), (QVector<qint64>{a, a}));

    write_tone(later, 440, 0.2, 0.3);
    library->scan_folder(music);
    // Polls the index the entry was inserted at: the scan must fill it in where it stands, not add
    // another one.
    ASSERT_TRUE(wait_until([&] { return !lists().entries(id).at(0).missing; }));
    const qint64 found = lists().entries(id).at(0).track_id;
    EXPECT_GT(found, 0);
    EXPECT_EQ(lists().playable_ids(id), (QVector<qint64>{found, a, a}));
    reopen();
    // Asked of a new controller, so the match may not live only in the memory of the one that ran
    // the scan.
    EXPECT_EQ(lists().entries(id).at(0), (Entry{found, false}));
}

TEST_F(PlaylistsTest, SmartPlaylistsFollowScansPlaysAndFavourites)
{
    // A new catalogue comes with the two ready-made ones.
    ASSERT_TRUE(lists().find_by_name(PlaylistController::MOST_PLAYED_NAME));
    ASSERT_TRUE(lists().find_by_name(PlaylistController::RECENTLY_PLAYED_NAME));
    // The optionals can be dereferenced because the ASSERTs above end the test when a name is not
    // found.
    const qint64 most = *lists().find_by_name(PlaylistController::MOST_PLAYED_NAME);
    const qint64 recent = *lists().find_by_name(PlaylistController::RECENTLY_PLAYED_NAME);

    SmartRule rule;
    rule.conditions = {{SmartField::Title, SmartOp::Contains, "tone", {}}};
    const qint64 tones = lists().create_smart_playlist(QStringLiteral("Tons"), rule);
    SmartRule hearts;
    hearts.conditions = {{SmartField::Favorite, SmartOp::Is, "1", {}}};
    const qint64 favourites = lists().create_smart_playlist(QStringLiteral("Cœurs"), hearts);
    EXPECT_TRUE(lists().entries(tones).isEmpty());

    const QString music = app.file(QStringLiteral("music"));
    QDir().mkpath(music);
    write_tone(music + QStringLiteral("/tone one.wav"), 440, 0.2, 0.3);
    write_tone(music + QStringLiteral("/tone two.wav"), 660, 0.2, 0.3);
    library->scan_folder(music);
    ASSERT_TRUE(wait_until([&] { return lists().entries(tones).size() == 2; }));
    const qint64 first = lists().entries(tones).at(0).track_id;

    library->count_play(first);
    // Two tracks are in the catalogue and one was played, so the exact comparison also checks that
    // the unplayed one stays out.
    ASSERT_TRUE(wait_until([&] { return ids_of(lists().entries(most)) == std::vector<qint64>{first}; }));
    EXPECT_EQ(ids_of(lists().entries(recent)), std::vector<qint64>{first});
    library->toggle_favorite_by_id(first);
    ASSERT_TRUE(wait_until([&] { return ids_of(lists().entries(favourites)) == std::vector<qint64>{first}; }));

    // Deleted, they are not made again at the next start.
    lists().delete_playlist(most);
    lists().delete_playlist(recent);
    reopen();
    EXPECT_FALSE(lists().find_by_name(PlaylistController::MOST_PLAYED_NAME));
    EXPECT_FALSE(lists().find_by_name(PlaylistController::RECENTLY_PLAYED_NAME));
    // No scan or play prompts this evaluation: the stored rule alone has to bring both tracks
    // back.
    EXPECT_EQ(lists().entries(tones).size(), 2);
    EXPECT_EQ(lists().smart_rule(tones), rule);
}

TEST_F(PlaylistsTest, ADamagedStoredRuleIsReportedAndListsNothing)
{
    const qint64 id = lists().create_smart_playlist(QStringLiteral("Abîmée"), SmartRule{});
    // The new playlist may still be waiting to be written when the call returns. Without this wait
    // the UPDATE could find no row, or be overwritten afterwards.
    ASSERT_TRUE(wait_until([&] { return library->pending_writes() == 0; }));
    // The JSON stops inside its array, so it cannot be parsed.
    library->database().execute(QStringLiteral("UPDATE playlists SET rule = '{\"rules\": [' WHERE id = ?"), {id});
    library->database().commit();
    // Read again by a start: the damage is said, nothing crashes.
    library->close();
    library.reset();
    // Capture starts once the old controller is gone, so the text holds what the new start says
    // and nothing from the closing.
    testing::internal::CaptureStderr();
    open();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Abîmée"), std::string::npos) << said;
    EXPECT_FALSE(lists().rule_error(id).isEmpty());
    EXPECT_TRUE(lists().entries(id).isEmpty());
    EXPECT_FALSE(lists().smart_rule(id));
}

TEST_F(PlaylistsTest, ARandomOrderKeepsItsDrawUntilTheRuleChanges)
{
    for (int i = 0; i < 40; ++i)
        add_track(QStringLiteral("t%1").arg(i));
    library->reload_catalogue();
    quint32 seed = 7;
    // Each draw gets another number, 7 then 8 and so on, so an unwanted second draw would show as
    // a different list.
    lists().set_random_source([&seed](quint32) { return seed++; });
    SmartRule rule;
    rule.limit = SmartRule::Limit::Tracks;
    rule.limit_count = 10;
    rule.order = SmartOrder::Random;
    const qint64 id = lists().create_smart_playlist(QStringLiteral("Hasard"), rule);
    const QVector<Entry> drawn = lists().entries(id);
    ASSERT_EQ(drawn.size(), 10);
    // Evaluated again after a play and a favourite: the same draw.
    library->count_play(drawn.at(3).track_id);
    library->toggle_favorite_by_id(drawn.at(5).track_id);
    // Forces an evaluation, so that an unchanged list proves the draw was kept and not just that
    // nothing was evaluated.
    lists().refresh_smart();
    EXPECT_EQ(lists().entries(id), drawn);
    // A new rule, a new draw.
    rule.limit_count = 11;
    lists().set_smart_rule(id, rule);
    EXPECT_EQ(lists().entries(id).size(), 11);
    // The eleventh entry is cut off first, as otherwise the sizes alone would make the lists
    // differ.
    EXPECT_NE(lists().entries(id).mid(0, 10), drawn);
}
