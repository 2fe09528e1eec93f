// The program killed or starved in the middle of a write: a helper built
// like the real program (window, data folder, cover pipeline) is killed with
// SIGKILL or run under a file-size limit, then its files are checked.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "library/audio_fixtures.h"
#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "library/store/path_text.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/files/scan.h"
#include "support/helpers.h"

namespace {

// Distinct names without digits, each led by its folder's name, so every
// file gets its own title and no two are taken for duplicates.
QString letters(int n)
{
    QString s;
    for (int i = 0; i < 3; ++i, n /= 26)
        s.prepend(QChar(u'a' + n % 26));
    return s;
}

QStringList make_tracks(const QString& folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << fixtures::copy_audio(QStringLiteral(".mp3"), QDir(folder).filePath(QStringLiteral("%1 %2.mp3").arg(QDir(folder).dirName(), letters(i))));
    return paths;
}

struct Rows {
    QString integrity;
    QHash<QString, QString> cover_by_path;
};

Rows read_rows(const QString& db_file)
{
    Database db;
    db.open(db_file);
    Rows rows;
    rows.integrity = db.query(QStringLiteral("PRAGMA integrity_check")).value(0).text(QStringLiteral("integrity_check"));
    for (const DbRow& row : db.query(QStringLiteral("SELECT path, cover_path FROM music_tracks")))
        rows.cover_by_path.insert(row.text(QStringLiteral("path")), row.text(QStringLiteral("cover_path")));
    return rows;
}

// Runs a full scan to its end and returns the helper's output.
QString run_scan(QProcess& proc, const QString& data, const QString& music)
{
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(QStringLiteral(CRASH_HELPER), {QStringLiteral("scan"), data, music});
    EXPECT_TRUE(proc.waitForFinished(300000));  // the sanitizer build scans slowly
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
    return QString::fromUtf8(proc.readAllStandardOutput());
}

QSet<QString> numbered_paths(const QString& prefix, int count)
{
    QSet<QString> paths;
    for (int i = 0; i < count; ++i)
        paths.insert(QStringLiteral("/music/%1/album %2/folder.jpg").arg(prefix).arg(i, 6, 10, QLatin1Char('0')));
    return paths;
}

}  // namespace

TEST(CrashSafety, KilledMidScanKeepsTheCommittedRowsAndASoundDatabase)
{
    test_app();
    QTemporaryDir data;
    QTemporaryDir music;
    const QStringList before = make_tracks(music.filePath(QStringLiteral("avant")), 10);
    const QStringList during = make_tracks(music.filePath(QStringLiteral("pendant")), 600);

    QProcess first;
    const QString out = run_scan(first, data.path(), music.filePath(QStringLiteral("avant")));
    ASSERT_TRUE(out.contains(QStringLiteral("10 titre(s) ajouté(s)"))) << out.toStdString();

    // Killed once it is well into the second scan, its transaction open.
    QProcess second;
    second.start(QStringLiteral(CRASH_HELPER), {QStringLiteral("scan"), data.path(), music.filePath(QStringLiteral("pendant"))});
    int reached = 0;
    QString seen;
    while (reached < 40 && second.waitForReadyRead(60000)) {
        while (second.canReadLine()) {
            const QString line = QString::fromUtf8(second.readLine()).trimmed();
            seen += line + QLatin1Char('\n');
            if (line.startsWith(QLatin1String("Scan ")))
                reached = line.mid(5).section(QLatin1Char('/'), 0, 0).toInt();
        }
    }
    second.kill();
    ASSERT_TRUE(second.waitForFinished(30000));
    ASSERT_GE(reached, 40) << seen.toStdString();
    ASSERT_FALSE(seen.contains(QStringLiteral("done"))) << "the scan ended before the kill";

    const Rows rows = read_rows(QDir(data.path()).filePath(QStringLiteral("velora_music_qt.sqlite3")));
    EXPECT_EQ(rows.integrity, QStringLiteral("ok"));
    for (const QString& path : before)
        EXPECT_TRUE(rows.cover_by_path.contains(path_text(path))) << path.toStdString();
    EXPECT_EQ(rows.cover_by_path.size(), before.size()) << "rows of the killed scan were kept";

    // The next run opens the same file and finishes the scan.
    QProcess third;
    const QString again = run_scan(third, data.path(), music.filePath(QStringLiteral("pendant")));
    EXPECT_TRUE(again.contains(QStringLiteral("600 titre(s) ajouté(s)"))) << again.toStdString();
    EXPECT_EQ(read_rows(QDir(data.path()).filePath(QStringLiteral("velora_music_qt.sqlite3"))).cover_by_path.size(),
              before.size() + during.size());
}

// A background pass killed while it stores its rows: what was committed
// before it and by its short transactions is whole, file by file, and the
// next start's pass stores everything.
TEST(CrashSafety, KilledMidBackgroundPassKeepsWhatWasCommittedAndTheNextStartFinishes)
{
    test_app();
    QTemporaryDir data;
    QTemporaryDir music;
    const QStringList before = make_tracks(music.filePath(QStringLiteral("avant")), 10);
    QProcess first;
    const QString out = run_scan(first, data.path(), music.path());
    ASSERT_TRUE(out.contains(QStringLiteral("10 titre(s) ajouté(s)"))) << out.toStdString();

    // Added while the program was closed; each carries a picture of its own,
    // so the pass takes long enough to be caught in the middle.
    const QStringList during = make_tracks(music.filePath(QStringLiteral("pendant")), 400);
    for (int i = 0; i < during.size(); ++i)
        fixtures::add_apic(during[i], {{TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                                        fixtures::jpeg_bytes(QColor::fromHsv(i % 360, 200, 40 + i % 200), 900, 900)}});

    const QString db_file = QDir(data.path()).filePath(QStringLiteral("velora_music_qt.sqlite3"));
    auto refresh = [&](QProcess& proc) {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral(CRASH_HELPER), {QStringLiteral("refresh"), data.path(), QStringLiteral("-")});
    };
    QProcess second;
    refresh(second);
    int reached = 0;
    QString seen;
    while (reached < 20 && second.waitForReadyRead(60000)) {
        while (second.canReadLine()) {
            const QString line = QString::fromUtf8(second.readLine()).trimmed();
            seen += line + QLatin1Char('\n');
            if (line.startsWith(QLatin1String("Pass ")))
                reached = line.mid(5).section(QLatin1Char('/'), 0, 0).toInt() - 10;  // the 10 unchanged come first
        }
    }
    second.kill();
    ASSERT_TRUE(second.waitForFinished(30000));
    ASSERT_GE(reached, 20) << seen.toStdString();
    ASSERT_FALSE(seen.contains(QStringLiteral("done"))) << "the pass ended before the kill";

    // The pass commits about every half second: what it committed is kept,
    // file by file whole (its row, its stamp, its cover on disk).
    const Rows rows = read_rows(db_file);
    EXPECT_EQ(rows.integrity, QStringLiteral("ok"));
    EXPECT_GE(rows.cover_by_path.size(), before.size());
    EXPECT_LT(rows.cover_by_path.size(), before.size() + during.size()) << "the whole pass was kept";
    for (const QString& path : before)
        EXPECT_TRUE(rows.cover_by_path.contains(path_text(path))) << path.toStdString();
    for (auto it = rows.cover_by_path.cbegin(); it != rows.cover_by_path.cend(); ++it)
        EXPECT_TRUE(it.value().isEmpty() || QFileInfo::exists(it.value())) << it.key().toStdString();
    {
        Database db;
        db.open(db_file);
        EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) AS n FROM track_files")).first().integer(QStringLiteral("n")),
                  rows.cover_by_path.size());
        EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) AS n FROM library_folders")).first().integer(QStringLiteral("n")), 1);
    }

    // The next start: its pass stores what the killed one did not.
    QProcess third;
    refresh(third);
    ASSERT_TRUE(third.waitForFinished(300000));
    EXPECT_TRUE(QString::fromUtf8(third.readAllStandardOutput()).contains(QStringLiteral("done")));
    const Rows after = read_rows(db_file);
    EXPECT_EQ(after.cover_by_path.size(), before.size() + during.size());
    for (const QString& path : during)
        EXPECT_FALSE(after.cover_by_path.value(path_text(path)).isEmpty()) << path.toStdString();
}

// A « ♥ » clicked during a long scan or a long pass, then the program
// killed a second later: the favourite is kept. A pass commits it between
// two of its short transactions; a scan, all or nothing, keeps it in a small
// file of its own, written to the catalogue at the next start.
TEST(CrashSafety, AFavouriteClickedASecondBeforeAKillIsKept)
{
    test_app();
    for (const char* mode : {"refresh-favorite", "scan-favorite"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir data;
        QTemporaryDir music;
        const bool scan = QLatin1String(mode).startsWith(QLatin1String("scan"));
        make_tracks(music.filePath(QStringLiteral("avant")), 10);
        // The pass goes over the whole music folder; the scan, over a new one.
        QProcess first;
        const QString out =
            run_scan(first, data.path(), scan ? music.filePath(QStringLiteral("avant")) : music.path());
        ASSERT_TRUE(out.contains(QStringLiteral("10 titre(s) ajouté(s)"))) << out.toStdString();
        const QStringList during = make_tracks(music.filePath(QStringLiteral("pendant")), 400);
        for (int i = 0; i < during.size(); ++i)
            fixtures::add_apic(during[i], {{TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                                            fixtures::jpeg_bytes(QColor::fromHsv(i % 360, 200, 40 + i % 200), 900, 900)}});

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // On one core the work outlasts the second after the click.
        second.setChildProcessModifier([] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            sched_setaffinity(0, sizeof(one), &one);
        });
        second.start(QStringLiteral(CRASH_HELPER),
                     {QString::fromLatin1(mode), data.path(),
                      scan ? music.filePath(QStringLiteral("pendant")) : QStringLiteral("-")});
        QString seen;
        while (!seen.contains(QStringLiteral("favorite\n")) && second.waitForReadyRead(120000))
            seen += QString::fromUtf8(second.readAll());
        ASSERT_TRUE(seen.contains(QStringLiteral("favorite\n"))) << seen.toStdString();
        QThread::msleep(1000);
        second.kill();
        ASSERT_TRUE(second.waitForFinished(30000));
        seen += QString::fromUtf8(second.readAll());
        ASSERT_FALSE(seen.contains(QStringLiteral("done"))) << "the work ended before the kill";

        const QString db_file = QDir(data.path()).filePath(QStringLiteral("velora_music_qt.sqlite3"));
        if (!scan) {
            Database db;
            db.open(db_file);
            EXPECT_EQ(db.query(QStringLiteral("SELECT favorite FROM music_tracks WHERE id=1")).first().integer(
                          QStringLiteral("favorite")),
                      1);
        }
        // The next start: the favourite is there, once, and the scan's rows
        // are not.
        LibraryContext context;
        context.db_file = db_file;
        LibraryController library(context);
        EXPECT_EQ(library.pending_writes(), 0);
        EXPECT_EQ(library.read_track(1)->favorite, 1);
        EXPECT_EQ(library.read_track(2)->favorite, 0);
        EXPECT_EQ(library.search_ids(QString(), QStringLiteral("favorites")), QVector<qint64>{1});
        if (scan) {
            EXPECT_EQ(read_rows(db_file).cover_by_path.size(), 10);
        }
    }
}

TEST(CrashSafety, RejectedCoversListKilledMidRewriteIsTheOldOrTheNewList)
{
    TempAppDir app;
    const QSet<QString> old_list = numbered_paths(QStringLiteral("old"), 500);
    const QSet<QString> lists[2] = {numbered_paths(QStringLiteral("a"), 20000), numbered_paths(QStringLiteral("b"), 20000)};
    save_invalid_covers(old_list);
    ASSERT_EQ(read_invalid_covers(), old_list);

    // The two new lists have the same length; any other size on disk is a
    // list caught mid-write, and the kill is sent at once.
    save_invalid_covers(lists[0]);
    const qint64 new_size = QFileInfo(cover_settings().invalid_covers_file).size();
    save_invalid_covers(old_list);
    const qint64 old_size = QFileInfo(cover_settings().invalid_covers_file).size();
    const QByteArray list_file = QFile::encodeName(cover_settings().invalid_covers_file);

    int saw_new = 0;
    for (int round = 0; round < 25; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(CRASH_HELPER), {QStringLiteral("covers"), app.path(), QStringLiteral("20000")});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Every other kill comes after a first complete rewrite.
        if (round % 2) {
            ASSERT_TRUE(writer.waitForReadyRead(30000));
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 deadline_ms = 20 + QRandomGenerator::global()->bounded(400);
        struct stat st {};
        while (clock.elapsed() < deadline_ms) {
            if (::stat(list_file.constData(), &st) == 0 && st.st_size != old_size && st.st_size != new_size)
                break;
        }
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));

        QFile file(cover_settings().invalid_covers_file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round << ": " << error.errorString().toStdString();
        const QSet<QString> now = read_invalid_covers();
        ASSERT_TRUE(now == old_list || now == lists[0] || now == lists[1]) << "round " << round << ": " << now.size() << " paths";
        saw_new += now != old_list;
    }
    EXPECT_GT(saw_new, 0);
}

TEST(CrashSafety, FullDiskWhileCoversAreWrittenGivesNoCoverUntilSpaceIsBack)
{
    test_app();
    QTemporaryDir data;
    QTemporaryDir music;
    const QString plain_dir = music.filePath(QStringLiteral("clair"));
    const QString noisy_dir = music.filePath(QStringLiteral("bruit"));
    const QStringList plain = make_tracks(plain_dir, 2);
    const QStringList noisy = make_tracks(noisy_dir, 2);
    fixtures::write_file(QDir(plain_dir).filePath(QStringLiteral("folder.jpg")), fixtures::jpeg_bytes(QColor(30, 90, 160), 1200, 1200));
    // Noise does not compress: its cleaned copy cannot fit under the limit.
    QImage noise(1200, 1200, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng->generate() | 0xff000000u);
    const QString noisy_cover = QDir(noisy_dir).filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(noise.save(noisy_cover, "JPG", 95));

    // Every file the helper writes stops growing at 200 KiB, as on a disk
    // that is full; the database and the small cover still fit.
    QProcess proc;
    proc.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200 * 1024, 200 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    const QString out = run_scan(proc, data.path(), music.path());
    EXPECT_TRUE(out.contains(QStringLiteral("4 titre(s) ajouté(s)"))) << out.toStdString();

    const Rows rows = read_rows(QDir(data.path()).filePath(QStringLiteral("velora_music_qt.sqlite3")));
    EXPECT_EQ(rows.integrity, QStringLiteral("ok"));
    ASSERT_EQ(rows.cover_by_path.size(), 4);
    for (const QString& path : plain) {
        const QString cover = rows.cover_by_path.value(path_text(path));
        const QImage image(cover);
        EXPECT_FALSE(image.isNull()) << cover.toStdString();
        EXPECT_EQ(image.width(), 900);
    }
    for (const QString& path : noisy)
        EXPECT_EQ(rows.cover_by_path.value(path_text(path)), QString()) << path.toStdString();

    // A full disk is our side's fault: the picture is not refused...
    const AppPaths data_paths = make_app_paths(data.path());
    set_cover_settings({data_paths.covers_dir, data_paths.invalid_covers_file});
    EXPECT_EQ(read_invalid_covers(), QSet<QString>());

    // ...so the next scan, with space back, gives it its cover.
    QProcess again;
    const QString out_again = run_scan(again, data.path(), music.path());
    EXPECT_TRUE(out_again.contains(QStringLiteral("4 titre(s) mis à jour"))) << out_again.toStdString();
    const Rows after = read_rows(QDir(data.path()).filePath(QStringLiteral("velora_music_qt.sqlite3")));
    for (const QString& path : noisy) {
        const QString cover = after.cover_by_path.value(path_text(path));
        EXPECT_EQ(cover, safe_cover_name(noisy_cover)) << path.toStdString();
        EXPECT_EQ(QImage(cover).width(), 900) << cover.toStdString();
    }
    EXPECT_EQ(read_invalid_covers(), QSet<QString>());
}

TEST(CrashSafety, ASessionChangeKilledThreeSecondsLaterIsKept)
{
    TempAppDir app;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(QStringLiteral(CRASH_HELPER), {QStringLiteral("session"), app.paths().data_dir, QStringLiteral("23")});
    ASSERT_TRUE(proc.waitForReadyRead(120000));
    ASSERT_TRUE(proc.readAllStandardOutput().contains("changed"));
    QThread::sleep(3);
    ::kill(static_cast<pid_t>(proc.processId()), SIGKILL);
    ASSERT_TRUE(proc.waitForFinished(10000));
    Database db;
    db.open(app.paths().db_file);
    const QVector<DbRow> rows = db.query(QStringLiteral("SELECT value FROM player_state WHERE name = 'volume'"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].integer(QStringLiteral("value")), 23);
}
