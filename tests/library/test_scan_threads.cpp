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

#include "audio_fixtures.h"
#include "library/covers.h"
#include "library/database.h"
#include "library/library_controller.h"
#include "library/scan.h"
#include "library/track_store.h"
#include "support/helpers.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {
using fixtures::add_apic;
using fixtures::copy_audio;
using fixtures::jpeg_bytes;
using fixtures::write_file;
using fixtures::write_tags;
using Picture = TagLib::ID3v2::AttachedPictureFrame;

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray encoded(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture with some detail, so its cleaned copy is not a flat block.
QByteArray gradient_jpeg(int seed, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255 / w + seed * 40) % 256, (y * 255 / h + seed * 70) % 256, (seed * 97) % 256));
    return encoded(image, "JPG");
}

// Transparent on its left half.
QByteArray alpha_png(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(w / 2, 0, w - w / 2, h, QColor(200, 40, 90));
    painter.end();
    return encoded(image, "PNG");
}

QString track(const QString& folder, const QString& name, const std::map<std::string, std::string>& tags,
              const QString& suffix = QStringLiteral(".mp3"))
{
    const QString path = copy_audio(suffix, folder + QLatin1Char('/') + name + suffix);
    write_tags(path, tags);
    return path;
}

std::map<std::string, std::string> tags_of(const QString& title, const QString& artist, const QString& album)
{
    return {{"TITLE", title.toStdString()}, {"ARTIST", artist.toStdString()}, {"ALBUM", album.toStdString()}};
}

// A library with a bit of everything a real one holds, and the files that
// have gone wrong in the field.
void make_hostile_library(const QString& root)
{
    // Folder image only.
    for (int n = 1; n <= 3; ++n)
        track(root + "/Alpha", QStringLiteral("0%1 - track").arg(n), tags_of(QStringLiteral("Alpha %1").arg(n), "Velvet Tide", "Alpha"));
    write_file(root + "/Alpha/folder.jpg", gradient_jpeg(1, 300, 300));

    // Every track carries the album's picture, larger than the box.
    const QByteArray beta_art = gradient_jpeg(2, 1000, 1000);
    for (int n = 1; n <= 4; ++n) {
        const QString path = track(root + "/Beta", QStringLiteral("0%1").arg(n), tags_of(QStringLiteral("Beta %1").arg(n), "Kino", "Beta"));
        add_apic(path, {{Picture::FrontCover, beta_art}});
    }

    // Every other track carries it, the others take the folder image.
    const QByteArray gamma_art = gradient_jpeg(3, 640, 480);
    for (int n = 1; n <= 4; ++n) {
        const QString path = track(root + "/Gamma", QStringLiteral("0%1").arg(n), tags_of(QStringLiteral("Gamma %1").arg(n), "Ария", "Гамма"));
        if (n % 2)
            add_apic(path, {{Picture::FrontCover, gamma_art}});
    }
    write_file(root + "/Gamma/folder.jpg", gradient_jpeg(4, 1200, 1200));

    // Broken folder images: garbage, SVG under a JPEG name, too small. The
    // broken one is listed and the next name is taken.
    track(root + "/Broken", "a", tags_of("Broken A", "X", "Broken"));
    track(root + "/Broken", "b", tags_of("Broken B", "X", "Broken"));
    write_file(root + "/Broken/folder.jpg", QByteArray(100, 'x'));
    write_file(root + "/Broken/cover.jpg", gradient_jpeg(5, 200, 200));
    track(root + "/Svg", "a", tags_of("Svg A", "Y", "Svg"));
    track(root + "/Svg", "b", tags_of("Svg B", "Y", "Svg"));
    write_file(root + "/Svg/folder.jpg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    track(root + "/Tiny", "a", tags_of("Tiny A", "Z", "Tiny"));
    write_file(root + "/Tiny/folder.jpg", QByteArray(20, 'j'));
    // Listed before the scan: refused although it is fine.
    track(root + "/Listed", "a", tags_of("Listed A", "W", "Listed"));
    write_file(root + "/Listed/folder.jpg", gradient_jpeg(6, 100, 100));

    // Two unnamed pictures: no cover; one alone, with transparency: the cover.
    track(root + "/Two", "a", tags_of("Two A", "V", "Two"));
    write_file(root + "/Two/front.png", alpha_png(50, 50));
    write_file(root + "/Two/back.png", alpha_png(60, 60));
    track(root + "/Single", "a", tags_of("Single A", "U", "Single"));
    write_file(root + "/Single/art.png", alpha_png(1100, 700));

    // Embedded pictures that go wrong, with a folder image to fall back on.
    const QString odd = root + "/Odd";
    write_file(odd + "/folder.jpg", gradient_jpeg(7, 400, 400));
    add_apic(track(odd, "garbage", tags_of("Odd garbage", "T", "Odd")), {{Picture::FrontCover, "not a picture at all, only words"}});
    const QByteArray whole = gradient_jpeg(8, 500, 500);
    add_apic(track(odd, "truncated", tags_of("Odd truncated", "T", "Odd")), {{Picture::FrontCover, whole.left(whole.size() / 2)}});
    add_apic(track(odd, "huge", tags_of("Odd huge", "T", "Odd")), {{Picture::FrontCover, with_declared_size(whole, 9000, 9000)}});
    add_apic(track(odd, "alpha", tags_of("Odd alpha", "T", "Odd")), {{Picture::FrontCover, alpha_png(300, 300)}});
    // The same bytes as Beta's picture, in another folder.
    add_apic(track(odd, "beta again", tags_of("Odd beta", "T", "Odd")), {{Picture::FrontCover, beta_art}});
    // The same picture twice in a row, the second under another type.
    add_apic(track(odd, "back first", tags_of("Odd back", "T", "Odd")),
             {{Picture::BackCover, gamma_art}, {Picture::FrontCover, beta_art}});

    // MP4 cover, FLAC without picture.
    const QString m4a = track(root + "/Formats", "m4a", tags_of("Formats m4a", "S", "Formats"), ".m4a");
    fixtures::add_covr(m4a, {gradient_jpeg(9, 700, 700)});
    track(root + "/Formats", "flac", tags_of("Formats flac", "S", "Formats"), ".flac");

    // Duplicates: the first in walk order wins.
    track(root + "/Dupes/a", "song", tags_of("Same Song", "Same Band", "Same"));
    add_apic(track(root + "/Dupes/b", "song", tags_of("Same Song", "Same Band", "Same")), {{Picture::FrontCover, beta_art}});

    // The file of a stored row whose own file is gone (see seed_database).
    track(root + "/Moved", "moved", tags_of("Moved Song", "Mover", "Moves"));

    // Not audio at all, a name that is not UTF-8, links.
    write_file(root + "/Beta/Noise Maker - Static.mp3", QByteArray("no audio in here\n").repeated(100));
    const QByteArray raw = QFile::encodeName(root + "/Alpha") + "/d\xe9j\xe0.mp3";
    const QByteArray audio = read_all(fixtures::base_audio(".mp3"));
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, audio.constData(), audio.size()), audio.size());
    ::close(fd);
    QFile::link(root, root + "/Alpha/back to root");
    QFile::link(root + "/Alpha/01 - track.mp3", root + "/c link.mp3");
    ::mkfifo(QFile::encodeName(root + "/Beta/pipe.mp3").constData(), 0644);
}

// What a data folder holds before the scan: a row for a file still there, a
// row whose file moved into the library, and a listed folder image.
void seed_data(const TempAppDir& app, const QString& music)
{
    Database db;
    db.open(app.paths().db_file);
    create_tracks_table(db);
    const QString sql = QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, duration, favorite, play_count) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
    db.execute(sql, {QDir::toNativeSeparators(music + "/Alpha/02 - track.mp3"), "Old title", "Old", "Old", 1.0, 1, 3});
    db.execute(sql, {"/gone/moved.mp3", "Moved Song", "Mover", "Moves", 4.0, 1, 7});
    db.commit();
    save_invalid_covers({QDir::toNativeSeparators(music + "/Listed/folder.jpg"), QStringLiteral("/elsewhere/x.jpg")});
    set_cover_settings(cover_settings());  // reads the list back
}

// Everything a scan leaves behind. The data folder differs between runs,
// so it is written as "<data>".
struct ScanResult {
    QStringList rows;                 // every column but the two times, by id
    QMap<QString, QByteArray> covers; // covers folder: name and bytes
    QByteArray rejected_file;
    QStringList rejected;             // in memory, sorted
    QVector<qsizetype> progress;      // scan_progress indexes in order
    int added = -1;
    int updated = -1;

    bool operator==(const ScanResult&) const = default;
};

void PrintTo(const ScanResult& r, std::ostream* os)
{
    *os << r.added << " added, " << r.updated << " updated, " << r.rows.size() << " rows, " << r.covers.size()
        << " covers, " << r.rejected.size() << " rejected\n";
    for (const QString& row : r.rows)
        *os << "  " << row.toStdString() << "\n";
    for (auto it = r.covers.begin(); it != r.covers.end(); ++it)
        *os << "  " << it.key().toStdString() << " " << QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex().left(12).toStdString() << "\n";
    for (const QString& path : r.rejected)
        *os << "  rejected " << path.toStdString() << "\n";
}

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
    const QString data = QDir::toNativeSeparators(app.path());
    auto anonymous = [&](QString text) { return text.replace(data, QStringLiteral("<data>")); };

    Database db;
    db.open(app.paths().db_file);
    for (const DbRow& row : db.query(QStringLiteral("SELECT * FROM music_tracks ORDER BY id"))) {
        const TrackRow t = TrackRow::from_row(row);
        result.rows << anonymous(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12")
                                     .arg(t.id)
                                     .arg(t.path, t.title, t.artist, t.album, t.year, t.genre)
                                     .arg(t.duration, 0, 'f', 3)
                                     .arg(t.cover_path)
                                     .arg(t.favorite)
                                     .arg(t.play_count)
                                     .arg(t.last_played));
    }
    const QDir covers(app.paths().covers_dir);
    for (const QString& name : covers.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        result.covers.insert(name, read_all(covers.filePath(name)));
    result.rejected_file = anonymous(QString::fromUtf8(read_all(app.paths().invalid_covers_file))).toUtf8();
    for (const QString& path : invalid_covers())
        result.rejected << anonymous(path);
    result.rejected.sort();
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
