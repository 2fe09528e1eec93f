#pragma once
// Folders, data paths, availability flags and shared constants settled at start-up.
#include <QString>
#include <QStringList>
#include <initializer_list>

extern const QString APP_TITLE;
extern QString APP_DIR;
extern QString DATA_DIR;
extern QString DB_FILE;
extern QString COVERS_DIR;
extern QString MODELS_DIR;
extern QString INVALID_COVERS_FILE;
extern QString APP_ICON_FILE;
extern QString SPLASH_VIDEO_FILE;

extern bool TAGS_AVAILABLE;
extern bool VOICE_AVAILABLE;
extern bool VLC_AVAILABLE;
extern QString VLC_ERROR;

// The three base folders. In this native build the program's code, its
// resources and the executable share one folder, but the lookup order is kept
// so a packaged layout can tell them apart.
QString app_base_dir();
QString external_base_dir();

// First existing candidate among external_base_dir(), app_base_dir(), APP_DIR;
// when none exists, the candidate next to the executable.
QString resource_path(const QStringList& parts);
inline QString resource_path(std::initializer_list<QString> parts) { return resource_path(QStringList(parts)); }

// Points every base folder at `app_dir` and derives the data paths from it.
void set_app_dir(const QString& app_dir);
void set_base_dirs(const QString& app_dir, const QString& resource_dir, const QString& external_dir);

// Creates COVERS_DIR then MODELS_DIR (last level only). Returns an error text,
// empty on success.
QString create_data_folders();

// Seconds to "m:ss" or "h:mm:ss"; empty for zero, negative or unreadable input.
QString format_duration(double seconds);
QString format_duration(const QString& seconds);
