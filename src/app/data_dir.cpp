#include "app/data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryFile>

void set_application_identity()
{
    // No display name: Qt would append it to every window title.
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_ID));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_ID));
}

bool is_writable_dir(const QString& dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".velora_write_probe_XXXXXX")));
    return probe.open();  // removed again when `probe` goes
}

QString choose_data_dir(const QString& exe_dir, const QString& per_user_dir)
{
    if (is_writable_dir(exe_dir) || per_user_dir.isEmpty())
        return exe_dir;
    // A failure here surfaces when the data folders are created inside it.
    QDir().mkpath(per_user_dir);
    return QDir(per_user_dir).absolutePath();
}

QString per_user_data_dir() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }
