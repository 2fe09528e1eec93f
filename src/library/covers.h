#pragma once
// Cover art pipeline: every source picture is decoded by libvips, re-encoded
// into a small JPEG of our own in the covers folder, and bad sources are
// remembered in the rejected-covers list.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <variant>

extern const qint64 MAX_COVER_SOURCE_BYTES;
extern const qint64 MAX_COVER_PIXELS;
extern QSet<QString> INVALID_COVERS;

// Where the pipeline writes: the covers folder and the rejected-covers list.
struct CoverSettings {
    QString covers_dir;
    QString invalid_covers_file;
};

// Starts libvips (truncated sources decode as far as their data goes), takes
// the folders and loads the rejected-covers list. Called once at start-up,
// before any window.
void init_cover_pipeline(const char* argv0, const CoverSettings& settings);
// The folders in use, and a change of them (tests point them at a fresh
// folder; the rejected-covers list is read again from the new file).
const CoverSettings& cover_settings();
void set_cover_settings(const CoverSettings& settings);

QSet<QString> read_invalid_covers();
void save_invalid_covers(const QSet<QString>& paths);
void mark_invalid_cover(const QString& path);

QString safe_cover_name(const QString& cover_file_path);
QString safe_cover_name_from_bytes(const QString& audio_path, const QByteArray& picture);

// Source: picture bytes, or the path of a cover file.
using CoverSource = std::variant<QByteArray, QString>;
QString normalize_cover_image(const CoverSource& source, const QString& destination);

QString sanitize_cover_file(const QString& path);
QString find_folder_cover(const QString& audio_path);
