#include "library/store/disk_flush.h"

#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

bool flush_file_system_of(const QString& file)
{
#ifdef _WIN32
    // NTFS flushes one file per FlushFileBuffers, not the writes of others:
    // a commit there does not wait for the scan's covers.
    Q_UNUSED(file);
    return true;
#else
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
#ifdef __linux__
    const bool ok = ::syncfs(fd) == 0;
#else
    ::sync();
    const bool ok = true;
#endif
    ::close(fd);
    return ok;
#endif
}
