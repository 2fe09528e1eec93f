// What the catalogue file goes through beside the happy path: a read that
// breaks half way, another program holding its lock, a full disk, the user's
// own writes in the middle of a scan, and threads the system refuses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <chrono>
#include <sqlite3.h>
#include <system_error>
#include <thread>

#include "audio_fixtures.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/files/scan_reader.h"
#include "library/store/track_store.h"
#include "support/helpers.h"
#include "ui/main_window.h"

using fixtures::copy_audio;
using fixtures::write_tags;

namespace {
std::string s(const QString& q) { return q.toStdString(); }

std::vector<qint64> as_vector(const QVector<qint64>& ids) { return {ids.begin(), ids.end()}; }

// Tracks committed straight into the file, as an earlier run left them.
void insert_rows(const QString& db_file, int n, const QString& prefix = QStringLiteral("/gone/"))
{
    Database db;
    db.open(db_file);
    create_tracks_table(db);
    for (int i = 0; i < n; ++i)
        db.execute("INSERT INTO music_tracks (path, title, artist, album, duration) VALUES (?, ?, ?, ?, ?)",
                   {prefix + QString::number(i) + ".mp3", QStringLiteral("Titre %1").arg(i), "Groupe", "Album", 100 + i});
    db.commit();
}

// A few real audio files with distinct tags, so that each is stored.
void make_songs(const QString& root, int n)
{
    for (int i = 0; i < n; ++i) {
        const QString path = copy_audio(".mp3", QStringLiteral("%1/Album/%2 - song.mp3").arg(root).arg(i + 1, 2, 10, QLatin1Char('0')));
        write_tags(path, {{"TITLE", QStringLiteral("Chanson %1").arg(i).toStdString()}, {"ARTIST", "Groupe"}, {"ALBUM", "Album"}});
    }
}

// Makes every statement of `db` fail once SQLite has run `steps` more virtual
// machine steps: a read cut off half way, as an I/O error or a damaged page does.
void fail_after(Database& db, int steps)
{
    static int left;
    left = steps;
    sqlite3_progress_handler(
        db.handle(), 1, [](void*) { return --left < 0 ? 1 : 0; }, nullptr);
}

void stop_failing(Database& db) { sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr); }

TEST(CatalogueReload, AFailedReloadKeepsTheCatalogueInUse)
{
    TempAppDir dir;
    insert_rows(dir.paths().db_file, 300);
    LibraryController library(dir.context().library);
    const QVector<qint64> before = library.search_ids(QString(), QStringLiteral("all"));
    ASSERT_EQ(before.size(), 300);
    QString reported;
    QObject::connect(&library, &LibraryController::catalogue_reload_failed, [&](const QString& r) { reported = r; });

    // Rows were added behind its back; the reload breaks in the middle of the read.
    library.database().execute("INSERT INTO music_tracks (path, title) VALUES ('/x.mp3', 'Nouveau')");
    library.database().commit();
    fail_after(library.database(), 2000);
    EXPECT_FALSE(library.reload_catalogue());
    stop_failing(library.database());
    EXPECT_FALSE(reported.isEmpty());

    // The old catalogue answers whole, in every order and search.
    EXPECT_EQ(as_vector(library.search_ids(QString(), QStringLiteral("all"))), as_vector(before));
    EXPECT_EQ(library.search_ids(QStringLiteral("Titre_1"), QStringLiteral("albums")).size(), 111);
    EXPECT_EQ(library.search_ids(QString(), QStringLiteral("recent")).size(), 300);
    EXPECT_TRUE(library.reload_catalogue());
    EXPECT_EQ(library.search_ids(QString(), QStringLiteral("all")).size(), 301);
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A catalogue of an earlier version, with the tracks table only: the side
// tables that an open creates are exactly the write a damaged file must not get.
struct Damage {
    const char* name;
    QByteArray (*apply)(QByteArray);
};

const Damage DAMAGES[] = {
    {"middle pages overwritten",
     [](QByteArray b) {
         for (qsizetype at = b.size() / 3; at < 2 * b.size() / 3; ++at)
             b[at] = char(0xA5 ^ (at & 0xff));
         return b;
     }},
    {"header overwritten", [](QByteArray b) { return b.replace(0, 16, "not a catalogue!"); }},
    {"truncated to half its size", [](QByteArray b) { return b.left(b.size() / 2); }},
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class DamagedCatalogue : public testing::TestWithParam<Damage> {};

TEST_P(DamagedCatalogue, IsRefusedAndLeftByteForByteAsItWas)
{
    TempAppDir dir;
    insert_rows(dir.paths().db_file, 3000);
    put_bytes(dir.paths().db_file, GetParam().apply(file_bytes(dir.paths().db_file)));
    const QByteArray before = file_bytes(dir.paths().db_file);

    try {
        LibraryController library(dir.context().library);
        ADD_FAILURE() << "a damaged catalogue was opened";
    } catch (const DbError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("base de données illisible ou endommagée")))
            << e.what();
    }
    EXPECT_EQ(file_bytes(dir.paths().db_file), before);
    EXPECT_FALSE(QFile::exists(dir.paths().db_file + QStringLiteral("-journal")));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCatalogue, testing::ValuesIn(DAMAGES),
                         [](const testing::TestParamInfo<Damage>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

// A copy killed in the middle of a write leaves a hot journal: proving the
// file must not refuse it, and the open rolls the cut write back.
TEST(DamagedCatalogue, AFileLeftWithAHotJournalOpensWithItsWriteRolledBack)
{
    TempAppDir dir;
    QTemporaryDir elsewhere;
    const QString live = elsewhere.filePath(QStringLiteral("live.sqlite3"));
    insert_rows(live, 3);
    {
        Database writer;
        writer.open(live);
        writer.execute("PRAGMA cache_size = 1");
        // Big enough to spill to the file before any commit.
        for (int i = 0; i < 400; ++i)
            writer.execute("INSERT INTO music_tracks (path, title) VALUES (?, ?)",
                           {QStringLiteral("/cut/%1.mp3").arg(i), QString(2000, QLatin1Char('x'))});
        ASSERT_TRUE(QFile::exists(live + QStringLiteral("-journal")));
        // What the disk held when the copy was killed.
        put_bytes(dir.paths().db_file, file_bytes(live));
        put_bytes(dir.paths().db_file + QStringLiteral("-journal"), file_bytes(live + QStringLiteral("-journal")));
    }
    LibraryController library(dir.context().library);
    EXPECT_EQ(library.search_ids(QString(), QStringLiteral("all")).size(), 3);
}

// Another program (a second copy, the sqlite3 shell, a backup) holds the
// file's write lock on a connection of its own.
class LockedFile : public testing::Test {
protected:
    void SetUp() override
    {
        insert_rows(dir.paths().db_file, 3);
        other.open(dir.paths().db_file);
    }
    void run(const char* sql) { ASSERT_EQ(sqlite3_exec(other.handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    void hold_write_lock() { run("BEGIN IMMEDIATE"); }
    void hold_read_lock() { run("BEGIN; SELECT count(*) FROM music_tracks"); }
    void release() { run("COMMIT"); }

    TempAppDir dir;
    Database other;
};

TEST_F(LockedFile, AWriteWaitsForALockReleasedInTimeAndFailsCleanlyOtherwise)
{
    Database db;
    db.open(dir.paths().db_file, 1500);
    hold_write_lock();
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release();
    });
    EXPECT_NO_THROW(toggle_favorite(db, 1));  // waited for the lock
    releaser.join();
    EXPECT_FALSE(db.in_transaction());

    Database hasty;
    hasty.open(dir.paths().db_file, 100);
    hold_write_lock();
    EXPECT_THROW(toggle_favorite(hasty, 2), DbError);
    // The failed write left no transaction behind for a later commit to take.
    EXPECT_FALSE(hasty.in_transaction());
    release();
    EXPECT_NO_THROW(count_play(hasty, 3));
    const auto rows = other.query("SELECT favorite, play_count FROM music_tracks ORDER BY id");
    EXPECT_EQ(rows[0].integer("favorite"), 1);
    EXPECT_EQ(rows[1].integer("favorite"), 0);
    EXPECT_EQ(rows[2].integer("play_count"), 1);
}

TEST_F(LockedFile, AScanWhoseCommitIsRefusedKeepsNothingAndSaysSo)
{
    make_songs(dir.file("music"), 4);
    dir.context().library.busy_timeout_ms = 200;
    LibraryController library(dir.context().library);
    QString failure;
    bool finished = false;
    QObject::connect(&library, &LibraryController::scan_failed, [&](const QString& r) { failure = r; });
    QObject::connect(&library, &LibraryController::scan_finished, [&] { finished = true; });
    // A reader that keeps its read lock: the scan can write but not commit.
    bool held = false;
    QObject::connect(&library, &LibraryController::scan_progress, [&](qsizetype i, qsizetype) {
        if (i == 1 && !held)
            hold_read_lock(), held = true;
    });
    library.scan_folder(dir.file("music"));
    release();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(failure.contains(QStringLiteral("locked"))) << s(failure);
    EXPECT_FALSE(library.database().in_transaction());
    EXPECT_EQ(row_count(dir.paths().db_file), 3);
    // The next scan, with the file free again, stores everything.
    library.scan_folder(dir.file("music"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(row_count(dir.paths().db_file), 7);
}

class WindowScanFaults : public testing::Test {
protected:
    void SetUp() override
    {
        insert_rows(dir.paths().db_file, 3);
        window = make_main_window(dir.context());
        auto d = std::make_unique<RecordingDialogs>();
        dialogs = *d;
        window->set_dialogs(std::move(d));
    }
    TrackRow row(qint64 id)
    {
        Database db;
        db.open(dir.paths().db_file);
        return TrackRow::from_row(db.query("SELECT * FROM music_tracks WHERE id=?", {id}).first());
    }

    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;
    RecordingDialogs dialogs;
};

TEST_F(WindowScanFaults, AFullDiskRollsTheScanBackWithABoxAndAStatusLine)
{
    make_songs(dir.file("music"), 30);
    // A file that may not grow: the disk is full for this connection.
    Database& db = window->library().database();
    ASSERT_EQ(sqlite3_exec(db.handle(), "PRAGMA max_page_count=3", nullptr, nullptr, nullptr), SQLITE_OK);
    dialogs.folders->push_back(dir.file("music"));
    window->scan_folder();

    ASSERT_EQ(dialogs.shown->size(), 2u);
    EXPECT_EQ(s(dialogs.shown->back().kind), "warning");
    EXPECT_EQ(s(dialogs.shown->back().title), "Scan musique");
    EXPECT_TRUE(dialogs.shown->back().text.contains(QStringLiteral("full"))) << s(dialogs.shown->back().text);
    EXPECT_TRUE(window->status->text().startsWith(QStringLiteral("Échec du scan : "))) << s(window->status->text());
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(row_count(dir.paths().db_file), 3);
    EXPECT_EQ(window->library().search_ids(QString(), QStringLiteral("all")).size(), 3);
}

// A favourite and plays made while a scan runs, from its event pump: by the
// user, by the end of a track, by the desktop's controls or by voice, they
// all come through the library's two small writes.
TEST_F(WindowScanFaults, WritesDuringAScanWaitForItsCommit)
{
    make_songs(dir.file("music"), 6);
    LibraryController& library = window->library();
    qsizetype committed_mid_scan = -1;
    QObject::connect(&library, &LibraryController::scan_progress, [&](qsizetype i, qsizetype) {
        if (i != 3)
            return;
        library.toggle_favorite_by_id(1);
        library.count_play(2);
        library.count_play(2);
        library.toggle_favorite_by_id(3);
        library.toggle_favorite_by_id(3);  // and back
        // Shown at once, written later.
        EXPECT_EQ(library.read_track(1)->favorite, 1);
        EXPECT_EQ(library.read_track(2)->play_count, 2);
        EXPECT_EQ(library.read_track(3)->favorite, 0);
        committed_mid_scan = row_count(dir.paths().db_file);
    });
    dialogs.folders->push_back(dir.file("music"));
    window->scan_folder();

    EXPECT_EQ(committed_mid_scan, 3);  // the scan's rows were not committed early
    EXPECT_EQ(row_count(dir.paths().db_file), 9);
    EXPECT_EQ(row(1).favorite, 1);
    EXPECT_EQ(row(2).play_count, 2);
    EXPECT_FALSE(row(2).last_played.isEmpty());
    EXPECT_EQ(row(3).favorite, 0);
    EXPECT_EQ(library.pending_writes(), 0);
    EXPECT_EQ(as_vector(library.search_ids(QString(), QStringLiteral("favorites"))), std::vector<qint64>{1});
}

TEST_F(WindowScanFaults, ClosingDuringAScanDropsItButKeepsTheUsersWrites)
{
    make_songs(dir.file("music"), 6);
    LibraryController& library = window->library();
    window->show();
    QObject::connect(&library, &LibraryController::scan_progress, [&](qsizetype i, qsizetype) {
        if (i == 4) {
            library.toggle_favorite_by_id(2);
            library.count_play(1);
            window->close();
        }
    });
    dialogs.folders->push_back(dir.file("music"));
    window->scan_folder();

    EXPECT_EQ(row_count(dir.paths().db_file), 3);
    EXPECT_EQ(row(2).favorite, 1);
    EXPECT_EQ(row(1).play_count, 1);
    ASSERT_EQ(dialogs.shown->size(), 1u);  // the chooser only: no result box
}

TEST(ScanThreads, WorkerThreadsTheSystemRefusesLeaveTheScanWhole)
{
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        TempAppDir dir;
        make_songs(dir.file("music"), 8);
        LibraryController library(dir.context().library);
        int added = -1;
        QObject::connect(&library, &LibraryController::scan_finished, [&](int a, int) { added = a; });
        ScanOptions options;
        options.workers = 4;
        int started = 0;
        options.start_thread = [&](std::function<void()> work) {
            if (started == allowed)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::thread(std::move(work));
        };
        library.scan_folder(dir.file("music"), options);
        EXPECT_EQ(added, 8);
        EXPECT_EQ(row_count(dir.paths().db_file), 8);
    }
}

}  // namespace
