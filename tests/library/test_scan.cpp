/*
 * Tests the library scan from its small helpers up to the main window. Files on disk are listed by
 * list_audio_files, their tags are read, and LibraryScan::store adds, updates or skips a row for
 * each; the tests then read the rows back. ScanTest supplies a temporary application folder, and
 * WindowScan adds a window whose dialogs are recorded, with the folder pushed to dialogs.folders
 * as the chooser's answer. Where a test opens a second Database on the same file, it sees just
 * what was committed. main() sets up the application and the cover pipeline before any test runs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_paths.h"
#include "audio_fixtures.h"
#include "engine/fake_vlc_control.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/store/diagnostic.h"
#include "library/store/path_text.h"
#include "library/library_controller.h"
#include "playback/playback_controller.h"
#include "library/files/scan.h"
#include "library/store/track_store.h"
#include "support/helpers.h"
#include "ui/main_window.h"

using fixtures::copy_audio;
using fixtures::write_tags;

namespace {
// Gives GoogleTest a type it prints as readable text when a comparison fails.
std::string s(const QString& q) { return q.toStdString(); }

// Writes a file whose name holds a byte that is not valid UTF-8.
void write_raw_named_file(const QString& dir, const QByteArray& raw_name, const QByteArray& content)
{
    // Joined as bytes and opened through POSIX, so the name reaches the file system without
    // passing through a QString.
    const QByteArray path = QFile::encodeName(dir) + "/" + raw_name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ASSERT leaves this helper alone, not the test that called it, and it can be used here
    // because the function returns void.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ScanKeys, DurationBucketsAreThreeWholeSeconds)
{
    // The bucket is the length divided by three, rounded down: 182.9 / 3 is 60.97, so 60, and
    // 183.1 / 3 is 61.03, so 61. Negative, NaN and infinite lengths go to bucket 0 along with the
    // very short ones.
    const std::pair<double, qint64> cases[] = {
        {0.0, 0},    {-5.0, 0},  {NAN, 0},      {INFINITY, 0}, {2.999, 0}, {3.0, 1},   {5.999, 1},
        {6.0, 2},    {182.9, 60}, {183.1, 61}, {198.2, 66},   {200.9, 66},
    };
    for (const auto& [seconds, bucket] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(duration_bucket(seconds), bucket);
    }
}

TEST(ScanKeys, KeysCompareNormalisedText)
{
    // Case, the slash and the underscore do not count, and 198.2 and 200.9 seconds both fall into
    // bucket 66.
    EXPECT_EQ(duplicate_key("Rock & Roll", "AC/DC", "Live_Album", 198.2),
              duplicate_key("rock & roll", "acdc", "live album", 200.9));
    // Lengths 0.2 seconds apart still give different keys, because the edge between buckets 60 and
    // 61 lies at 183.
    EXPECT_NE(duplicate_key("Song", "A", "B", 182.9), duplicate_key("Song", "A", "B", 183.1));
    // Titles in other scripts are told apart, and compared without case.
    EXPECT_NE(duplicate_key("Мой путь", "Кино", "", 1.0), duplicate_key("Звезда", "Ария", "", 0.0));
    // Lengths 1.0 and 2.0 are both in bucket 0, so the text alone decides.
    EXPECT_EQ(duplicate_key("Мой путь", "КИНО", "Альбом", 1.0), duplicate_key("МОЙ ПУТЬ", "кино", "альбом", 2.0));
    EXPECT_NE(duplicate_key("Song", "A", "B", 10), duplicate_key("Song", "A", "C", 10));
}

TEST(ScanSuffixes, LastDotPartLowerCased)
{
    EXPECT_EQ(s(file_suffix("a.MP3")), ".mp3");
    EXPECT_EQ(s(file_suffix("a.tar.Flac")), ".flac");
    EXPECT_EQ(s(file_suffix("noext")), "");
    // A name that is nothing but a dot and letters has no suffix, so such a file does not count as
    // audio.
    EXPECT_EQ(s(file_suffix(".mp3")), "");
    // The sizes are pinned, so adding or dropping an extension has to be matched here.
    EXPECT_EQ(AUDIO_EXTENSIONS.size(), 11);
    EXPECT_EQ(VIDEO_EXTENSIONS.size(), 10);
    // The sets must not overlap, or one suffix would be audio and video at once.
    EXPECT_TRUE((AUDIO_EXTENSIONS & VIDEO_EXTENSIONS).isEmpty());
}

class ScanTest : public testing::Test {
protected:
    TempAppDir app_dir;
    // cleanPath drops the trailing slash, so music() without an argument names the folder itself,
    // and paths built here can be compared as text with those the scan stores.
    QString music(const QString& rel = QString()) const
    {
        return QDir::cleanPath(app_dir.file(QStringLiteral("music/") + rel));
    }
};

TEST_F(ScanTest, WalkKeepsAudioSkipsVideoAndEndsOnLinkCycles)
{
    const QByteArray bytes = "x";
    fixtures::write_file(music("b/Loud.MP3"), bytes);
    fixtures::write_file(music("b/clip.mp4"), bytes);
    fixtures::write_file(music("b/notes.txt"), bytes);
    fixtures::write_file(music("a/Été.flac"), bytes);
    fixtures::write_file(music("a/deep/x.m4a"), bytes);
    // Left out by the suffix rule: a leading dot alone starts no suffix.
    fixtures::write_file(music("a/deep/.mp3"), bytes);
    QDir().mkpath(music("a/deep/empty.mp3"));  // a folder, not a file
    // The link leads back to a folder above it, so a walk that followed it blindly would never
    // end.
    ASSERT_TRUE(QFile::link(music("a"), music("a/deep/loop")));  // cycle back up
    // A link to a real file is listed under the link's own name, beside its target, while the
    // dangling one below is dropped.
    ASSERT_TRUE(QFile::link(music("b/Loud.MP3"), music("c link.mp3")));
    ASSERT_TRUE(QFile::link(music("nowhere.mp3"), music("dangling.mp3")));
    // The byte E9 alone is not valid UTF-8, so an ordinary conversion to text would lose it.
    write_raw_named_file(music("b"), "caf\xe9.mp3", bytes);
    // Opening a pipe or a device would block or never end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(music("b/pipe.mp3")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", music("b/zero.mp3")));

    const QStringList files = list_audio_files(music());
    // The name that is not UTF-8 comes with its bytes kept in its text.
    const QStringList expected = {music("a/deep/x.m4a"), music("a/Été.flac"), music("b/Loud.MP3"), music("c link.mp3"),
                                  path_text_of_native(QFile::encodeName(music("b")) + "/caf\xe9.mp3")};
    // Sorted on both sides, so this comparison checks which files are found and not their order.
    QStringList sorted = files;
    sorted.sort();
    QStringList sorted_expected = expected;
    sorted_expected.sort();
    EXPECT_EQ(sorted, sorted_expected);
    // A second walk yields the same path texts, which tie files to rows.
    EXPECT_EQ(list_audio_files(music() + "/./"), files);
    // A folder that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(list_audio_files(music("missing")).isEmpty());
}

// The store step against a real table: update known paths, skip duplicates,
// insert the rest, all in one open transaction.
TEST_F(ScanTest, StoreUpdatesKnownPathsAndSkipsDuplicates)
{
    Database db;
    db.open(app_dir.paths().db_file);
    create_tracks_table(db);
    const QString song = music("old/song.mp3");
    fixtures::write_file(song, "x");  // still on disk: a new file with its key is a duplicate
    db.execute("INSERT INTO music_tracks (path, title, artist, album, duration) VALUES (?, ?, ?, ?, ?)",
               {song, "Song", "Band", "Album", 198.2});
    db.execute("INSERT INTO music_tracks (path, title, artist, album, duration) VALUES (?, ?, ?, ?, ?)",
               {"/old/other.mp3", "Other", "Band", "Album", 50.0});
    // A stored row of length 0 with its file on disk, for the checks on unknown lengths below.
    const QString untimed = music("old/untimed.ogg");
    fixtures::write_file(untimed, "x");
    db.execute("INSERT INTO music_tracks (path, title, artist, album, duration) VALUES (?, ?, ?, ?, ?)",
               {untimed, "Untimed", "Band", "Album", 0.0});
    db.commit();

    LibraryScan scan(db);
    // Matches the first row in all but case, with 198.2 and 200.9 seconds in one bucket. As that
    // row's file still exists, the new one is a duplicate and not a move.
    TrackTags same_key{"song", "BAND", "album", "", "", 200.9, ""};
    EXPECT_EQ(scan.store("/new/song.mp3", same_key), LibraryScan::Outcome::Skipped);
    // A stored file is updated even when it now looks like another row.
    TrackTags other_now_song{"Song", "Band", "Album", "2000", "Pop", 199.0, ""};
    // At 199.0 seconds these tags have the key of the first row, bucket 66 included. The known
    // path is looked at before the key, otherwise the file would be skipped and its row left out
    // of date.
    EXPECT_EQ(scan.store("/old/other.mp3", other_now_song), LibraryScan::Outcome::Updated);
    TrackTags fresh{"Fresh", "", "", "", "", 61.0, ""};
    EXPECT_EQ(scan.store("/new/fresh.mp3", fresh), LibraryScan::Outcome::Added);
    // The key of a file inserted by this scan counts for the next files.
    EXPECT_EQ(scan.store("/new/fresh copy.mp3", fresh), LibraryScan::Outcome::Skipped);
    // A length unknown (none found, or not a number) matches nothing: not a
    // stored row, not a file of this scan, not a track of the same tags
    // whose length is known.
    for (const double unknown : {0.0, -1.0, double(NAN)}) {
        SCOPED_TRACE(unknown);
        // The tags equal those of the stored untimed row, so nothing but the rule on unknown
        // lengths keeps the file from being skipped.
        TrackTags untimed_too{"Untimed", "Band", "Album", "", "", unknown, ""};
        // The value goes into the file name to give each round a path of its own; a repeated path
        // would come back as Updated.
        EXPECT_EQ(scan.store(QStringLiteral("/new/untimed %1.ogg").arg(unknown), untimed_too),
                  LibraryScan::Outcome::Added);
    }
    TrackTags fresh_untimed{"Fresh", "", "", "", "", 0.0, ""};
    EXPECT_EQ(scan.store("/new/fresh untimed.mp3", fresh_untimed), LibraryScan::Outcome::Added);
    // Five are the fresh track, the three untimed ones from the loop and the fresh track without a
    // length. Skipped files count in neither figure.
    EXPECT_EQ(scan.added(), 5);
    EXPECT_EQ(scan.updated(), 1);
    // The scan leaves its transaction open, and the commit is up to the caller.
    EXPECT_TRUE(db.in_transaction());

    // Read on the scan's own connection, which sees its rows before they are committed.
    const auto row = db.query("SELECT * FROM music_tracks WHERE path=?", {"/old/other.mp3"}).first();
    EXPECT_EQ(s(row.text("title")), "Song");
    EXPECT_EQ(s(row.text("year")), "2000");
    EXPECT_EQ(row.real("duration"), 199.0);
    db.close();  // no commit: the scan's rows are dropped
    // The three rows committed before the scan are what remains.
    EXPECT_EQ(row_count(app_dir.paths().db_file), 3);
}

// The rows a scan touched, for a listener that refreshes only those.
TEST_F(ScanTest, ChangedIdsListInsertedRefreshedAndMovedRowsInWalkOrder)
{
    Database db;
    db.open(app_dir.paths().db_file);
    create_tracks_table(db);
    const QString kept = music("kept.mp3");
    fixtures::write_file(kept, "x");
    const QString sql = "INSERT INTO music_tracks (path, title, artist, album, duration) VALUES (?, ?, ?, ?, ?)";
    db.execute(sql, {kept, "Kept", "Band", "Album", 10.0});                 // id 1, refreshed
    // No file exists at this path, so a scanned file with the same key takes the row over instead
    // of being a duplicate.
    db.execute(sql, {"/gone/moved.mp3", "Moved", "Band", "Album", 20.0});   // id 2, moved
    db.execute(sql, {"/gone/left.mp3", "Left", "Band", "Album", 30.0});     // id 3, untouched
    db.commit();

    LibraryScan scan(db);
    EXPECT_TRUE(scan.changed_ids().isEmpty());
    EXPECT_EQ(scan.store("/new/a.mp3", {"New A", "", "", "", "", 40.0, ""}), LibraryScan::Outcome::Added);
    // 20.0 and 20.5 seconds share bucket 6, so the key matches the row whose file is gone.
    EXPECT_EQ(scan.store("/new/moved.mp3", {"Moved", "Band", "Album", "", "", 20.5, ""}), LibraryScan::Outcome::Updated);
    // Neither path exists on disk, yet this is no move: a row stored by this same scan counts as
    // present, and its key makes the copy a duplicate.
    EXPECT_EQ(scan.store("/new/a copy.mp3", {"New A", "", "", "", "", 40.0, ""}), LibraryScan::Outcome::Skipped);
    EXPECT_EQ(scan.store(kept, {"Kept", "Band", "Album", "", "", 10.0, ""}), LibraryScan::Outcome::Updated);
    EXPECT_EQ(scan.store("/new/b.mp3", {"New B", "", "", "", "", 0.0, ""}), LibraryScan::Outcome::Added);
    const qint64 a = db.query("SELECT id FROM music_tracks WHERE path=?", {"/new/a.mp3"}).first().integer("id");
    const qint64 b = db.query("SELECT id FROM music_tracks WHERE path=?", {"/new/b.mp3"}).first().integer("id");
    // Ids 1 to 3 are taken by the rows above, so the two inserted files get 4 and 5.
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
    // The ids follow the order of the store calls. The skipped copy adds none, and row 3, which no
    // file matched, is absent.
    EXPECT_EQ(scan.changed_ids(), (QVector<qint64>{a, 2, 1, b}));
}

// Every row the scan writes carries the numbers its tags give; a file
// read again without them loses them.
TEST_F(ScanTest, AddedRefreshedAndMovedRowsStoreTheirNumbers)
{
    Database db;
    db.open(app_dir.paths().db_file);
    create_tracks_table(db);
    db.execute("INSERT INTO music_tracks (path, title, artist, album, duration) VALUES ('/gone/moved.mp3', 'Moved', "
               "'Band', 'Album', 20.0)");
    db.commit();
    // A disc or track number of 0 stands for one the tags do not give.
    const auto tags = [](const char* title, double duration, int disc, int track) {
        TrackTags t;
        t.title = title;
        t.artist = "Band";
        t.album = "Album";
        t.duration = duration;
        t.disc_number = disc;
        t.track_number = track;
        return t;
    };
    // Prints each row as id:disc/track, with nothing where a number is absent, so "1:/7" is track
    // 7 with no disc.
    const auto numbers = [&db] {
        QStringList out;
        for (const DbRow& r : db.query("SELECT track_id, disc, track FROM track_numbers ORDER BY track_id"))
            out << QStringLiteral("%1:%2/%3").arg(r.text("track_id"), r.text("disc"), r.text("track"));
        return out;
    };

    LibraryScan scan(db);
    EXPECT_EQ(scan.store("/new/moved.mp3", tags("Moved", 20.0, 0, 7)), LibraryScan::Outcome::Updated);  // id 1
    EXPECT_EQ(scan.store("/new/a.mp3", tags("A", 100.0, 2, 3)), LibraryScan::Outcome::Added);           // id 2
    EXPECT_EQ(scan.store("/new/b.mp3", tags("B", 200.0, 0, 0)), LibraryScan::Outcome::Added);           // id 3
    // Id 3 has neither number and so has no row in track_numbers at all.
    EXPECT_EQ(numbers(), (QStringList{"1:/7", "2:2/3"}));
    // The disc changes from 2 to 1 and the track number 3 is gone from the tags, so the stored
    // pair has to be replaced, not merged.
    EXPECT_EQ(scan.store("/new/a.mp3", tags("A", 100.0, 1, 0)), LibraryScan::Outcome::Updated);
    EXPECT_EQ(scan.store("/new/moved.mp3", tags("Moved", 20.0, 0, 0)), LibraryScan::Outcome::Updated);
    // With both numbers gone, the row of id 1 is removed and not left empty.
    EXPECT_EQ(numbers(), (QStringList{"2:1/"}));
}

TEST_F(ScanTest, MovedAlbumKeepsItsRowsAndHistoryAndPlaysFromItsNewPlace)
{
    QStringList titles = {"Aube", "Midi", "Soir"};
    for (int i = 0; i < titles.size(); ++i) {
        const QString path = copy_audio(".mp3", music(QStringLiteral("Album/%1.mp3").arg(i + 1)));
        // The titles tell the three tracks apart, as they are copies of the same audio with one
        // artist and one album.
        write_tags(path, {{"title", titles[i].toStdString()}, {"artist", "Groupe"}, {"album", "Album"}});
    }
    LibraryController library(app_dir.context().library);
    // Starting at -1 shows a signal that never came, which a 0 would hide.
    int added = -1, updated = -1;
    QObject::connect(&library, &LibraryController::scan_finished, [&](int a, int u) { added = a, updated = u; });
    library.scan_folder(music());
    ASSERT_EQ(added, 3);

    Database& db = library.database();
    // Values a fresh row would not have, so a row that was deleted and inserted again would be
    // noticed.
    db.execute("UPDATE music_tracks SET favorite=1, play_count=4, last_played='2026-01-02 03:04:05', "
               "created_at='2025-05-05 05:05:05' WHERE title='Midi'");
    db.execute("UPDATE music_tracks SET play_count=2 WHERE title='Soir'");
    db.commit();
    const auto before = db.query("SELECT * FROM music_tracks ORDER BY id");

    // The album is moved and renamed, and a plain copy of one track sits
    // where it was: the copy's twin is still on disk, so it is a duplicate.
    ASSERT_TRUE(QDir().mkpath(music("Moved")));
    // From here the stored paths lead nowhere, so the next scan can tie the files to their rows by
    // key alone.
    ASSERT_TRUE(QDir().rename(music("Album"), music("Moved/Renamed Album")));
    copy_audio(".mp3", music("Elsewhere/1.mp3"));
    write_tags(music("Elsewhere/1.mp3"), {{"title", "Aube"}, {"artist", "Groupe"}, {"album", "Album"}});
    library.scan_folder(music("Moved"));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(updated, 3);
    // The twin of this copy is now in the moved folder and exists there, so the file is skipped
    // and neither count rises.
    library.scan_folder(music("Elsewhere"));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(updated, 0);

    const auto after = db.query("SELECT * FROM music_tracks ORDER BY id");
    // An ASSERT, because the loop below uses one index for both results.
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(s(after[i].text("title")));
        EXPECT_EQ(after[i].integer("id"), before[i].integer("id"));
        EXPECT_TRUE(after[i].text("path").startsWith(QDir::toNativeSeparators(music("Moved/Renamed Album/"))));
        for (const char* kept : {"favorite", "play_count", "last_played", "created_at", "title"})
            EXPECT_EQ(after[i].value(kept), before[i].value(kept)) << kept;
    }

    // Each track plays from its new place: no "file not found", and its
    // play counts once half of it was heard.
    FakeVlc& fake = FakeVlc::get();
    // The fake is one object shared by the whole process, so what earlier tests left in it is
    // cleared first.
    fake.reset();
    PlaybackController player(PlaybackContext{fake.library, QString()});
    // With the timer stopped, progress is polled just by the callback passed to listen(), which
    // keeps the test independent of real time.
    player.progress_timer()->stop();
    player.set_track_access(library_track_access(library));
    QVector<PlaybackWarning::Kind> warnings;
    QObject::connect(&player, &PlaybackController::warning, [&](const PlaybackWarning& w) { warnings << w.kind; });
    for (const DbRow& row : after) {
        player.play_track_by_id(row.integer("id"));
        fake.listen(1, 0, 15000, 30000, [&] { player.poll_audio_progress(); });
    }
    EXPECT_FALSE(warnings.contains(PlaybackWarning::Kind::FileMissing));
    const auto played = db.query("SELECT * FROM music_tracks ORDER BY id");
    // The new play is added to the old count, not to a fresh one: Midi goes from 4 to 5 and Soir
    // from 2 to 3.
    for (qsizetype i = 0; i < played.size(); ++i)
        EXPECT_EQ(played[i].integer("play_count"), before[i].integer("play_count") + 1);
}

// A small library: two albums, a garbage file, a video, a text file, a link
// cycle and a name that is not UTF-8.
QStringList make_library(const QString& root)
{
    // Collects the files a scan must store: six songs, the garbage file and the raw name, eight in
    // all. The test relies on the order, with the first Alpha song at the front and the raw name
    // at the end.
    QStringList audio;
    const QStringList albums = {"Alpha", "Beta"};
    for (const QString& album : albums) {
        for (int n = 1; n <= 3; ++n) {
            const QString path = copy_audio(".mp3", QStringLiteral("%1/%2/0%3 - track.mp3").arg(root, album).arg(n));
            write_tags(path, {{"TITLE", QStringLiteral("%1 Song %2").arg(album).arg(n).toStdString()},
                              {"ARTIST", "Velvet Tide"},
                              {"ALBUM", album.toStdString()},
                              {"DATE", "2011"}});
            audio << path;
        }
    }
    // Alpha has a folder image; one Beta track carries its own picture.
    fixtures::write_file(root + "/Alpha/folder.jpg", fixtures::jpeg_bytes(Qt::yellow, 300, 300));
    fixtures::add_apic(root + "/Beta/01 - track.mp3", {{TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                                                        fixtures::jpeg_bytes(Qt::magenta)}});
    // Without readable tags the name has to serve: the test expects the part before the dash as
    // artist and the part after it as title.
    const QString garbage = root + "/Beta/Noise Maker - Static.mp3";
    fixtures::write_file(garbage, QByteArray("no audio in here\n").repeated(100));
    audio << garbage;
    fixtures::write_file(root + "/Beta/video.mkv", "x");
    fixtures::write_file(root + "/readme.txt", "x");
    QFile::link(root, root + "/Alpha/back to root");
    // The character after each two-digit escape must not be a hex digit, or the compiler would
    // read it as part of the escape; here they are j and a dot.
    write_raw_named_file(root + "/Alpha", "d\xe9j\xe0.mp3", read_all(fixtures::base_audio(".mp3")));
    audio << path_text_of_native(QFile::encodeName(root) + "/Alpha/d\xe9j\xe0.mp3");
    return audio;
}

class WindowScan : public ScanTest {
protected:
    void SetUp() override
    {
        window = make_main_window(app_dir.context());
        auto d = std::make_unique<RecordingDialogs>();
        // Copied before the move below, after which d is null. The copy shares its lists, so
        // folders pushed here answer the window's chooser.
        dialogs = *d;
        window->set_dialogs(std::move(d));
    }
    // Call it only after a dialog was shown, since back() on an empty list is undefined.
    const ShownDialog& last_shown() const { return dialogs.shown->back(); }

    std::unique_ptr<VeloraMusicRizad> window;
    RecordingDialogs dialogs;  // shares the recorded lists with the window's copy
};

TEST_F(WindowScan, ScanThroughTheFolderChooserThenRescan)
{
    const QStringList audio = make_library(music());
    dialogs.folders->push_back(music());

    // The first thing the status line shows once the scan is under way:
    // asked again at every pump, since the walk may pump a few times first.
    const QString before = window->status->text();
    // Filled by a check that queues itself again until the text differs from the one before the
    // scan, then stops.
    QString first_status;
    std::function<void()> watch_status = [&] {
        if (window->status->text() != before)
            first_status = window->status->text();
        else
            QMetaObject::invokeMethod(window.get(), watch_status, Qt::QueuedConnection);
    };
    // Queued before the click, because click() does not return until the scan is over; the check
    // runs while the scan pumps events.
    QMetaObject::invokeMethod(window.get(), watch_status, Qt::QueuedConnection);
    window->scan_btn->click();

    // The chooser and the result box, and no error box between them.
    ASSERT_EQ(dialogs.shown->size(), 2u);
    EXPECT_EQ(s(dialogs.shown->front().title), "Choisir un dossier contenant de la musique");
    EXPECT_EQ(s(last_shown().kind), "information");
    EXPECT_EQ(s(last_shown().title), "Scan terminé");
    EXPECT_EQ(s(last_shown().text), "8 titre(s) ajouté(s)\n0 titre(s) mis à jour");
    EXPECT_TRUE(first_status.startsWith(QStringLiteral("Scan 1/8 : "))) << s(first_status);
    EXPECT_EQ(s(window->status->text()), "8 titre(s) affiché(s).");
    EXPECT_EQ(window->playback().shown_ids().size(), 8);

    // A connection of its own, so the rows found here are those the scan committed.
    Database db;
    db.open(app_dir.paths().db_file);
    const auto rows = db.query("SELECT * FROM music_tracks ORDER BY path");
    ASSERT_EQ(rows.size(), 8);
    QStringList paths;
    for (const DbRow& r : rows)
        paths << r.text("path");
    QStringList expected = audio;
    expected.sort();
    EXPECT_EQ(paths, expected);
    const TrackRow first = TrackRow::from_row(rows.first());
    EXPECT_EQ(s(first.title), "Alpha Song 1");
    EXPECT_EQ(s(first.artist), "Velvet Tide");
    EXPECT_EQ(s(first.year), "2011");
    EXPECT_NEAR(first.duration, 4.0, 0.2);
    // The cached name is derived from the image's path, so all tracks of the folder are expected
    // to point to one cover.
    const QString folder_cover = safe_cover_name(music("Alpha/folder.jpg"));
    for (const DbRow& r : rows) {
        const QString path = r.text("path");
        const QString cover = r.text("cover_path");
        SCOPED_TRACE(s(path));
        // The track with the raw name lies in Alpha as well and gets the folder image. In Beta,
        // one track has the cover made from its own picture and the others have none.
        if (path.contains("/Alpha/"))
            EXPECT_EQ(s(cover), s(folder_cover));
        else if (path.endsWith("Beta/01 - track.mp3"))
            EXPECT_EQ(s(cover), s(safe_cover_name_from_bytes(path, fixtures::first_picture(path))));
        else
            EXPECT_EQ(s(cover), "");
    }
    const TrackRow noise = TrackRow::from_row(
        db.query("SELECT * FROM music_tracks WHERE path=?", {music("Beta/Noise Maker - Static.mp3")}).first());
    EXPECT_EQ(s(noise.title), "Static");
    EXPECT_EQ(s(noise.artist), "Noise Maker");
    // No length can be read from this file, and it is stored all the same with 0.
    EXPECT_EQ(noise.duration, 0.0);
    // The name that is not UTF-8: its bytes kept, read by TagLib, shown with U+FFFD.
    const TrackRow raw = TrackRow::from_row(db.query("SELECT * FROM music_tracks WHERE path=?", {audio.last()}).first());
    EXPECT_EQ(native_path(raw.path), QFile::encodeName(music()) + "/Alpha/d\xe9j\xe0.mp3");
    // Each byte that is not UTF-8 is shown as one U+FFFD, and the title starts with a capital
    // although the file name does not.
    EXPECT_EQ(s(raw.title), s(QStringLiteral("D\uFFFDj\uFFFD")));
    EXPECT_NEAR(raw.duration, 4.0, 0.2);

    // Favourites, plays and creation times survive a rescan.
    toggle_favorite(db, first.id);
    count_play(db, first.id);
    // Both times are set far back, so that a refreshed updated_at and an untouched created_at can
    // be told apart from the time of the test.
    db.execute("UPDATE music_tracks SET updated_at='2000-01-01 00:00:00', created_at='1999-01-01 00:00:00'");
    db.commit();
    // No album is given this time; the rescan must empty the stored one instead of keeping it.
    write_tags(audio.first(), {{"TITLE", "Renamed"}, {"ARTIST", "Velvet Tide"}});

    dialogs.folders->push_back(music());
    window->scan_btn->click();
    EXPECT_EQ(s(last_shown().text), "0 titre(s) ajouté(s)\n8 titre(s) mis à jour");
    const TrackRow again = TrackRow::from_row(db.query("SELECT * FROM music_tracks WHERE id=?", {first.id}).first());
    EXPECT_EQ(s(again.title), "Renamed");
    EXPECT_EQ(s(again.album), "");
    EXPECT_EQ(again.favorite, 1);
    EXPECT_EQ(again.play_count, 1);
    EXPECT_EQ(s(again.created_at), "1999-01-01 00:00:00");
    EXPECT_NE(s(again.updated_at), "2000-01-01 00:00:00");
    EXPECT_EQ(row_count(app_dir.paths().db_file), 8);
}

// The chooser opens in the last folder chosen, else the music folder, else home.
TEST_F(WindowScan, FolderChooserOpensInTheLastFolderChosenElseMusicElseHome)
{
    // Saved because the environment belongs to the whole process and later tests read it too.
    const QByteArray old_home = qgetenv("HOME");
    const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
    const QString home = app_dir.file(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(app_dir.file(QStringLiteral("config"))));  // no user-dirs.dirs
    // The chooser's start folder; an empty folder chosen is followed by a box.
    const auto opened_in = [&] {
        // With no folder queued the chooser counts as cancelled. The list is searched from the
        // back because a result box may follow the chooser; the chooser's entry holds its start
        // folder as text.
        window->scan_folder();
        for (auto it = dialogs.shown->rbegin(); it != dialogs.shown->rend(); ++it)
            if (it->kind == QLatin1String("folder"))
                return s(it->text);
        return std::string();
    };
    // The music folder does not exist yet, so the chooser falls back to home.
    EXPECT_EQ(opened_in(), s(home));  // cancelled: nothing remembered
    QDir().mkpath(home + "/Music");
    EXPECT_EQ(opened_in(), s(home + "/Music"));
    const QString chosen = music("chosen");
    QDir().mkpath(chosen);
    dialogs.folders->push_back(chosen);
    // The start folder is fixed before the choice is made, so this call still opens in Music and
    // the next one in the chosen folder.
    EXPECT_EQ(opened_in(), s(home + "/Music"));
    EXPECT_EQ(opened_in(), s(chosen));
    EXPECT_EQ(opened_in(), s(chosen));  // a cancel keeps it
    // The remembered folder is deleted, and the chooser must fall back to Music and not open in a
    // path that is gone.
    QDir(chosen).removeRecursively();
    EXPECT_EQ(opened_in(), s(home + "/Music"));
    qputenv("HOME", old_home);
    // A null value means the variable was not set at all. It is then removed, since setting it to
    // an empty text is not the same.
    if (old_config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old_config);
}

TEST_F(WindowScan, DuplicatesInWalkOrderAreSkippedAgainOnRescan)
{
    for (const char* folder : {"a first", "b second"}) {
        const QString path = copy_audio(".mp3", music(QString(folder) + "/song.mp3"));
        // Same audio and same tags, so the two songs share a key; the folder names settle which
        // one the walk meets first.
        write_tags(path, {{"TITLE", "Same Song"}, {"ARTIST", "Same Band"}, {"ALBUM", "Same"}});
    }
    const QString other = copy_audio(".mp3", music("b second/other.mp3"));
    // No length to be read: two such files are never taken for one.
    for (const char* folder : {"a first", "b second"})
        fixtures::write_file(music(QString(folder) + "/Same Band - No Length.mp3"), QByteArray("no audio\n").repeated(50));
    // Both rounds see five files. One song duplicates the other and the two without a length both
    // get in, so 4 are added and then 4 updated, with 1 left out each time.
    for (int round = 0; round < 2; ++round) {
        dialogs.folders->push_back(music());
        window->scan_folder();
    }
    // The file left out is said, at the first scan and at the next one.
    EXPECT_EQ(s((*dialogs.shown)[1].text), "4 titre(s) ajouté(s)\n0 titre(s) mis à jour\n1 doublon(s) ignoré(s)");
    EXPECT_EQ(s(last_shown().text), "0 titre(s) ajouté(s)\n4 titre(s) mis à jour\n1 doublon(s) ignoré(s)");
    Database db;
    db.open(app_dir.paths().db_file);
    // The file met first keeps the row, and the rescan must not swap it for the other.
    EXPECT_EQ(db.query("SELECT id FROM music_tracks WHERE path=?", {music("a first/song.mp3")}).size(), 1);
    EXPECT_EQ(db.query("SELECT id FROM music_tracks WHERE path=?", {music("b second/song.mp3")}).size(), 0);

    // The diagnostic names it, with the track it duplicates.
    window->diagnose_library();
    // Compared from the end, because the figures at the top of the report are not the subject
    // here.
    EXPECT_TRUE(last_shown().text.endsWith(QStringLiteral("\n\nDoublons ignorés : 1\n%1\n    doublon de %2")
                                               .arg(music("b second/song.mp3"), music("a first/song.mp3"))))
        << s(last_shown().text);
}

// The diagnostic lists a dozen duplicates, then says how many more.
TEST(DiagnosticText, ListsTheFirstDuplicatesThenCountsTheRest)
{
    LibraryHealth health;
    health.total = 20;
    for (int i = 0; i < 14; ++i)
        health.duplicates.append({QStringLiteral("/m/copy %1.mp3").arg(i), i == 0 ? QString() : QStringLiteral("/m/%1.mp3").arg(i)});
    const QStringList lines = health_report_text(health).split(QLatin1Char('\n'));
    // Five figures, a blank line and a heading, one line for the first duplicate, which has no
    // twin, two lines for each of the next eleven, and the closing count: 31 lines. Twelve of the
    // 14 duplicates are listed, which leaves 2.
    ASSERT_EQ(lines.size(), 5 + 2 + 1 + 11 * 2 + 1);
    EXPECT_EQ(s(lines[6]), "Doublons ignorés : 14");
    EXPECT_EQ(s(lines[7]), "/m/copy 0.mp3");  // its twin gone since
    EXPECT_EQ(s(lines[8]), "/m/copy 1.mp3");
    EXPECT_EQ(s(lines[9]), "    doublon de /m/1.mp3");
    EXPECT_EQ(s(lines.last()), "… et 2 autre(s)");
}

// A length TagLib cannot give (here a WAV file in its 64-bit form) is read
// by FFmpeg; a file with no audio keeps none.
TEST_F(ScanTest, LengthTheTagReaderMissesIsReadByFfmpeg)
{
    const QString rf64 = copy_audio(".rf64.wav", music("long recording.wav"));
    // Guards the premise: if the tag reader gave a length for this file, the next line would no
    // longer test the fallback.
    ASSERT_EQ(extract_tags(rf64).duration, 0.0);
    EXPECT_NEAR(read_scan_tags(rf64).duration, 4.0, 0.1);
    const QString noise = music("noise.ogg");
    fixtures::write_file(noise, QByteArray("no audio\n").repeated(100));
    EXPECT_EQ(read_scan_tags(noise).duration, 0.0);
}

TEST_F(WindowScan, AlbumsInOtherScriptsKeepEveryTrack)
{
    // Same tone everywhere: every track falls into one duration bucket.
    const struct {
        const char* folder;
        const char* artist;
        const char* album;
        std::vector<const char*> titles;
    } albums[] = {
        {"kino", "Кино", "Группа крови", {"Группа крови", "Закрой за мной дверь", "Спокойная ночь"}},
        {"yoasobi", "夜遊び", "夜に駆ける", {"夜に駆ける", "群青", "ハルジオン"}},
    };
    for (const auto& album : albums) {
        int n = 0;
        for (const char* title : album.titles) {
            // The files are named by number, so their names cannot stand in for the titles.
            const QString path = copy_audio(".mp3", music(QStringLiteral("%1/%2.mp3").arg(album.folder).arg(++n)));
            // Within an album the artist, album and length bucket are equal, so the title alone
            // separates the tracks. A key that dropped letters outside the Latin script would keep
            // one track of three.
            write_tags(path, {{"TITLE", title}, {"ARTIST", album.artist}, {"ALBUM", album.album}});
        }
    }
    dialogs.folders->push_back(music());
    window->scan_folder();
    EXPECT_EQ(s(last_shown().text), "6 titre(s) ajouté(s)\n0 titre(s) mis à jour");
    EXPECT_EQ(row_count(app_dir.paths().db_file), 6);
}

TEST_F(WindowScan, ReplacedFolderImageShowsAfterRescan)
{
    const QString track = copy_audio(".mp3", music("Album/01 - song.mp3"));
    const QString folder_jpg = music("Album/folder.jpg");
    fixtures::write_file(folder_jpg, fixtures::jpeg_bytes(Qt::yellow, 300, 300));
    dialogs.folders->push_back(music());
    window->scan_folder();
    // The name comes from the image's path and so stays the same when the picture changes; the
    // scan has to notice the change and write the file again.
    const QString cache = safe_cover_name(folder_jpg);

    // The cover was cleaned an hour ago; the folder image is replaced now.
    QFile old_cache(cache);
    // Setting a file's time needs it open, and ReadWrite opens it without cutting its content.
    ASSERT_TRUE(old_cache.open(QIODevice::ReadWrite));
    // Set back an hour so that the new image is clearly newer than the cached cover, however
    // coarse the file system's time stamps are.
    ASSERT_TRUE(old_cache.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old_cache.close();
    fixtures::write_file(folder_jpg, fixtures::jpeg_bytes(Qt::blue, 300, 300));
    dialogs.folders->push_back(music());
    window->scan_folder();

    Database db;
    db.open(app_dir.paths().db_file);
    const QString stored = db.query("SELECT cover_path FROM music_tracks WHERE path=?", {track}).first().text("cover_path");
    EXPECT_EQ(s(stored), s(cache));
    const QColor shown = QImage(stored).pixelColor(150, 150);
    // Yellow is strong in red and has no blue, so the two limits tell the pictures apart and still
    // leave room for JPEG losses.
    EXPECT_LT(shown.red(), 30);
    EXPECT_GT(shown.blue(), 220);
}

TEST_F(WindowScan, NoAudioOrNoFolderWritesNothing)
{
    fixtures::write_file(music("clip.mp4"), "x");
    fixtures::write_file(music("doc.pdf"), "x");
    // No folder was queued, so the chooser is all that is shown: cancelling brings up no box.
    window->scan_folder();  // chooser cancelled
    ASSERT_EQ(dialogs.shown->size(), 1u);
    EXPECT_EQ(s(last_shown().kind), "folder");

    dialogs.folders->push_back(music());
    window->scan_folder();
    EXPECT_EQ(s(last_shown().title), "Scan musique");
    EXPECT_EQ(s(last_shown().text), "Aucun fichier audio trouvé.");
    EXPECT_EQ(row_count(app_dir.paths().db_file), 0);
}

// Closing the window during the scan's event pump closes the connection;
// the scan must stop there, leave nothing committed, and the program must
// leave its event loop normally.
void close_during_scan_then_exit()
{
    // Runs in the child process of the death test below and reports through its exit code, 0 when
    // all conditions hold and 3 otherwise.
    TempAppDir app_dir;
    const QString root = app_dir.file("music");
    for (int n = 0; n < 3; ++n)
        copy_audio(".mp3", QStringLiteral("%1/song %2.mp3").arg(root).arg(n));
    auto window = make_main_window(app_dir.context());
    auto d = std::make_unique<RecordingDialogs>();
    // The dialogs object is about to move into the window; this keeps a hold on the shared list of
    // shown dialogs.
    auto shown = d->shown;
    d->folders->push_back(root);
    window->set_dialogs(std::move(d));
    window->show();
    QTimer::singleShot(0, window.get(), [&] {
        // Queued before the click, so the close waits for the scan's first event pump and lands in
        // the middle of the scan. Posted after the click, it would come when the scan is over.
        QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection);
        window->scan_btn->click();
    });
    // A failed action would only show as its one line on standard error.
    testing::internal::CaptureStderr();
    const int code = test_app().exec();
    const std::string errors = testing::internal::GetCapturedStderr();
    // A single dialog is the chooser: a stopped scan shows no result box. The connection must be
    // closed, no row committed, and no failure reported on standard error.
    const bool ok = code == 0 && !window->library().database().is_open() && shown->size() == 1 && row_count(app_dir.paths().db_file) == 0 &&
                    errors.find("Velora:") == std::string::npos;
    // std::exit does not destroy local objects, so the window is taken down by hand first.
    window.reset();
    // The captured text is passed on, so a failing run still shows what was said.
    std::fprintf(stderr, "%s", errors.c_str());
    std::exit(ok ? 0 : 3);
}

TEST(ScanClose, ClosingTheWindowStopsTheScanWithoutCommit)
{
    // The threadsafe style starts the test program again for the child instead of going on from a
    // plain fork, so the child sets up its own application in main().
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(close_during_scan_then_exit(), testing::ExitedWithCode(0), "");
}

// Each track keeps a cover name of its own, but the same picture is one
// file on disk: the album's tracks are hard links to the first one written.
TEST_F(ScanTest, TracksCarryingOnePictureShareOneCoverFile)
{
    const QByteArray album_cover = fixtures::jpeg_bytes(Qt::darkGreen, 900, 900);
    const QByteArray other_cover = fixtures::jpeg_bytes(Qt::darkRed, 900, 900);
    for (int n = 1; n <= 4; ++n) {
        const QString path = copy_audio(".mp3", music(QStringLiteral("Album/%1.mp3").arg(n)));
        write_tags(path, {{"TITLE", QStringLiteral("Titre %1").arg(n).toStdString()}, {"ARTIST", "Groupe"}});
        // Tracks 1 to 3 carry the same picture bytes and track 4 another picture.
        fixtures::add_apic(path, {{TagLib::ID3v2::AttachedPictureFrame::FrontCover, n == 4 ? other_cover : album_cover}});
    }
    LibraryController library(app_dir.context().library);
    library.scan_folder(music());

    Database db;
    db.open(app_dir.paths().db_file);
    const auto rows = db.query("SELECT path, cover_path FROM music_tracks ORDER BY path");
    ASSERT_EQ(rows.size(), 4);
    QSet<QString> names;
    // Two names with one inode number are the same file on disk, which is how hard links are
    // recognised.
    QSet<ino_t> files;
    for (const DbRow& r : rows) {
        const QString cover = r.text("cover_path");
        SCOPED_TRACE(s(cover));
        // The path must come back unchanged, so each linked name also passes the check on cover
        // paths.
        EXPECT_EQ(s(sanitize_cover_file(cover)), s(cover));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(cover).constData(), &st), 0);
        names << cover;
        files << st.st_ino;
        // The link count is the number of names a file has: 3 for the album picture and 1 for the
        // other. A higher count would mean a name left over that no track uses.
        EXPECT_EQ(st.st_nlink, r.text("path").endsWith("4.mp3") ? 1u : 3u);
    }
    EXPECT_EQ(names.size(), 4);
    EXPECT_EQ(files.size(), 2);
}

TEST_F(WindowScan, DiagnosticCountsTheFiveFigures)
{
    window->diag_btn->click();
    EXPECT_EQ(s(last_shown().title), "Diagnostic bibliothèque");
    EXPECT_EQ(s(last_shown().text), "Total : 0\nIntrouvables : 0\nSans pochette : 0\nSans artiste : 0\nFavoris : 0");

    const QString present = copy_audio(".mp3", music("here.mp3"));
    const QString good_cover = cover_settings().covers_dir + "/cover_0123456789abcdef.jpg";
    fixtures::write_file(good_cover, fixtures::jpeg_bytes(Qt::darkCyan));
    // The file is never written, so a row naming it must count as having no cover.
    const QString gone_cover = cover_settings().covers_dir + "/cover_fedcba9876543210.jpg";
    Database& db = window->library().database();
    const QString sql = "INSERT INTO music_tracks (path, title, artist, cover_path, favorite) VALUES (?, ?, ?, ?, ?)";
    db.execute(sql, {present, "Kept", "Band", good_cover, 1});
    db.execute(sql, {music("gone.mp3"), "Gone", "", "", 0});
    // The added x makes a path with no file behind it, next to one that exists.
    db.execute(sql, {present + "x", "Spaces", "   ", gone_cover, 0});
    db.execute(sql, {music("null.mp3"), "Null", QVariant(), QVariant(), 2});
    db.commit();

    window->diagnose_library();
    // Only here.mp3 exists, so 3 of 4 are not found. It is also the one row with a cover on disk;
    // the others have an empty, a lost and a NULL one. Favourites are 2 because the value 2 counts
    // as well as 1.
    EXPECT_EQ(s(last_shown().text), "Total : 4\nIntrouvables : 3\nSans pochette : 3\nSans artiste : 2\nFavoris : 2");
}
}  // namespace

int main(int argc, char** argv)
{
    // Made before the tests because they use windows and event loops. A death test's child passes
    // through main() too and gets the same setup.
    test_app();
    init_cover_pipeline(argv[0], {});
    // Takes GoogleTest's own flags out of argv, so a filter given on the command line works.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
