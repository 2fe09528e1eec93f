#pragma once
// Pure text helpers of the library: a readable title and artist guessed from a
// file name, word casing, and the comparison form used by duplicate detection.
// None of them touches the disk or fails; a null QString counts as empty.
// Those that take a path split it at any of `separators`: by default the
// platform's set, "/" and "\" on Windows, "/" elsewhere.
#include <QString>
#include <QStringView>
#include <utility>

#include "library/files/native_names.h"

// Lower-cased, separators turned into spaces; of Latin text only a small
// alphabet survives, while letters and digits of other scripts are kept.
// Used for duplicate keys.
QString normalize_text(const QString& value);

// The file's stem with URL spaces, underscores and dots turned into spaces
// and a leading track number removed.
QString clean_filename_text(const QString& path, QStringView separators = PATH_SEPARATORS);

// Capitalises each word, keeping short upper-case words, words with inner
// capitals and the small words ("the", "de", "feat"...) as they read best.
QString smart_title(const QString& value);

// (title, artist) guessed from "Artist - Title" style file names; either may be empty.
std::pair<QString, QString> guess_from_filename(const QString& path, QStringView separators = PATH_SEPARATORS);

// The file name without its last extension, the way a user reads it:
// ".hidden" and "name." keep their dot.
QString file_stem(const QString& path, QStringView separators = PATH_SEPARATORS);
