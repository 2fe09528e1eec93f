/*
 * Settles every folder and file path from three base folders, and creates the folders the program
 * writes to. make_app_paths stores the bases first, then derives the data paths from the external
 * base and looks up packaged files through resource_path. Nothing is created until
 * create_data_folders is called.
 */
#include "app/app_paths.h"

#include <QDir>
#include <QFileInfo>

const QString APP_TITLE = QStringLiteral("VELORA • Music Rizad V2.2 Audio Master Visual");

namespace {
// An empty `dir` must be caught first: QDir treats an empty path as the current directory, which
// would replace the fallback.
QString absolute_or(const QString& dir, const QString& fallback)
{
    if (dir.isEmpty())
        return fallback;
    return QDir(dir).absolutePath();
}
}  // namespace

QString AppPaths::app_base_dir() const { return absolute_or(resource_dir, app_dir); }

QString AppPaths::external_base_dir() const { return absolute_or(external_dir, app_dir); }

QString AppPaths::resource_path(const QStringList& parts) const
{
    const QString rel = parts.join(QLatin1Char('/'));
    // An external file overrides a packaged one of the same name. With only resource_dir set to
    // /res and app_dir /app, the order is /app, /res, /app.
    const QString bases[] = {external_base_dir(), app_base_dir(), app_dir};
    for (const QString& base : bases) {
        const QString candidate = QDir(base).filePath(rel);
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    // Nothing was found, so the path returned does not exist yet; callers still get a usable
    // location under the external base.
    return QDir::cleanPath(QDir(bases[0]).filePath(rel));
}

AppPaths make_app_paths(const QString& app_dir, const QString& resource_dir, const QString& external_dir)
{
    AppPaths p;
    p.app_dir = QDir(app_dir).absolutePath();
    p.resource_dir = resource_dir;
    p.external_dir = external_dir;
    // The base folders above must be set by now, since external_base_dir() and resource_path()
    // read them.
    p.data_dir = p.external_base_dir();
    const QDir data(p.data_dir);
    p.db_file = data.filePath(QStringLiteral("velora_music_qt.sqlite3"));
    p.covers_dir = data.filePath(QStringLiteral("music_covers"));
    p.models_dir = data.filePath(QStringLiteral("models"));
    p.invalid_covers_file = data.filePath(QStringLiteral("music_invalid_covers.json"));
    p.splash_video_file = p.resource_path({QStringLiteral("splash_video.mp4")});
    p.app_icon_file = p.resource_path({QStringLiteral("velora_music_icon.ico")});
    return p;
}

AppPaths make_app_paths(const QString& app_dir) { return make_app_paths(app_dir, QString(), QString()); }

QString create_data_folders(const AppPaths& paths)
{
    for (const QString& path : {paths.covers_dir, paths.models_dir}) {
        QFileInfo info(path);
        if (info.isDir())
            continue;
        // Only the last level is made: the data folder itself must exist.
        // Two launches at once both find it missing; the one that loses the
        // race finds it made.
        if (!QDir(info.absolutePath()).mkdir(info.fileName()) && !QFileInfo(path).isDir())
            return QStringLiteral("Impossible de créer le dossier : %1").arg(QDir::toNativeSeparators(path));
    }
    return QString();
}
