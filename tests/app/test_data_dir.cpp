#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "app/data_dir.h"

namespace {
QString executable() { return QDir(qEnvironmentVariable("VELORA_BIN_DIR")).filePath(QStringLiteral("velora_music_rizad")); }

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Permission bits do not stop root, so a chmod-ed folder only counts as
// read-only for other users.
bool chmod_blocks_writes() { return geteuid() != 0; }

// The program started from a folder it cannot write to, as an installed copy
// under a system folder is. Root ignores permission bits, so as root the
// program runs as "nobody" instead; the folders it needs are opened to it.
struct ReadOnlyInstall {
    QTemporaryDir root;
    QString app_dir, exe;

    ReadOnlyInstall()
    {
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        app_dir = root.filePath(QStringLiteral("app"));
        QDir().mkpath(app_dir);
        exe = QDir(app_dir).filePath(QStringLiteral("velora_music_rizad"));
        QFile::copy(executable(), exe);
        QFile::setPermissions(app_dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                           | QFile::ReadOther | QFile::ExeOther);
    }
    ~ReadOnlyInstall() { QFile::setPermissions(app_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }

    // A home folder the program's user can write to.
    QString make_home()
    {
        const QString home = root.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        QFile::setPermissions(home, QFile::Permissions(0x7777));
        return home;
    }

    void start(QProcess& proc, const QString& home)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        proc.setProcessEnvironment(env);
        if (geteuid() == 0)
            proc.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                        exe});
        else
            proc.start(exe, {});
    }

    QStringList left_next_to_executable() const
    {
        return QDir(app_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};
}  // namespace

TEST(DataDir, WritableExecutableFolderKeepsTheDataElsePerUserFolder)
{
    QTemporaryDir tmp;
    const QString writable = tmp.filePath(QStringLiteral("app"));
    const QString locked = tmp.filePath(QStringLiteral("locked"));
    const QString plain_file = tmp.filePath(QStringLiteral("file"));
    QDir().mkpath(writable);
    QDir().mkpath(locked);
    touch(plain_file);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    const QString per_user = tmp.filePath(QStringLiteral("home/.local/share/velora-music-rizad"));

    const struct {
        const char* what;
        QString exe_dir;
        bool stays;
    } cases[] = {
        {"writable folder", writable, true},
        // Nothing can be created under /proc, not even by root.
        {"folder refusing new files", QStringLiteral("/proc/self"), false},
        {"chmod 555 folder", locked, !chmod_blocks_writes()},
        {"missing folder", tmp.filePath(QStringLiteral("gone")), false},
        {"a file, not a folder", plain_file, false},
    };
    for (const auto& c : cases) {
        const QString chosen = choose_data_dir(c.exe_dir, per_user);
        EXPECT_EQ(chosen, c.stays ? c.exe_dir : per_user) << c.what;
        if (!c.stays) {
            EXPECT_TRUE(QFileInfo(per_user).isDir()) << c.what << ": the per-user folder is created with its parents";
        }
    }
    // The probe cleans up after itself.
    EXPECT_TRUE(QDir(writable).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(DataDir, PerUserFolderThatCannotBeMadeIsStillChosenSoStartUpReportsIt)
{
    QTemporaryDir tmp;
    const QString blocker = tmp.filePath(QStringLiteral("home"));
    touch(blocker);  // a file where the per-user folder's parent must go
    const QString per_user = QDir(blocker).filePath(QStringLiteral(".local/share/velora-music-rizad"));

    EXPECT_EQ(choose_data_dir(QStringLiteral("/proc/self"), per_user), per_user);
    EXPECT_FALSE(QFileInfo::exists(per_user));
    // Without a per-user folder at all, the executable's folder is kept rather
    // than a relative path.
    EXPECT_EQ(choose_data_dir(QStringLiteral("/proc/self"), QString()), QStringLiteral("/proc/self"));
}

TEST(DataDir, ReadOnlyInstallKeepsItsDataInTheHomeFolder)
{
    ReadOnlyInstall install;
    ASSERT_TRUE(QFileInfo::exists(install.exe));
    const QString home = install.make_home();
    QProcess proc;
    install.start(proc, home);
    ASSERT_TRUE(proc.waitForStarted(10000));

    const QDir data(QDir(home).filePath(QStringLiteral(".local/share/velora-music-rizad")));
    bool ready = false;
    // Up to 90 s: the sanitizer build starts several times slower.
    for (int i = 0; i < 900 && !ready && proc.state() == QProcess::Running; ++i) {
        // The database appears when the main window opens it, after the folders.
        ready = data.exists(QStringLiteral("velora_music_qt.sqlite3"));
        if (!ready)
            QThread::msleep(100);
    }
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    proc.kill();
    proc.waitForFinished(10000);
    ASSERT_TRUE(ready) << err.toStdString();
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("music_covers"))).isDir());
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("models"))).isDir());
    EXPECT_EQ(install.left_next_to_executable(), QStringList{QStringLiteral("velora_music_rizad")});
}

TEST(DataDir, ReadOnlyInstallWithNoUsableHomeStopsWithTheFolderError)
{
    ReadOnlyInstall install;
    ASSERT_TRUE(QFileInfo::exists(install.exe));
    const QString home = install.root.filePath(QStringLiteral("home"));
    touch(home);  // a file: nothing can be created below it
    QProcess proc;
    install.start(proc, home);
    ASSERT_TRUE(proc.waitForFinished(90000));
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_EQ(proc.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Impossible de créer le dossier : ") + home
                             + QStringLiteral("/.local/share/velora-music-rizad/music_covers")))
        << err.toStdString();
    EXPECT_EQ(install.left_next_to_executable(), QStringList{QStringLiteral("velora_music_rizad")});
}
