#pragma once
// The program's folders and data files, settled once at start-up and handed
// on as values: nothing here is a global that others write.
#include <QString>
#include <QStringList>
#include <initializer_list>

extern const QString APP_TITLE;

struct AppPaths {
    QString app_dir;       // the executable's folder, absolute
    QString resource_dir;  // where packaged resources sit (app_dir when empty)
    QString external_dir;  // where data and overrides sit (app_dir when empty)

    QString data_dir;
    QString db_file;
    QString covers_dir;
    QString models_dir;
    QString invalid_covers_file;
    QString app_icon_file;
    QString splash_video_file;

    // The three base folders. In this native build the program's code, its
    // resources and the executable share one folder, but the lookup order is
    // kept so a packaged layout can tell them apart.
    QString app_base_dir() const;
    QString external_base_dir() const;

    // First existing candidate among external_base_dir(), app_base_dir(),
    // app_dir; when none exists, the candidate next to the executable.
    QString resource_path(const QStringList& parts) const;
    QString resource_path(std::initializer_list<QString> parts) const { return resource_path(QStringList(parts)); }
};

// Every base folder at `app_dir`, and the data paths derived from it.
AppPaths make_app_paths(const QString& app_dir);
AppPaths make_app_paths(const QString& app_dir, const QString& resource_dir, const QString& external_dir);

// Creates the covers folder then the models folder (last level only).
// Returns an error text, empty on success.
QString create_data_folders(const AppPaths& paths);
