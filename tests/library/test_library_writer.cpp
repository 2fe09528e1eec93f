// The user's writes against the library's own: favourites, plays and
// searches made while a scan or a background pass stores its rows and
// commits them, on the real SQLite file with real passes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sqlite3.h>

#include "engine/fake_vlc_control.h"
#include "library/library_controller.h"
#include "playback/playback_controller.h"
#include "ui/main_window.h"
#include "library/store/path_text.h"
#include "library/audio_fixtures.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/store/track_store.h"
#include "support/helpers.h"

namespace {
using namespace fixtures;

QString track(const QString& folder, const QString& name, const std::map<std::string, std::string>& tags)
{
    const QString path = copy_audio(QStringLiteral(".mp3"), folder + QLatin1Char('/') + name + QStringLiteral(".mp3"));
    write_tags(path, tags);
    return path;
}

std::map<std::string, std::string> tags_of(const QString& title, const QString& artist, const QString& album)
{
    return {{"TITLE", title.toStdString()}, {"ARTIST", artist.toStdString()}, {"ALBUM", album.toStdString()}};
}

constexpr int WAIT_MS = 60000;

bool wait_until(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > WAIT_MS)
            return false;
        QTest::qWait(5);
    }
    return true;
}

class UserWrites : public testing::Test {
protected:
    QString music(const QString& rel = QString()) const
    {
        return QDir::cleanPath(dir_.filePath(QStringLiteral("music/") + rel));
    }
    QStringList album(const QString& rel, int count)
    {
        QStringList paths;
        for (int n = 1; n <= count; ++n)
            paths << track(music(rel), QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')),
                           tags_of(QStringLiteral("%1 %2").arg(QFileInfo(rel).fileName()).arg(n), "Groupe", rel));
        return paths;
    }
    // What the file holds, read on a connection of its own.
    struct Stored {
        QHash<qint64, qint64> favorite;
        QHash<qint64, qint64> plays;
    };
    Stored stored()
    {
        Database db;
        db.open(app_.paths().db_file);
        Stored out;
        for (const DbRow& row : db.query("SELECT id, favorite, play_count FROM music_tracks")) {
            out.favorite.insert(row.integer("id"), row.integer("favorite"));
            out.plays.insert(row.integer("id"), row.integer("play_count"));
        }
        return out;
    }

    // Rows an earlier run left, outside the music folder: the catalogue is
    // large beside what a pass changes, so it takes the changed rows only.
    void seed_rows(int n)
    {
        Database db;
        db.open(app_.paths().db_file);
        create_tracks_table(db);
        for (int i = 0; i < n; ++i)
            db.execute("INSERT INTO music_tracks (path, title, artist, album) VALUES (?, ?, 'Ailleurs', 'Ailleurs')",
                       {QStringLiteral("/ailleurs/%1.mp3").arg(i), QStringLiteral("Ailleurs %1").arg(i)});
        db.commit();
    }

    QTemporaryDir dir_;
    TempAppDir app_;
};

// Clicks while a pass stores its rows, while it commits and while the
// catalogue catches up: every click is kept, on disk and in the grid.
TEST_F(UserWrites, ClicksDuringAPassAndItsCommitAreAllKept)
{
    seed_rows(300);
    album("A", 4);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    album("New", 60);
    QHash<qint64, qint64> favorites;
    QHash<qint64, qint64> plays;
    auto click = [&](qint64 id) {
        if (library.toggle_favorite_by_id(id))
            favorites[id] = favorites.value(id) ? 0 : 1;
        library.count_play(id);
        plays[id] += 1;
        library.search_ids(QStringLiteral("new"), QStringLiteral("all"));
    };
    QObject::connect(&library, &LibraryController::refresh_progress, [&](qsizetype done, qsizetype) {
        click(1 + done % 4);
    });
    // Between the commit and the end of the pass, from the event loop.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (library.refreshing())
            click(1 + QRandomGenerator::global()->bounded(4));
    });
    clicker.start(5);
    QSignalSpy current(&library, &LibraryController::library_current);
    library.refresh_library();
    ASSERT_TRUE(!current.isEmpty() || current.wait(WAIT_MS));
    clicker.stop();
    ASSERT_TRUE(wait_until([&] { return library.pending_writes() == 0; }));

    const Stored file = stored();
    EXPECT_EQ(file.favorite.size(), 364);
    for (qint64 id = 1; id <= 4; ++id) {
        EXPECT_EQ(file.favorite.value(id), favorites.value(id)) << id;
        EXPECT_EQ(file.plays.value(id), plays.value(id)) << id;
    }
    QVector<qint64> favourite_ids;
    for (qint64 id = 1; id <= 4; ++id)
        if (favorites.value(id))
            favourite_ids << id;
    QVector<qint64> shown = library.search_ids(QString(), "favorites");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, favourite_ids);
    qsizetype never = 0;
    for (auto it = file.plays.cbegin(); it != file.plays.cend(); ++it)
        never += it.value() == 0;
    EXPECT_EQ(library.search_ids(QString(), "never").size(), never);
    EXPECT_EQ(library.search_ids(QStringLiteral("new"), "all").size(), 60);
}
// The same through the window, as the user clicks: « ♥ » rebuilds the grid,
// « Lire » starts the track (on the fake engine), measures its loudness and
// counts the play, while a pass stores and commits its rows.
TEST_F(UserWrites, WindowClicksDuringAPassAndItsCommit)
{
    seed_rows(300);
    album("A", 4);
    FakeVlc& fake = FakeVlc::get();
    fake.reset();
    app_.context().playback = {fake.library, QString()};
    app_.context().window.analyse_loudness = true;
    auto window = make_main_window(app_.context());
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    window->show();
    LibraryController& library = window->library();
    library.scan_folder(music());
    window->load_tracks();
    album("New", 60);
    int clicks = 0;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!library.refreshing())
            return;
        const qint64 id = 1 + QRandomGenerator::global()->bounded(4);
        if (clicks++ % 2)
            window->toggle_favorite_by_id(id);
        else
            window->playback().play_track_by_id(id);
    });
    clicker.start(1);
    QSignalSpy current(&library, &LibraryController::library_current);
    library.refresh_library();
    ASSERT_TRUE(!current.isEmpty() || current.wait(WAIT_MS));
    clicker.stop();
    ASSERT_TRUE(wait_until([&] { return library.pending_writes() == 0; }));
    EXPECT_GT(clicks, 2);
    EXPECT_EQ(library.search_ids(QStringLiteral("new"), "all").size(), 60);
}
// A pass dropped after some of its commits (here by a scan of another
// folder): the rows those commits stored are in the catalogue and told to
// the grid at once, not after the next start.
TEST_F(UserWrites, APassDroppedAfterACommitLeavesItsRowsInTheCatalogue)
{
    album("A", 1);
    album("../other/B", 1);
    app_.context().library.transaction_ms = 1;
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    album("New", 300);
    qsizetype committed = 0;
    qsizetype committed_at_drop = -1;
    qsizetype shown_after_drop = -1;
    QVector<LibraryUpdate> updates;
    QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) { updates << u; });
    // After the pass's first commit, from the event loop: a scan drops it.
    QObject::connect(&library, &LibraryController::tracks_changed, [&](const QVector<qint64>& ids) {
        committed += ids.size();
        if (committed_at_drop >= 0)
            return;
        committed_at_drop = committed;
        QTimer::singleShot(0, &library, [&] {
            ASSERT_TRUE(library.refreshing()) << "the pass ended with its first commit";
            library.scan_folder(QDir::cleanPath(music("../other")));
            shown_after_drop = library.search_ids(QStringLiteral("new"), "all").size();
        });
    });
    library.refresh_library();
    ASSERT_TRUE(wait_until([&] { return shown_after_drop >= 0; }));
    EXPECT_GT(committed_at_drop, 0);
    EXPECT_LT(committed_at_drop, 300);
    EXPECT_GE(shown_after_drop, committed_at_drop);
    ASSERT_FALSE(updates.isEmpty());
    EXPECT_GE(updates.first().changed_ids.size(), committed_at_drop);
    EXPECT_EQ(updates.first().added, updates.first().changed_ids.size());
    // The pass done again after the scan stores the rest.
    ASSERT_TRUE(wait_until([&] { return library.search_ids(QStringLiteral("new"), "all").size() == 300; }));
    EXPECT_EQ(row_count(app_.paths().db_file), 302);
}

// Another program holds the file's write lock (a second sqlite3 shell with
// BEGIN IMMEDIATE): a favourite and a play are shown at once, kept, said once
// on the status line, and written when the lock goes; a pass that failed on
// the lock meanwhile runs again at once.
TEST_F(UserWrites, WritesThatMeetAnotherProgramsLockAreKeptAndRetried)
{
    album("A", 2);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    Database other;
    other.open(app_.paths().db_file);
    ASSERT_EQ(sqlite3_exec(other.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QStringList said;
    QObject::connect(&library, &LibraryController::write_failed, [&](const QString& text) { said << text; });

    EXPECT_TRUE(library.toggle_favorite_by_id(1));
    library.count_play(2);
    EXPECT_EQ(library.pending_writes(), 2);
    EXPECT_EQ(library.read_track(1)->favorite, 1);
    EXPECT_EQ(library.read_track(2)->play_count, 1);
    EXPECT_EQ(library.search_ids(QString(), "favorites"), QVector<qint64>{1});
    ASSERT_TRUE(wait_until([&] { return said.size() >= 2; }));
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[0].toStdString(), "Favori non enregistré : exécution : database is locked");
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Écoute non comptée : "))) << said[1].toStdString();
    // Tried again, told no more.
    QTest::qWait(3 * LibraryWriter::RETRY_MS);
    EXPECT_EQ(said.size(), 2);

    // A pass meets the lock too, and waits for its timer (minutes away here).
    album("New", 2);
    KeepCurrentOptions options;
    options.retry_ms = 3600000;
    library.start_keeping_current(options);
    QSignalSpy failed(&library, &LibraryController::refresh_failed);
    library.refresh_library();
    ASSERT_TRUE(!failed.isEmpty() || failed.wait(WAIT_MS));

    ASSERT_EQ(sqlite3_exec(other.handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(wait_until([&] { return library.pending_writes() == 0; }));
    const Stored file = stored();
    EXPECT_EQ(file.favorite.value(1), 1);
    EXPECT_EQ(file.plays.value(2), 1);
    ASSERT_TRUE(wait_until([&] { return library.search_ids(QString(), "all").size() == 4; }));
    EXPECT_EQ(row_count(app_.paths().db_file), 4);
}

// The same through the window: « Lire » starts the track and the panel and
// queue follow at once; the status line says what is not written yet.
TEST_F(UserWrites, TheWindowPlaysAndSaysSoWhileAnotherProgramHoldsTheLock)
{
    album("A", 2);
    FakeVlc& fake = FakeVlc::get();
    fake.reset();
    app_.context().playback = {fake.library, QString()};
    auto window = make_main_window(app_.context());
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    LibraryController& library = window->library();
    library.scan_folder(music());
    window->load_tracks();
    Database other;
    other.open(app_.paths().db_file);
    ASSERT_EQ(sqlite3_exec(other.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    QSignalSpy now_playing(&window->playback(), &PlaybackController::now_playing_changed);
    window->playback().play_track_by_id(2);
    ASSERT_EQ(now_playing.size(), 1);
    EXPECT_EQ(now_playing.first().first().toLongLong(), 2);
    EXPECT_EQ(window->playback().loaded_track_id(), std::optional<qint64>(2));
    // A play counts once half of it was heard.
    fake.listen(1, 0, 15000, 30000, [&] { window->playback().poll_audio_progress(); });
    EXPECT_TRUE(wait_until([&] { return window->status->text().startsWith(QStringLiteral("Écoute non comptée : ")); }))
        << window->status->text().toStdString();
    window->toggle_favorite_by_id(1);
    EXPECT_TRUE(wait_until([&] { return window->status->text().startsWith(QStringLiteral("Favori non enregistré")); }));
    EXPECT_EQ(window->status->text().toStdString(), "Favori non enregistré : exécution : database is locked");
    EXPECT_EQ(library.search_ids(QString(), "favorites"), QVector<qint64>{1});

    ASSERT_EQ(sqlite3_exec(other.handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(wait_until([&] { return library.pending_writes() == 0; }));
    const Stored file = stored();
    EXPECT_EQ(file.favorite.value(1), 1);
    EXPECT_EQ(file.plays.value(2), 1);
}

// Scans and passes run while favourites, plays and searches come at random
// moments (seeded, so a failure can be replayed): whatever the interleaving,
// every write is on disk once all is done, and the catalogue agrees with the
// file.
TEST_F(UserWrites, StressScansAndPassesWithWritesAtRandomMoments)
{
    const quint32 seed = qEnvironmentVariableIsSet("VELORA_STRESS_SEED")
                             ? quint32(qEnvironmentVariableIntValue("VELORA_STRESS_SEED"))
                             : 20270103u;
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    seed_rows(200);
    album("A", 3);
    app_.context().library.transaction_ms = 5;
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    const qint64 tracks = 203;
    QHash<qint64, qint64> favorites;
    QHash<qint64, qint64> plays;
    int actions = 0;
    auto act = [&] {
        const qint64 id = 1 + random.bounded(int(tracks));
        switch (random.bounded(4)) {
        case 0:
            if (library.toggle_favorite_by_id(id))
                favorites[id] = favorites.value(id) ? 0 : 1;
            break;
        case 1:
            library.count_play(id);
            plays[id] += 1;
            break;
        case 2:
            library.search_ids(QStringLiteral("ailleurs %1").arg(random.bounded(20)), "albums");
            break;
        default:
            library.search_ids(QString(), "favorites");
            break;
        }
        ++actions;
    };
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (int n = random.bounded(3); n >= 0; --n)
            act();
    });
    clicker.start(1);
    // Clicks from inside the scans' and passes' own signals too.
    QObject::connect(&library, &LibraryController::scan_progress, [&] {
        if (random.bounded(3) == 0)
            act();
    });
    QObject::connect(&library, &LibraryController::refresh_progress, [&] {
        if (random.bounded(3) == 0)
            act();
    });
    QObject::connect(&library, &LibraryController::tracks_changed, [&] { act(); });
    int added = 0;
    for (int round = 0; round < 6; ++round) {
        const int count = 5 + random.bounded(20);
        album(QStringLiteral("R%1").arg(round), count);
        added += count;
        if (random.bounded(2)) {
            library.refresh_library();
            // A scan may drop the pass at any moment of it.
            if (random.bounded(2)) {
                QTest::qWait(random.bounded(40));
                ScanOptions full;
                full.full = random.bounded(2) == 1;
                library.scan_folder(music(), full);
            }
        } else {
            library.scan_folder(music());
        }
        ASSERT_TRUE(wait_until([&] { return !library.refreshing() && !library.scanning(); }));
    }
    clicker.stop();
    ASSERT_TRUE(wait_until([&] { return library.pending_writes() == 0 && !library.writes_held(); }));
    EXPECT_GT(actions, 20);

    const Stored file = stored();
    EXPECT_EQ(file.favorite.size(), tracks + added);
    QVector<qint64> expected_favorites;
    for (qint64 id = 1; id <= tracks; ++id) {
        EXPECT_EQ(file.favorite.value(id), favorites.value(id)) << id;
        EXPECT_EQ(file.plays.value(id), plays.value(id)) << id;
        if (favorites.value(id))
            expected_favorites << id;
    }
    QVector<qint64> shown = library.search_ids(QString(), "favorites");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected_favorites);
    EXPECT_EQ(library.search_ids(QString(), "all").size(), tracks + added);
    qsizetype never = 0;
    for (auto it = file.plays.cbegin(); it != file.plays.cend(); ++it)
        never += it.value() == 0;
    EXPECT_EQ(library.search_ids(QString(), "never").size(), never);
    // What the scans kept aside in their journal went with the writes.
    Database journal;
    journal.open(app_.paths().db_file + ".writes");
    EXPECT_EQ(journal.query("SELECT count(*) AS n FROM held_writes").first().integer("n"), 0);
}
}  // namespace

int main(int argc, char** argv)
{
    test_app();
    init_cover_pipeline(argv[0], {});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
