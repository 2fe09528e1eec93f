#pragma once
// The one text form of a path that the catalogue stores and compares.
#include <QString>
#include <QStringView>

// Native separators, no "." component, no doubled or trailing separator,
// ".." folded away. Empty stays empty. Stored and compared exactly.
QString path_text(const QString& path);

// The name of the folder that holds the file at this path text (either
// separator counts on Windows): "Album" for "/music/Album/01.ogg", empty for
// a file at the root or a bare name.
QStringView folder_name_of(QStringView path);
