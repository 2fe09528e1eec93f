#include "library/path_text.h"

#include <QDir>
#include <QFileInfo>

QString path_text(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString absolute_path_text(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return path_text(QFileInfo(path).absoluteFilePath());
}
