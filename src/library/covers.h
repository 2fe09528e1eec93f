#pragma once
// Cover art pipeline: every source picture is decoded by libvips, re-encoded
// into a small JPEG of our own in COVERS_DIR, and bad sources are remembered
// in the rejected-covers list.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <variant>

extern const qint64 MAX_COVER_SOURCE_BYTES;
extern const qint64 MAX_COVER_PIXELS;
extern QSet<QString> INVALID_COVERS;

// Starts libvips (truncated sources decode as far as their data goes) and
// loads the rejected-covers list. Called once at start-up, before any window.
void init_cover_pipeline(const char* argv0);

// Normal text form of a path: native separators, no "." components, no
// doubled or trailing separator. Stored and compared exactly.
QString cover_path_text(const QString& path);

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
