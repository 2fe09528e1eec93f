#pragma once
// The one text form of a path that the catalogue stores and compares.
#include <QString>

// Native separators, no "." component, no doubled or trailing separator,
// ".." folded away. Empty stays empty. Stored and compared exactly.
QString path_text(const QString& path);
