#include "library/store/path_text.h"

#include <QDir>

QString path_text(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

namespace {
// The text without its trailing separators, except the one a root needs
// ("/", "C:\").
QStringView _trimmed(QStringView path, PathStyle style)
{
    while (path.size() > 1 && path.back() == style.separator && path.at(path.size() - 2) != u':')
        path.chop(1);
    return path;
}

bool _is_separator(QChar c)
{
#ifdef _WIN32
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}
}  // namespace

QString folder_prefix(const QString& folder, PathStyle style)
{
    const QStringView trimmed = _trimmed(folder, style);
    if (!trimmed.isEmpty() && trimmed.back() == style.separator)
        return trimmed.toString();
    return trimmed.toString() + QChar(style.separator);
}

bool is_below_or_at(const QString& path, const QString& folder, PathStyle style)
{
    if (folder.isEmpty())
        return false;
    const QStringView own = _trimmed(path, style);
    if (own.compare(_trimmed(folder, style), style.name_case) == 0)
        return true;
    return own.startsWith(folder_prefix(folder, style), style.name_case);
}

bool is_directly_in(const QString& path, const QString& folder, PathStyle style)
{
    if (folder.isEmpty())
        return false;
    const QStringView own = _trimmed(path, style);
    const QString prefix = folder_prefix(folder, style);
    return own.size() > prefix.size() && own.startsWith(prefix, style.name_case)
           && own.indexOf(style.separator, prefix.size()) < 0;
}

QString parent_folder(const QString& path, PathStyle style)
{
    const QStringView own = _trimmed(path, style);
    const qsizetype cut = own.lastIndexOf(style.separator);
    if (cut < 0)
        return QString();
    // "/x" and "C:\x" lie in a root, which keeps its separator.
    if (cut == 0 || own.at(cut - 1) == u':')
        return own.left(cut + 1).toString();
    return own.left(cut).toString();
}

PathRange paths_below(const QString& folder, PathStyle style)
{
    PathRange range;
    range.from = folder_prefix(folder, style);
    range.until = range.from;
    // The separator's successor: every text that starts with `from` sorts
    // before it, byte-wise as in the index (the separator is ASCII).
    range.until.back() = QChar(range.until.back().unicode() + 1);
    return range;
}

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
