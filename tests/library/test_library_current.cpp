// The library kept current: passes that read only what changed leave what a
// full rescan leaves; tracks whose file went away are marked and kept, and
// found again; a folder missing as a whole is left alone; folders are
// forgotten on request; the watcher and, past the watch limit, periodic
// passes bring changes in by themselves, without holding the window.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/files/file_walk.h"
#include "library/current/library_files.h"
#include "library/store/path_text.h"
#include "scan_fixtures.h"
#include "ui/card_grid_view.h"
#include "ui/main_window.h"
#include "ui/track_card.h"

namespace {
using namespace fixtures;

// Generous: the CI machine is shared.
constexpr int WAIT_MS = 30000;

std::string s(const QString& q) { return q.toStdString(); }

// Runs the event loop until `done` holds, for WAIT_MS at most.
bool wait_until(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > WAIT_MS)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Waits for one pass over every remembered folder to end.
bool refresh_and_wait(LibraryController& library)
{
    QSignalSpy current(&library, &LibraryController::library_current);
    library.refresh_library();
    return !current.isEmpty() || current.wait(WAIT_MS);
}

void use_covers_of(const TempAppDir& app) { set_cover_settings({app.paths().covers_dir, app.paths().invalid_covers_file}); }

// What a pass keeps beside the rows: the missing marks, the numbers and the
// album facts, by path so that two data folders compare.
QStringList side_rows(const TempAppDir& app)
{
    Database db;
    db.open(app.paths().db_file);
    QStringList out;
    for (const DbRow& row : db.query("SELECT m.path FROM track_missing x JOIN music_tracks m ON m.id = x.track_id"))
        out << QStringLiteral("missing %1").arg(row.text("path"));
    for (const DbRow& row : db.query("SELECT m.path, n.disc, n.track FROM track_numbers n JOIN music_tracks m ON m.id = n.track_id"))
        out << QStringLiteral("numbers %1 %2/%3").arg(row.text("path"), row.text("disc"), row.text("track"));
    for (const DbRow& row : db.query("SELECT m.path, a.album_artist, a.compilation, a.disc_count FROM track_albums a "
                                     "JOIN music_tracks m ON m.id = a.track_id"))
        out << QStringLiteral("album %1 [%2] %3 %4")
                   .arg(row.text("path"), row.text("album_artist"), row.text("compilation"), row.text("disc_count"));
    out.sort();
    return out;
}

// A scripted day in the life of a library: files added, a tag changed, a file
// deleted, one renamed, one moved to another folder, a folder image replaced,
// and the twin of a skipped duplicate deleted (the duplicate takes its row).
void change_library(const QString& root)
{
    auto delta = tags_of("Delta 1", "Nouveau", "Delta");
    delta["ALBUMARTIST"] = "Nouveaux Groupes";
    track(root + "/Delta", "01 - new", delta);
    delta["TITLE"] = "Delta 2";
    delta["DISCNUMBER"] = "1/2";
    track(root + "/Delta", "02 - new", delta);
    write_file(root + "/Delta/folder.jpg", gradient_jpeg(11, 300, 300));
    track(root + "/Alpha", "04 - track", tags_of("Alpha 4", "Velvet Tide", "Alpha"));
    write_tags(root + "/Beta/02.mp3", {{"TITLE", "Beta deux"}, {"ARTIST", "Kino"}, {"ALBUM", "Beta"}, {"TRACKNUMBER", "2/4"},
                                       {"ALBUMARTIST", "Kino & Co"}, {"COMPILATION", "1"}});
    ASSERT_TRUE(QFile::remove(root + "/Gamma/04.mp3"));
    ASSERT_TRUE(QFile::rename(root + "/Alpha/03 - track.mp3", root + "/Alpha/03 - renamed.mp3"));
    ASSERT_TRUE(QFile::rename(root + "/Formats/flac.flac", root + "/Single/flac.flac"));
    ASSERT_TRUE(QFile::remove(root + "/Gamma/folder.jpg"));
    write_file(root + "/Gamma/folder.jpg", gradient_jpeg(12, 900, 900));
    ASSERT_TRUE(QFile::remove(root + "/Dupes/a/song.mp3"));
}

// Covers cleaned an hour ago, so a replaced folder image is newer than its
// cleaned copy whatever the clock's resolution.
void age_covers(const TempAppDir& app)
{
    const QDir covers(app.paths().covers_dir);
    for (const QString& name : covers.entryList(QDir::Files)) {
        QFile file(covers.filePath(name));
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
}

class LibraryCurrent : public testing::Test {
protected:
    void TearDown() override
    {
        // A name that is not UTF-8 cannot be removed through its decoded text.
        ::unlink((QFile::encodeName(music()) + "/Alpha/d\xe9j\xe0.mp3").constData());
    }
    QString music(const QString& rel = QString()) const
    {
        return QDir::cleanPath(dir_.filePath(QStringLiteral("music/") + rel));
    }
    // A folder of `count` tracks with distinct titles.
    QStringList album(const QString& rel, int count)
    {
        QStringList paths;
        for (int n = 1; n <= count; ++n)
            paths << track(music(rel), QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')),
                           tags_of(QStringLiteral("%1 %2").arg(QFileInfo(rel).fileName()).arg(n), "Groupe", rel));
        return paths;
    }
    qint64 id_of(LibraryController& library, const QString& path)
    {
        const auto rows = library.database().query("SELECT id FROM music_tracks WHERE path = ?", {path_text(path)});
        return rows.isEmpty() ? 0 : rows.first().integer("id");
    }

    QTemporaryDir dir_;
    TempAppDir app_;
};

TEST_F(LibraryCurrent, IncrementalPassesLeaveWhatAFullRescanLeaves)
{
    make_hostile_library(music());
    // Three data folders over the same music: read again in full, scanned
    // again incrementally, and brought up to date by a background pass.
    TempAppDir full, scanned, background;
    struct Run {
        TempAppDir* app;
        std::unique_ptr<LibraryController> library;
        int added = -1;
        int updated = -1;
        QVector<qsizetype> progress = {};
    } runs[] = {{&full, {}}, {&scanned, {}}, {&background, {}}};
    for (Run& run : runs) {
        use_covers_of(*run.app);
        run.library = std::make_unique<LibraryController>(run.app->context().library);
        QObject::connect(run.library.get(), &LibraryController::scan_finished, [&run](int a, int u) {
            run.added = a;
            run.updated = u;
        });
        QObject::connect(run.library.get(), &LibraryController::scan_progress,
                         [&run](qsizetype i, qsizetype, const QString&) { run.progress << i; });
        run.library->scan_folder(music());
        age_covers(*run.app);
    }
    ASSERT_GT(runs[0].added, 25);
    change_library(music());

    ScanOptions read_all;
    read_all.full = true;
    use_covers_of(full);
    runs[0].progress.clear();
    runs[0].library->scan_folder(music(), read_all);
    use_covers_of(scanned);
    runs[1].progress.clear();
    runs[1].library->scan_folder(music());
    use_covers_of(background);
    QVector<LibraryUpdate> updates;
    QObject::connect(runs[2].library.get(), &LibraryController::library_updated,
                     [&](const LibraryUpdate& u) { updates << u; });
    ASSERT_TRUE(refresh_and_wait(*runs[2].library));

    // The same counts in "Scan terminé", from far fewer files read.
    EXPECT_EQ(runs[1].added, runs[0].added);
    EXPECT_EQ(runs[1].updated, runs[0].updated);
    EXPECT_EQ(runs[1].added, 3);
    EXPECT_LT(runs[1].progress.size(), runs[0].progress.size() / 3);
    // Three new, and read again: the changed tag, the renamed and the moved
    // files, the duplicate that took its twin's row, Gamma's tracks (their
    // folder image changed).
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].added, 3);
    EXPECT_EQ(updates[0].missing, 1);
    EXPECT_GE(updates[0].updated, 6);

    for (Run& run : runs) {
        use_covers_of(*run.app);
        run.library.reset();
    }
    use_covers_of(full);
    const ScanResult expected = read_scan_result(full);
    const QStringList expected_side = side_rows(full);
    EXPECT_TRUE(expected_side.contains(QStringLiteral("missing %1").arg(path_text(music("Gamma/04.mp3")))));
    EXPECT_TRUE(expected_side.contains(QStringLiteral("album %1 [Kino & Co] 1 ").arg(path_text(music("Beta/02.mp3")))));
    EXPECT_TRUE(expected_side.contains(QStringLiteral("album %1 [Nouveaux Groupes] 0 2").arg(path_text(music("Delta/02 - new.mp3")))));
    for (TempAppDir* app : {&scanned, &background}) {
        SCOPED_TRACE(app == &scanned ? "scanned again" : "background pass");
        use_covers_of(*app);
        EXPECT_EQ(read_scan_result(*app), expected);
        EXPECT_EQ(side_rows(*app), expected_side);
    }
}

TEST_F(LibraryCurrent, AnUnchangedLibraryIsNotReadAgainAndSaysNothing)
{
    album("A", 4);
    album("B/Sub", 3);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    const auto before = library.database().query("SELECT * FROM music_tracks ORDER BY id");

    int read = 0;
    QString finished;
    QObject::connect(&library, &LibraryController::scan_progress, [&] { ++read; });
    QObject::connect(&library, &LibraryController::scan_finished,
                     [&](int a, int u) { finished = QStringLiteral("%1/%2").arg(a).arg(u); });
    int updates = 0;
    QObject::connect(&library, &LibraryController::library_updated, [&] { ++updates; });
    QObject::connect(&library, &LibraryController::tracks_changed, [&](const QVector<qint64>& ids) {
        ADD_FAILURE() << ids.size() << " tracks changed";
    });
    library.scan_folder(music());
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(read, 0);
    EXPECT_EQ(s(finished), "0/7");  // found and up to date, as a full scan counts them
    EXPECT_EQ(updates, 0);
    const auto after = library.database().query("SELECT * FROM music_tracks ORDER BY id");
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].value("updated_at"), before[i].value("updated_at"));
    EXPECT_EQ(library.library_folders(), QStringList{path_text(music())});
}

// A tagger told to keep the file's date: new tags of the same length fit the
// ID3 padding, so the size stays, and the modification time is set back.
void retag_keeping_size_and_date(const QString& path, const std::string& title)
{
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    write_tags(path, {{"TITLE", title}, {"ARTIST", "Groupe"}, {"ALBUM", "A"}});
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(LibraryCurrent, NewContentWithTheSameSizeAndDateIsReadAgainByAPassAndByARescan)
{
    const QStringList tracks = album("A", 2);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    const qint64 id = id_of(library, tracks[0]);
    const auto title = [&] { return s(library.read_track(id)->title); };
    ASSERT_EQ(title(), "A 1");

    retag_keeping_size_and_date(tracks[0], "B 1");
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(title(), "B 1");
    EXPECT_EQ(id_of(library, tracks[0]), id);

    retag_keeping_size_and_date(tracks[0], "C 1");
    library.scan_folder(music());
    EXPECT_EQ(title(), "C 1");
    EXPECT_EQ(library.search_ids(QStringLiteral("C 1"), QStringLiteral("all")).size(), 1);
}

// A catalogue from before change times were stamped: it opens, each file is
// read once more to be stamped in full, and then no more.
TEST_F(LibraryCurrent, StampsWithoutAChangeTimeAreReadOnceMoreThenKept)
{
    album("A", 3);
    {
        LibraryController library(app_.context().library);
        library.scan_folder(music());
    }
    {
        Database db;
        db.open(app_.paths().db_file);
        for (const char* table : {"track_files", "skipped_files", "track_loudness"})
            db.execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN file_ctime_ns").arg(QLatin1String(table)));
        db.commit();
    }
    LibraryController library(app_.context().library);
    const auto unstamped = [&] {
        return library.database().query("SELECT count(*) AS n FROM track_files WHERE file_ctime_ns IS NULL").first().integer("n");
    };
    EXPECT_EQ(unstamped(), 3);
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(unstamped(), 0);
    int read = 0;
    QObject::connect(&library, &LibraryController::scan_progress, [&] { ++read; });
    library.scan_folder(music());
    EXPECT_EQ(read, 0);
    EXPECT_EQ(library.search_ids(QString(), QStringLiteral("all")).size(), 3);
}

TEST_F(LibraryCurrent, AGoneFileIsMarkedWithItsHistoryKeptAndUnmarkedWhenBack)
{
    const QStringList tracks = album("A", 3);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    const qint64 id = id_of(library, tracks[1]);
    library.toggle_favorite_by_id(id);
    library.count_play(id);
    QVector<LibraryUpdate> updates;
    QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) { updates << u; });

    // Away (a drive's folder renamed, a file moved out), then back as it was.
    const QString aside = dir_.filePath("aside.mp3");
    ASSERT_TRUE(QFile::rename(tracks[1], aside));
    ASSERT_TRUE(refresh_and_wait(library));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].missing, 1);
    EXPECT_EQ(updates[0].added + updates[0].updated + updates[0].found, 0);
    EXPECT_TRUE(library.is_missing(id));
    const std::optional<TrackRow> kept = library.read_track(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->favorite, 1);
    EXPECT_EQ(kept->play_count, 1);
    EXPECT_FALSE(kept->last_played.isEmpty());
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 3);
    // A second pass has nothing more to say.
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(updates.size(), 1);

    ASSERT_TRUE(QFile::rename(aside, tracks[1]));
    ASSERT_TRUE(refresh_and_wait(library));
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[1].found, 1);
    // Moved away and back, the file has a new inode change time: it may be
    // read once more, into the row it had.
    EXPECT_EQ(id_of(library, tracks[1]), id);
    EXPECT_EQ(library.read_track(id)->favorite, 1);
    EXPECT_FALSE(library.is_missing(id));
    EXPECT_TRUE(library.missing_tracks().isEmpty());
    // The marks are the table's: a new start reads them back.
    ASSERT_TRUE(QFile::remove(tracks[0]));
    ASSERT_TRUE(refresh_and_wait(library));
    LibraryController again(app_.context().library);
    EXPECT_EQ(again.missing_tracks(), QSet<qint64>{id_of(again, tracks[0])});
}

// A move between disks is a copy, then a delete: the copies, met while their
// twins were still there, were left out as duplicates; when a pass over the
// old folder alone finds the originals gone, the copies take their rows.
TEST_F(LibraryCurrent, CopiesLeftOutAsDuplicatesTakeOverTracksWhoseFilesAreDeleted)
{
    use_covers_of(app_);
    const QStringList originals = album("X/A", 3);
    album("X/Other", 1);  // the old folder is not empty as a whole
    album("Y/B", 1);
    LibraryController library(app_.context().library);
    library.scan_folder(music("X"));
    library.scan_folder(music("Y"));
    const qint64 id = id_of(library, originals[1]);
    library.toggle_favorite_by_id(id);
    library.count_play(id);
    QVector<LibraryUpdate> updates;
    QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) { updates << u; });
    const auto pass_over = [&](const QStringList& folders) {
        QSignalSpy current(&library, &LibraryController::library_current);
        library.refresh_folders(folders);
        return !current.isEmpty() || current.wait(WAIT_MS);
    };

    ASSERT_TRUE(QDir().mkpath(music("Y/A")));
    for (const QString& path : originals)
        ASSERT_TRUE(QFile::copy(path, music("Y/A/" + QFileInfo(path).fileName())));
    ASSERT_TRUE(pass_over({music("Y/A")}));
    ASSERT_EQ(library.search_ids(QString(), "all").size(), 5);
    ASSERT_EQ(library.database().query("SELECT path FROM skipped_files").size(), 3);

    ASSERT_TRUE(QDir(music("X/A")).removeRecursively());
    updates.clear();
    ASSERT_TRUE(pass_over({music("X"), music("X/A")}));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].missing, 0);
    EXPECT_EQ(updates[0].updated, 3);
    EXPECT_EQ(updates[0].added, 0);
    EXPECT_TRUE(library.missing_tracks().isEmpty());
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 5);
    const std::optional<TrackRow> moved = library.read_track(id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, path_text(music("Y/A/" + QFileInfo(originals[1]).fileName())));
    EXPECT_EQ(moved->favorite, 1);
    EXPECT_EQ(moved->play_count, 1);
    EXPECT_TRUE(library.database().query("SELECT path FROM skipped_files").isEmpty());
    // Nothing is left to do: the next pass over everything says nothing.
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(updates.size(), 1);
}

TEST_F(LibraryCurrent, AFolderMissingOrEmptyAsAWholeMarksNothing)
{
    album("A", 2);
    album("B", 2);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    int updates = 0;
    QObject::connect(&library, &LibraryController::library_updated, [&] { ++updates; });

    // Unmounted: the folder is gone, then an empty mount point is left.
    ASSERT_TRUE(QDir().rename(music(), dir_.filePath("elsewhere")));
    ASSERT_TRUE(refresh_and_wait(library));
    library.refresh_folders({music("A"), music("B")});  // as the watcher reports a drive going away
    ASSERT_TRUE(refresh_and_wait(library));
    ASSERT_TRUE(QDir().mkpath(music()));
    ASSERT_TRUE(refresh_and_wait(library));
    library.refresh_folders({music("A")});
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(library.missing_tracks().isEmpty());

    // Mounted again: nothing to say either; then a real deletion is seen.
    ASSERT_TRUE(QDir(music()).removeRecursively());
    ASSERT_TRUE(QDir().rename(dir_.filePath("elsewhere"), music()));
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(updates, 0);
    ASSERT_TRUE(QFile::remove(music("B/01.mp3")));
    library.refresh_folders({music("B")});
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(library.missing_tracks().size(), 1);
}

TEST_F(LibraryCurrent, AForgottenFolderKeepsOrLosesItsTracksAsAsked)
{
    album("A", 3);
    album("B", 2);
    LibraryController library(app_.context().library);
    library.scan_folder(music("A"));
    library.scan_folder(music("B"));
    library.scan_folder(music("A"));  // scanned again: still once
    EXPECT_EQ(library.library_folders(), (QStringList{path_text(music("A")), path_text(music("B"))}));

    EXPECT_EQ(library.forget_folder(music("A"), false), 0);
    EXPECT_EQ(library.library_folders(), QStringList{path_text(music("B"))});
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 5);
    // No longer passed over: a deletion there is not seen.
    ASSERT_TRUE(QFile::remove(music("A/01.mp3")));
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_TRUE(library.missing_tracks().isEmpty());

    const qint64 b1 = id_of(library, music("B/01.mp3"));
    ASSERT_TRUE(QFile::remove(music("B/02.mp3")));
    ASSERT_TRUE(refresh_and_wait(library));
    ASSERT_EQ(library.missing_tracks().size(), 1);
    EXPECT_EQ(library.count_folder_tracks(music("B")), 2);
    EXPECT_EQ(library.forget_folder(music("B"), true), 2);
    EXPECT_TRUE(library.library_folders().isEmpty());
    EXPECT_TRUE(library.missing_tracks().isEmpty());
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 3);
    EXPECT_FALSE(library.read_track(b1));
    Database& db = library.database();
    for (const char* table : {"track_files", "track_numbers", "track_albums", "track_missing"})
        EXPECT_TRUE(db.query(QStringLiteral("SELECT 1 FROM %1 WHERE track_id NOT IN (SELECT id FROM music_tracks)")
                                 .arg(QLatin1String(table)))
                        .isEmpty())
            << table;

    // A folder above remembered ones takes their place; one inside adds nothing.
    library.scan_folder(music("A"));
    library.scan_folder(music());
    library.scan_folder(music("A"));
    EXPECT_EQ(library.library_folders(), QStringList{path_text(music())});
}

// The writes the user makes while a pass stores its rows wait for its commit;
// closing then drops the pass but keeps them.
TEST_F(LibraryCurrent, UserWritesWaitForABackgroundPassAndSurviveItsEnd)
{
    album("A", 3);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    album("New", 40);
    qint64 committed_during = -1;
    QObject::connect(&library, &LibraryController::refresh_progress, [&](qsizetype done, qsizetype) {
        if (committed_during >= 0 || done == 0)
            return;
        library.toggle_favorite_by_id(1);
        library.count_play(2);
        EXPECT_EQ(library.read_track(1)->favorite, 1);
        committed_during = row_count(app_.paths().db_file);
    });
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(committed_during, 3);
    EXPECT_EQ(row_count(app_.paths().db_file), 43);
    EXPECT_EQ(library.pending_writes(), 0);
    Database db;
    db.open(app_.paths().db_file);
    EXPECT_EQ(db.query("SELECT favorite FROM music_tracks WHERE id=1").first().integer("favorite"), 1);
    EXPECT_EQ(db.query("SELECT play_count FROM music_tracks WHERE id=2").first().integer("play_count"), 1);
    EXPECT_EQ(library.search_ids(QString(), "favorites"), QVector<qint64>{1});
    EXPECT_EQ(library.search_ids(QString(), "never").size(), 42);

    album("Later", 40);
    bool closed = false;
    QObject::connect(&library, &LibraryController::refresh_progress, [&](qsizetype done, qsizetype) {
        if (closed || done == 0)
            return;
        library.toggle_favorite_by_id(3);
        library.close();
        closed = true;
    });
    library.refresh_library();
    ASSERT_TRUE(wait_until([&] { return closed; }));
    EXPECT_FALSE(library.refreshing());
    EXPECT_EQ(row_count(app_.paths().db_file), 43);
    EXPECT_EQ(db.query("SELECT favorite FROM music_tracks WHERE id=3").first().integer("favorite"), 1);
}

// A long pass commits on the way (about every half second; here far more
// often): a kill then keeps most of its work, and the user's writes wait for
// the next of its commits only.
TEST_F(LibraryCurrent, ALongPassCommitsOnTheWay)
{
    album("A", 1);
    app_.context().library.transaction_ms = 20;
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    for (int n = 0; n < 2100; ++n)
        copy_audio(".mp3", music(QStringLiteral("Big/%1/Groupe %2 - Titre %3.mp3").arg(n / 10).arg(n % 7).arg(n)));
    qint64 committed_on_the_way = 0;
    // The last progress comes before the last commit.
    QObject::connect(&library, &LibraryController::refresh_progress, [&](qsizetype done, qsizetype) {
        if (done > 2001)
            committed_on_the_way = std::max(committed_on_the_way, row_count(app_.paths().db_file));
    });
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_GT(committed_on_the_way, 1);
    EXPECT_LT(committed_on_the_way, 2101);
    EXPECT_EQ(row_count(app_.paths().db_file), 2101);
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 2101);
}

// Watching: a file copied in, a burst of files (one pass), a deletion, an
// album moved to another folder. The passes leave the window's thread free.
TEST_F(LibraryCurrent, TheWatcherBringsChangesInByItself)
{
    album("A", 2);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    EXPECT_FALSE(library.keeping_current());
    QVector<LibraryUpdate> updates;
    QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) { updates << u; });
    auto next_update = [&](qsizetype count) {
        EXPECT_TRUE(wait_until([&] { return updates.size() >= count; })) << "no pass " << count;
        return updates.size() >= count ? updates.at(count - 1) : LibraryUpdate{};
    };
    // The start-up pass, with a file added while the program was closed.
    album("B", 1);
    QSignalSpy current(&library, &LibraryController::library_current);
    KeepCurrentOptions options;
    options.debounce_ms = 1000;  // a file is copied, then its tags written: one change
    library.start_keeping_current(options);
    EXPECT_TRUE(library.keeping_current());
    EXPECT_EQ(next_update(1).added, 1);
    ASSERT_TRUE(!current.isEmpty() || current.wait(WAIT_MS));

    album("C", 1);
    EXPECT_EQ(next_update(2).added, 1);
    album("Burst", 60);
    const LibraryUpdate burst = next_update(3);
    EXPECT_EQ(burst.added, 60);
    QTest::qWait(options.debounce_ms * 3);
    EXPECT_EQ(updates.size(), 3) << "the burst took more than one pass";

    ASSERT_TRUE(QFile::remove(music("C/01.mp3")));
    EXPECT_EQ(next_update(4).missing, 1);
    ASSERT_TRUE(QDir().mkpath(music("Moved")));
    ASSERT_TRUE(QDir().rename(music("A"), music("Moved/A again")));
    const LibraryUpdate moved = next_update(5);
    EXPECT_EQ(moved.updated, 2);
    EXPECT_EQ(moved.added + moved.missing, 0);
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 64);
}

// The library's folder renamed away and back: a pass runs over it once it is
// watched again, and what is added afterwards comes in by itself.
TEST_F(LibraryCurrent, AFolderRenamedAwayAndBackIsWatchedAgain)
{
    album("A", 1);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    QVector<LibraryUpdate> updates;
    QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) { updates << u; });
    QSignalSpy current(&library, &LibraryController::library_current);
    KeepCurrentOptions options;
    options.debounce_ms = 200;
    library.start_keeping_current(options);
    ASSERT_TRUE(current.wait(WAIT_MS));  // the start-up pass

    current.clear();
    ASSERT_TRUE(QDir().rename(music(), music() + ".away"));
    ASSERT_TRUE(QDir().rename(music() + ".away", music()));
    // One pass for the loss (the folder found back as it was), one once it
    // is watched again.
    ASSERT_TRUE(wait_until([&] { return current.size() >= 2; }));
    EXPECT_TRUE(updates.isEmpty());

    album("B", 1);
    ASSERT_TRUE(wait_until([&] { return !updates.isEmpty(); }));
    EXPECT_EQ(updates[0].added, 1);
    EXPECT_EQ(library.search_ids(QString(), "all").size(), 2);
}

TEST_F(LibraryCurrent, PastTheWatchLimitPeriodicPassesTakeOver)
{
    album("A", 1);
    album("B/Deep", 1);
    LibraryController library(app_.context().library);
    library.scan_folder(music());
    QSignalSpy limit(&library, &LibraryController::watch_limit_reached);
    QVector<LibraryUpdate> updates;
    QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) { updates << u; });
    KeepCurrentOptions options;
    options.debounce_ms = 100;
    options.watch_cap = 1;  // the root alone
    options.periodic_ms = 300;
    library.start_keeping_current(options);
    ASSERT_TRUE(!limit.isEmpty() || limit.wait(WAIT_MS));
    // Made aside, then moved in whole, into a folder nobody watches: a pass
    // never meets it half written.
    album("../staging/Er", 1);
    ASSERT_TRUE(QDir().rename(QDir::cleanPath(music("../staging/Er")), music("B/Deep/Er")));
    ASSERT_TRUE(wait_until([&] { return !updates.isEmpty(); }));
    EXPECT_EQ(updates.first().added, 1);
    QTest::qWait(4 * options.periodic_ms);
    EXPECT_EQ(limit.size(), 1);
    EXPECT_EQ(updates.size(), 1);  // passes that change nothing say nothing
}

// The window's side: the folders box, a missing track's card, the status line.
class LibraryWindow : public LibraryCurrent {
protected:
    void SetUp() override
    {
        window = make_main_window(app_.context());
        auto d = std::make_unique<RecordingDialogs>();
        dialogs = *d;
        window->set_dialogs(std::move(d));
    }
    void scan(const QString& folder)
    {
        dialogs.folders->push_back(folder);
        window->scan_folder();
    }
    TrackCard* card_of(qint64 id)
    {
        if (!window->card_view)
            return nullptr;
        for (TrackCard* card : window->card_view->findChildren<TrackCard*>())
            if (card->isVisible() && card->row.id == id)
                return card;
        return nullptr;
    }
    const ShownDialog& shown(qsizetype from_end = 0) const
    {
        return dialogs.shown->at(dialogs.shown->size() - 1 - from_end);
    }

    std::unique_ptr<VeloraMusicRizad> window;
    RecordingDialogs dialogs;
};

TEST_F(LibraryWindow, TheFoldersBoxReadsAFolderAgainOrRemovesItKeepingOrDroppingItsTracks)
{
    album("A", 3);
    album("B", 2);
    scan(music("A"));
    scan(music("B"));
    int read = 0;
    QObject::connect(&window->library(), &LibraryController::scan_progress, [&] { ++read; });

    // Read again in full: every file, with the usual result box.
    dialogs.folder_choices->push_back({FolderChoice::Action::Rescan, path_text(music("B"))});
    window->library_folders_btn->click();
    EXPECT_EQ(s(shown(1).kind), "folders");
    EXPECT_EQ(s(shown(1).title), "Dossiers de la bibliothèque");
    EXPECT_EQ(shown(1).text, path_text(music("A")) + "\n" + path_text(music("B")));
    EXPECT_EQ(s(shown().title), "Scan terminé");
    EXPECT_EQ(s(shown().text), "0 titre(s) ajouté(s)\n2 titre(s) mis à jour");
    EXPECT_EQ(read, 2);

    // Removed, its tracks kept ("Non"); the box comes back for the next one.
    dialogs.folder_choices->push_back({FolderChoice::Action::Remove, path_text(music("A"))});
    dialogs.answers->push_back(false);
    window->manage_library_folders();
    EXPECT_EQ(s(shown(1).kind), "question");
    EXPECT_TRUE(shown(1).text.startsWith(QStringLiteral("« %1 » ne sera plus suivi.").arg(path_text(music("A")))))
        << s(shown(1).text);
    EXPECT_TRUE(shown(1).text.contains(QStringLiteral("ses 3 titre(s)"))) << s(shown(1).text);
    EXPECT_EQ(s(shown().kind), "folders");
    EXPECT_EQ(shown().text, path_text(music("B")));
    EXPECT_EQ(s(window->status->text()), "Dossier retiré ; ses titres restent dans la bibliothèque.");
    EXPECT_EQ(window->playback().shown_ids().size(), 5);

    // Removed with its tracks ("Oui"): gone from the grid.
    dialogs.folder_choices->push_back({FolderChoice::Action::Remove, path_text(music("B"))});
    dialogs.answers->push_back(true);
    window->manage_library_folders();
    EXPECT_EQ(s(shown().kind), "folders");
    EXPECT_EQ(shown().text, QString());
    EXPECT_EQ(s(window->status->text()), "Dossier retiré, avec ses 2 titre(s).");
    EXPECT_EQ(window->playback().shown_ids().size(), 3);
    EXPECT_EQ(row_count(app_.paths().db_file), 3);
}

TEST_F(LibraryWindow, AMissingTracksCardIsDimmedAndTheStatusLineSaysWhatAPassChanged)
{
    const QStringList tracks = album("A", 2);
    scan(music());
    window->resize(1440, 1000);
    window->show();
    LibraryController& library = window->library();
    const qint64 gone = id_of(library, tracks[0]);
    const qint64 kept = id_of(library, tracks[1]);
    ASSERT_TRUE(card_of(gone) && card_of(kept));
    const QString detail = card_of(gone)->detail_label->text();

    const QString aside = dir_.filePath("aside.mp3");
    ASSERT_TRUE(QFile::rename(tracks[0], aside));
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(s(window->status->text()), "Bibliothèque à jour : 1 introuvable(s)");
    ASSERT_TRUE(card_of(gone));
    EXPECT_TRUE(card_of(gone)->missing());
    EXPECT_EQ(card_of(gone)->detail_label->text(), QStringLiteral("Introuvable • ") + detail);
    EXPECT_EQ(card_of(gone)->property("missing").toBool(), true);
    EXPECT_FALSE(card_of(kept)->missing());

    // A pass that changes nothing says nothing.
    window->status->setText(QStringLiteral("rien"));
    ASSERT_TRUE(refresh_and_wait(library));
    EXPECT_EQ(s(window->status->text()), "rien");

    ASSERT_TRUE(QFile::rename(aside, tracks[0]));
    album("B", 3);
    library.refresh_folders({music(), music("A"), music("B")});
    ASSERT_TRUE(wait_until([&] { return !library.refreshing(); }));
    // Moved away and back, the file has a new inode change time: read again.
    EXPECT_EQ(s(window->status->text()), "Bibliothèque à jour : 3 ajouté(s), 1 mis à jour, 1 retrouvé(s)");
    EXPECT_FALSE(card_of(gone)->missing());
    EXPECT_EQ(card_of(gone)->detail_label->text(), detail);
    EXPECT_EQ(window->playback().shown_ids().size(), 5);
}

TEST_F(LibraryCurrent, TheWindowKeepsTheLibraryCurrentOnlyWhenAsked)
{
    album("A", 1);
    LibraryController(app_.context().library).scan_folder(music());
    {
        auto window = make_main_window(app_.context());
        window->show();
        QTest::qWait(50);
        EXPECT_FALSE(window->library().keeping_current());
        EXPECT_FALSE(window->library().refreshing());
    }
    album("B", 1);  // while the program is closed
    AppContext context = app_.context();
    context.window.keep_library_current = true;
    auto window = make_main_window(context);
    EXPECT_FALSE(window->library().keeping_current());  // not before the window shows
    window->show();
    ASSERT_TRUE(wait_until([&] { return window->library().keeping_current(); }));
    ASSERT_TRUE(wait_until([&] { return window->playback().shown_ids().size() == 2; }));
    EXPECT_EQ(s(window->status->text()), "Bibliothèque à jour : 1 ajouté(s)");
}

// Path order in walk order: component by component, each in name order.
TEST(FileWalk, WalkOrderAndStamps)
{
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"/m/a/x.mp3", "/m/a b/x.mp3", true},  // a plain compare puts "a b" first
        {"/m/a b/x.mp3", "/m/a/x.mp3", false},
        {"/m/B/x.mp3", "/m/a/x.mp3", true},    // case counts, upper first
        {"/m/a/x.mp3", "/m/a/x.mp3", false},
        {"/m/a/x.mp3", "/m/a.mp3", true},  // the folder "a" sorts before the file "a.mp3"
        {"/m/a.mp3", "/m/a/x.mp3", false},
        {"/m/z/x.mp3", "/m/é.mp3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(walk_order_less(path_text(c.a), path_text(c.b)), c.less);
    }

    QTemporaryDir dir;
    const QString root = dir.filePath("m");
    for (const char* name : {"a b/1.mp3", "a/2.mp3", "a/sub/3.flac", "B/4.mp3", "a/notes.txt"})
        write_file(root + "/" + name, "abc");
    write_file(root + "/a/cover.jpg", jpeg_bytes(Qt::red));
    const FolderWalk walk = walk_audio_tree(root);
    ASSERT_TRUE(walk.found);
    QStringList paths;
    for (const WalkedFile& file : walk.files) {
        paths << file.path;
        const QFileInfo info(file.path);
        EXPECT_EQ(file.stamp.size, info.size());
        EXPECT_EQ(file.stamp.mtime_ms, info.lastModified().toMSecsSinceEpoch());
    }
    QStringList sorted = paths;
    std::sort(sorted.begin(), sorted.end(), walk_order_less);
    EXPECT_EQ(paths, sorted);
    EXPECT_EQ(paths, list_audio_files(root));
    EXPECT_EQ(paths.size(), 4);
    // Only folders holding audio have a signature; a folder's changes when
    // its pictures change, not when its audio does.
    EXPECT_EQ(walk.pictures.size(), 4);
    EXPECT_EQ(walk.pictures.value(path_text(root + "/a b")), 0u);
    const quint64 signature = walk.pictures.value(path_text(root + "/a"));
    EXPECT_NE(signature, 0u);
    write_file(root + "/a/2.mp3", "changed");
    EXPECT_EQ(walk_audio_tree(root).pictures.value(path_text(root + "/a")), signature);
    write_file(root + "/a/cover.jpg", jpeg_bytes(Qt::blue, 80, 80));
    EXPECT_NE(walk_audio_tree(root).pictures.value(path_text(root + "/a")), signature);
    EXPECT_EQ(walk_audio_folder(root + "/a").files.size(), 1);
    EXPECT_FALSE(walk_audio_tree(root + "/none").found);
}
}  // namespace

int main(int argc, char** argv)
{
    test_app();
    init_cover_pipeline(argv[0], {});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
