#pragma once
// The one text form of a path that the catalogue stores and compares, and
// the one rule for which path lies below which folder. Every part of the
// library that asks "is this inside that folder" asks here.
#include <Qt>
#include <QString>
#include <QStringView>

#include "library/files/native_names.h"

// Native separators, no "." component, no doubled or trailing separator,
// ".." folded away. Empty stays empty. Stored and compared exactly.
QString path_text(const QString& path);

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
