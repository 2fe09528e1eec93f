/*
 * Keeps the program's folders and file locations in globals, all derived in one go from the
 * application folder and two optional base folders. The paths stay empty until the base folders
 * are set, so that call must come before folder creation or any resource lookup. The duration
 * formatters at the end are independent of this state.
 */
#include "app/app_paths.h"

#include "app/data_dir.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

const QString APP_TITLE = QStringLiteral("VELORA • Music Rizad V2.2 Audio Master Visual");
QString APP_DIR;
QString DATA_DIR;
QString DB_FILE;
QString COVERS_DIR;
QString MODELS_DIR;
QString INVALID_COVERS_FILE;
QString APP_ICON_FILE;
QString SPLASH_VIDEO_FILE;

bool TAGS_AVAILABLE = true;  // TagLib is linked into the program.
bool VOICE_AVAILABLE = false;
bool VLC_AVAILABLE = false;
QString VLC_ERROR;

namespace {
QString g_resource_dir;
QString g_external_dir;

QString absolute_or(const QString& dir, const QString& fallback)
{
    // An empty name has to be caught here, since QDir would resolve it to the current working
    // directory.
    if (dir.isEmpty())
        return fallback;
    return QDir(dir).absolutePath();
}
}  // namespace

QString app_base_dir() { return absolute_or(g_resource_dir, APP_DIR); }

QString external_base_dir() { return absolute_or(g_external_dir, APP_DIR); }

QString resource_path(const QStringList& parts)
{
    const QString rel = parts.join(QLatin1Char('/'));
    // Searched in this order, so a file in the external folder overrides one of the same name in
    // the resource or application folder. When none has it, the path under the first base is
    // returned, so a result does not prove that the file exists.
    const QString bases[] = {external_base_dir(), app_base_dir(), APP_DIR};
    for (const QString& base : bases) {
        const QString candidate = QDir(base).filePath(rel);
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(QDir(bases[0]).filePath(rel));
}

void set_base_dirs(const QString& app_dir, const QString& resource_dir, const QString& external_dir)
{
    // The order matters: the base folder functions fall back on APP_DIR, and both the data folder
    // choice and resource_path read the three values set here.
    APP_DIR = QDir(app_dir).absolutePath();
    g_resource_dir = resource_dir;
    g_external_dir = external_dir;
    DATA_DIR = choose_data_dir(external_base_dir(), per_user_data_dir());
    const QDir data(DATA_DIR);
    DB_FILE = data.filePath(QStringLiteral("velora_music_qt.sqlite3"));
    COVERS_DIR = data.filePath(QStringLiteral("music_covers"));
    MODELS_DIR = data.filePath(QStringLiteral("models"));
    INVALID_COVERS_FILE = data.filePath(QStringLiteral("music_invalid_covers.json"));
    SPLASH_VIDEO_FILE = resource_path({QStringLiteral("splash_video.mp4")});
    APP_ICON_FILE = resource_path({QStringLiteral("velora_music_icon.ico")});
}

void set_app_dir(const QString& app_dir) { set_base_dirs(app_dir, QString(), QString()); }

// Returns an empty string on success, otherwise the message for the first folder that failed. A
// plain file already sitting at one of the paths also ends in that message, because mkdir fails on
// it.
QString create_data_folders()
{
    for (const QString& path : {COVERS_DIR, MODELS_DIR}) {
        QFileInfo info(path);
        if (info.isDir())
            continue;
        // Only the last level is made: the data folder itself must exist.
        if (!QDir(info.absolutePath()).mkdir(info.fileName()))
            return QStringLiteral("Impossible de créer le dossier : %1").arg(QDir::toNativeSeparators(path));
    }
    return QString();
}

// Fractions are cut, not rounded: 3725.9 becomes 3725 and gives "1:02:05", while 65 gives "1:05".
// Infinite, NaN, negative and below-one-second values give an empty string.
QString format_duration(double seconds)
{
    if (!std::isfinite(seconds))
        return QString();
    const double truncated = std::trunc(seconds);
    if (truncated <= 0)
        return QString();
    // Durations beyond the 64-bit range are not real tracks; clamp rather than overflow.
    const qint64 total = truncated >= 9.0e18 ? Q_INT64_C(9000000000000000000) : static_cast<qint64>(truncated);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString format_duration(const QString& seconds)
{
    bool ok = false;
    const double value = seconds.trimmed().toDouble(&ok);
    // Text that is not a number counts as zero and so also ends as an empty string.
    return format_duration(ok ? value : 0.0);
}
