#pragma once
// The one text form of a path that the catalogue stores and compares, and
// the one rule for which path lies below which folder. Every part of the
// library that asks "is this inside that folder" asks here.
#include <Qt>
#include <QByteArray>
#include <filesystem>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>

#include "library/files/native_names.h"

// Native separators, no "." component, no doubled or trailing separator,
// ".." folded away. Empty stays empty. Stored and compared exactly.
QString path_text(const QString& path);

// A name as the system gives it, and back. Windows names are UTF-16 and are
// taken as they are. A Linux name is bytes: valid UTF-8 is decoded as always,
// and each byte that is not part of a valid sequence becomes the private
// character U+EF00 + byte (U+EF80..U+EFFF), so the stored text gives the same
// bytes back. A name that holds one of those 128 characters itself has their
// bytes escaped the same way, which keeps the two forms apart.
// On Windows a name with an unpaired surrogate has no text to store; the walk
// leaves it out.
QString path_text_of_native(QByteArrayView native);
// The name to give the system for a path text: the bytes on Linux, the
// local 8-bit form (QFile::encodeName) on Windows.
QByteArray native_path(QStringView text);
// The same name as a std::filesystem path (wide on Windows, the bytes elsewhere).
std::filesystem::path native_fs_path(QStringView text);
// The text to show for a path, a name or anything taken from one: each raw
// byte shows as U+FFFD. Everything else is unchanged.
QString shown_path(const QString& text);

// What stands at a path text, asked of the system with its native name.
enum class PathKind { None, File, Folder, Other };
PathKind path_kind(const QString& text);
inline bool path_exists(const QString& text) { return path_kind(text) != PathKind::None; }
// Opens `file` for reading at a path text; QFile alone cannot reach a name
// that is not UTF-8. `extra` adds to ReadOnly (Unbuffered, say).
bool open_for_reading(QFile& file, const QString& text, QIODevice::OpenMode extra = {});

// How a file system spells path texts: its separator and whether case tells
// two names apart. The native one by default; the other is for tests.
struct PathStyle {
    char16_t separator;
    Qt::CaseSensitivity name_case;
};
inline constexpr PathStyle NATIVE_PATHS{PATH_SEPARATORS[sizeof(PATH_SEPARATORS) / sizeof(char16_t) - 2],
                                        FILE_NAMES_CASE_SENSITIVE ? Qt::CaseSensitive : Qt::CaseInsensitive};
inline constexpr PathStyle LINUX_PATHS{u'/', Qt::CaseSensitive};
inline constexpr PathStyle WINDOWS_PATHS{u'\\', Qt::CaseInsensitive};

// The text every path below `folder` starts with: the folder with one
// separator after it ("/a/b/", "/", "C:\"). A trailing separator given is
// not doubled.
QString folder_prefix(const QString& folder, PathStyle style = NATIVE_PATHS);

// Whether `path` is `folder` or lies below it: "/a/b/c" and "/a/b" are, "/a/bc"
// is not. A trailing separator on either side does not count; case counts
// as the file system says.
bool is_below_or_at(const QString& path, const QString& folder, PathStyle style = NATIVE_PATHS);

// Whether `path` lies directly in `folder`, not deeper and not the folder itself.
bool is_directly_in(const QString& path, const QString& folder, PathStyle style = NATIVE_PATHS);

// The folder that holds `path`; a drive's or the system's root keeps its
// separator ("/", "C:\"). Empty for a text with no separator.
QString parent_folder(const QString& path, PathStyle style = NATIVE_PATHS);

// The path texts below `folder`, for a range over an index on paths:
// `from` is folder_prefix (exclusive lower bound) and `until` the first text
// past every text starting with it. The index compares bytes, so this range
// is exact in case; is_below_or_at then decides.
struct PathRange {
    QString from;
    QString until;
};
PathRange paths_below(const QString& folder, PathStyle style = NATIVE_PATHS);

// The name of the folder that holds the file at this path text (either
// separator counts on Windows): "Album" for "/music/Album/01.ogg", empty for
// a file at the root or a bare name.
QStringView folder_name_of(QStringView path);
