/*
 * Brings a path to one spelling, and finds the name of a file's folder by scanning back over the
 * last two separators.
 */
#include "library/path_text.h"

#include <QDir>

QString path_text(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

namespace {
bool _is_separator(QChar c)
{
#ifdef _WIN32
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}
}  // namespace

// The result is a view into the caller's text and must not outlive it.
QStringView folder_name_of(QStringView path)
{
    qsizetype end = path.size();
    while (end > 0 && !_is_separator(path[end - 1]))
        --end;
    if (end == 0)
        return QStringView();
    --end;  // the separator before the file's name
    qsizetype start = end;
    while (start > 0 && !_is_separator(path[start - 1]))
        --start;
    return path.mid(start, end - start);
}
