/*
 * Starts the built program as a child process on a damaged data folder and checks how it gives up.
 * Each test copies the executable into a temporary folder, plants the obstacle there before
 * launch, runs the copy on the offscreen platform, then reads the exit code, standard error and
 * the files left behind. The program has to end by itself: one that stayed in its event loop would
 * run into the 30 s timeout and fail the test.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
QString executable() { return QDir(qEnvironmentVariable("VELORA_BIN_DIR")).filePath(QStringLiteral("velora_music_rizad")); }

QByteArray sha1_of(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}
}  // namespace

// The real executable, copied into a folder of its own, since its data folder
// is the folder it runs from.
TEST(Executable, DamagedDatabaseStopsStartUpWithAFrenchErrorAndKeepsTheFile)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("velora_music_rizad"));
    ASSERT_TRUE(QFile::copy(executable(), exe));
    const QString db = dir.filePath(QStringLiteral("velora_music_qt.sqlite3"));
    QFile damaged(db);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The literal has 63 characters; the length of 64 also writes its terminating null byte.
    damaged.write(QByteArray("this is not a database, just 64 bytes of junk, really not one..", 64));
    damaged.close();
    // Hashed after close(), which flushes the buffered bytes, so this is the digest of the
    // finished file.
    const QByteArray before = sha1_of(db);

    QProcess proc;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc.setProcessEnvironment(env);
    proc.start(exe, {});
    ASSERT_TRUE(proc.waitForFinished(30000));
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_NE(proc.exitCode(), 0);
    EXPECT_TRUE(err.contains(QStringLiteral("ne peut pas démarrer"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("base de données illisible ou endommagée"))) << err.toStdString();
    EXPECT_EQ(sha1_of(db), before);
}

TEST(Executable, UnwritableDataFolderStopsStartUpBeforeAnyWindow)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("velora_music_rizad"));
    ASSERT_TRUE(QFile::copy(executable(), exe));
    QFile blocker(dir.filePath(QStringLiteral("music_covers")));  // a file where the folder must go
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess proc;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc.setProcessEnvironment(env);
    proc.start(exe, {});
    ASSERT_TRUE(proc.waitForFinished(30000));
    EXPECT_NE(proc.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(proc.readAllStandardError()).contains(QStringLiteral("music_covers")));
    // No database file may appear: the failure on the covers folder has to come before the
    // database is created.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("velora_music_qt.sqlite3"))));
}
