// The scan on worker threads against the scan file by file: on the same
// libraries (hostile files included) both leave the same rows, the same
// covers folder and the same rejected-covers list, however many workers read
// and whether pictures are remembered within the scan.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan_fixtures.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/files/scan.h"
#include "library/store/track_store.h"
#include "support/helpers.h"

namespace {
using namespace fixtures;

ScanResult scan_once(const QString& music, const ScanOptions& options, bool seed)
{
    TempAppDir app;
    if (seed)
        seed_data(app, music);
    ScanResult result;
    {
        LibraryController library(app.context().library);
        QObject::connect(&library, &LibraryController::scan_finished, [&](int a, int u) {
            result.added = a;
            result.updated = u;
        });
        QObject::connect(&library, &LibraryController::scan_progress,
                         [&](qsizetype index, qsizetype, const QString&) { result.progress.append(index); });
        library.scan_folder(music, options);
    }
    const ScanResult stored = read_scan_result(app);
    result.rows = stored.rows;
    result.covers = stored.covers;
    result.rejected_file = stored.rejected_file;
    result.rejected = stored.rejected;
    return result;
}

class ScanThreads : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_dir = new QTemporaryDir;
        make_hostile_library(hostile());
    }
    static void TearDownTestSuite()
    {
        // A name that is not UTF-8 cannot be removed through its decoded text.
        ::unlink((QFile::encodeName(hostile()) + "/Alpha/d\xe9j\xe0.mp3").constData());
        delete library_dir;
        library_dir = nullptr;
    }
    static QString hostile() { return library_dir->filePath(QStringLiteral("hostile")); }
    static QTemporaryDir* library_dir;
};
QTemporaryDir* ScanThreads::library_dir = nullptr;

TEST_F(ScanThreads, WorkersLeaveWhatTheFileByFileScanLeaves)
{
    // One worker and no memory of pictures: the scan as it always ran.
    const ScanResult sequential = scan_once(hostile(), ScanOptions::file_by_file(), true);

    // The fixture does what it is meant to: files of every kind were met.
    EXPECT_GT(sequential.added, 25);
    EXPECT_EQ(sequential.updated, 2);
    const QString music = QDir::toNativeSeparators(hostile());
    for (const char* refused : {"/Broken/folder.jpg", "/Svg/folder.jpg", "/Tiny/folder.jpg", "/Listed/folder.jpg"})
        EXPECT_TRUE(sequential.rejected.contains(music + QDir::toNativeSeparators(refused))) << refused;
    EXPECT_EQ(sequential.rejected.size(), 5);
    EXPECT_GT(sequential.covers.size(), 10);
    auto cover_of = [&](const char* tail) {
        for (const QString& row : sequential.rows)
            if (row.section(QLatin1Char('|'), 1, 1).endsWith(QDir::toNativeSeparators(QLatin1String(tail))))
                return row.section(QLatin1Char('|'), 8, 8);
        return QStringLiteral("(no row)");
    };
    // Undecodable or oversized embedded pictures fall back to the folder image.
    EXPECT_FALSE(cover_of("/Odd/garbage.mp3").isEmpty());
    EXPECT_EQ(cover_of("/Odd/garbage.mp3"), cover_of("/Odd/huge.mp3"));
    EXPECT_NE(cover_of("/Odd/truncated.mp3"), cover_of("/Odd/huge.mp3"));
    EXPECT_EQ(cover_of("/Broken/a.mp3"), cover_of("/Broken/b.mp3"));
    EXPECT_EQ(cover_of("/Svg/a.mp3"), QString());
    EXPECT_EQ(cover_of("/Dupes/b/song.mp3"), QStringLiteral("(no row)"));
    QVector<qsizetype> in_order;
    for (qsizetype i = 1; i <= sequential.progress.size(); ++i)
        in_order << i;
    EXPECT_EQ(sequential.progress, in_order);

    const ScanOptions variants[] = {{1, true}, {2, false}, {2, true}, {8, true}, {0, true}};
    for (const ScanOptions& options : variants) {
        SCOPED_TRACE(testing::Message() << options.workers << " workers, memo " << options.reuse_pictures);
        EXPECT_EQ(scan_once(hostile(), options, true), sequential);
    }
}

TEST_F(ScanThreads, RescanWhileTheWindowChecksItsCoversMarksNothing)
{
    TempAppDir app;
    LibraryController library(app.context().library);
    library.scan_folder(hostile(), {4, true});
    Database db;
    db.open(app.paths().db_file);
    QStringList shown;
    for (const DbRow& row : db.query(QStringLiteral("SELECT cover_path FROM music_tracks WHERE cover_path != ''")))
        shown << row.text(QStringLiteral("cover_path"));
    ASSERT_GT(shown.size(), 10);
    const QSet<QString> listed_before = invalid_covers();

    // The full rescan writes every embedded cover again while the cards, on
    // this thread, check theirs at each step: none may be caught half written.
    ScanOptions full{4, true};
    full.full = true;
    int checks = 0;
    QObject::connect(&library, &LibraryController::scan_progress, [&](qsizetype, qsizetype, const QString&) {
        for (const QString& cover : shown) {
            EXPECT_EQ(sanitize_cover_file(cover), cover);
            ++checks;
        }
    });
    for (int round = 0; round < 3; ++round)
        library.scan_folder(hostile(), full);
    EXPECT_GT(checks, 0);
    EXPECT_EQ(invalid_covers(), listed_before);
    const QStringList leftovers = QDir(app.paths().covers_dir).entryList({QStringLiteral("*.part")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
}

TEST_F(ScanThreads, ClosingMidScanStopsTheWorkersWithoutCommit)
{
    TempAppDir app;
    LibraryController library(app.context().library);
    bool finished = false;
    QObject::connect(&library, &LibraryController::scan_finished, [&] { finished = true; });
    QObject::connect(&library, &LibraryController::scan_progress, [&](qsizetype index, qsizetype, const QString&) {
        if (index == 6)
            library.close();
    });
    library.scan_folder(hostile(), {4, true});
    EXPECT_FALSE(finished);
    EXPECT_FALSE(library.database().is_open());
    EXPECT_EQ(row_count(app.paths().db_file), 0);
}

// A collection of thousands of folders takes a while to walk; the window
// keeps answering meanwhile, and closing it then ends the scan before its
// first file.
TEST_F(ScanThreads, ClosingDuringTheWalkEndsTheScanBeforeAnyFile)
{
    TempAppDir app;
    const QString root = app.file("music");
    for (int n = 0; n < 4000; ++n)
        QDir().mkpath(QStringLiteral("%1/folder %2").arg(root).arg(n, 4, 10, QLatin1Char('0')));
    for (int n = 0; n < 3; ++n)
        copy_audio(".mp3", QStringLiteral("%1/folder 3999/song %2.mp3").arg(root).arg(n));
    LibraryController library(app.context().library);
    int progress = 0;
    bool ended = false;
    QObject::connect(&library, &LibraryController::scan_progress, [&] { ++progress; });
    QObject::connect(&library, &LibraryController::scan_finished, [&] { ended = true; });
    QObject::connect(&library, &LibraryController::scan_nothing_found, [&] { ended = true; });
    QTimer::singleShot(0, &library, [&] { library.close(); });
    library.scan_folder(root, {2, true});
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(library.database().is_open());
    EXPECT_EQ(row_count(app.paths().db_file), 0);
}

// A second scan asked for from the first one's event loop (the button
// clicked again) does nothing: the first ends with its own counts and one
// commit.
TEST_F(ScanThreads, AScanAskedForDuringAScanDoesNothing)
{
    TempAppDir app;
    const QString first = app.file("first");
    const QString second = app.file("second");
    for (int n = 0; n < 4; ++n) {
        for (const QString& folder : {first, second}) {
            const QString path = copy_audio(".mp3", QStringLiteral("%1/song %2.mp3").arg(folder).arg(n));
            write_tags(path, {{"TITLE", QStringLiteral("%1 %2").arg(QFileInfo(folder).fileName()).arg(n).toStdString()}});
        }
    }
    LibraryController library(app.context().library);
    QVector<int> added;
    QObject::connect(&library, &LibraryController::scan_finished, [&](int a, int) { added.append(a); });
    QObject::connect(&library, &LibraryController::scan_progress, [&](qsizetype index, qsizetype, const QString&) {
        if (index == 2) {
            EXPECT_TRUE(library.scanning());
            library.scan_folder(second, {2, true});
        }
    });
    library.scan_folder(first, {2, true});
    EXPECT_FALSE(library.scanning());
    EXPECT_EQ(std::vector<int>(added.begin(), added.end()), std::vector<int>{4});
    EXPECT_EQ(library.search_ids(QString(), QStringLiteral("all")).size(), 4);
}

// 300 small files in 30 albums: pictures in every track, in every other
// track, or only beside them, some folder images broken.
void make_small_library(const QString& root)
{
    for (int a = 0; a < 30; ++a) {
        const QString folder = QStringLiteral("%1/artist %2/album %3").arg(root).arg(a % 7).arg(a);
        const QByteArray art = gradient_jpeg(a, 120 + a, 100);
        for (int t = 0; t < 10; ++t) {
            const QString path = track(folder, QStringLiteral("%1 - song").arg(t), tags_of(QStringLiteral("Song %1.%2").arg(a).arg(t), QStringLiteral("Artist %1").arg(a % 7), QStringLiteral("Album %1").arg(a)));
            if ((a % 3 == 0) || (a % 3 == 1 && t % 2 == 0))
                add_apic(path, {{Picture::FrontCover, art}});
        }
        if (a % 3 != 0)
            write_file(folder + "/folder.jpg", a % 5 == 4 ? QByteArray(64, 'b') : gradient_jpeg(a + 100, 150, 150));
    }
}

TEST_F(ScanThreads, EightWorkersTwentyTimesGiveTheSameResultEveryTime)
{
    const QString root = library_dir->filePath(QStringLiteral("small"));
    make_small_library(root);
    const ScanResult sequential = scan_once(root, ScanOptions::file_by_file(), false);
    ASSERT_EQ(sequential.added, 300);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const ScanResult threaded = scan_once(root, {8, true}, false);
        ASSERT_EQ(threaded, sequential);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    test_app();
    init_cover_pipeline(argv[0], {});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
