/*
 * Cleans a path lexically, without touching the disk or resolving symlinks.
 */
#include "library/path_text.h"

#include <QDir>

QString path_text(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}
