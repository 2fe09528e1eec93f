/*
 * Holds an exclusive lock on a file in the data folder and checks who is at the other end of a
 * local socket. try_acquire can be called repeatedly: it records whether the lock is held or the
 * file unusable, and a successful holder writes its process id for holder_pid to read. Both halves
 * have a Windows branch that leans on the helpers in instance_lock_win.
 */
#include "app/instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef _WIN32
#include "app/instance_lock_win.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool is_own_peer(qintptr descriptor, qint64 pid)
{
#ifdef _WIN32
    if (pid == 0)
        return true;  // the pipe is open to this user only (UserAccessOption)
    return qint64(pipe_server_pid_win(reinterpret_cast<void*>(descriptor))) == pid;
#else
    struct ucred cred;
    socklen_t size = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    // The user must match in every case; a `pid` of 0 only drops the process check.
    return cred.uid == ::getuid() && (pid == 0 || cred.pid == pid);
#endif
}

bool uses_socket_files()
{
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

QString private_runtime_dir()
{
#ifdef _WIN32
    return QString();
#else
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    // The mode must be exactly 0700: a folder at 0750, open to its group, is refused.
    if (dir.isEmpty() || ::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 0777) != 0700)
        return QString();
    return QFile::decodeName(dir);
#endif
}

InstanceLock::InstanceLock(const QString& data_dir)
    : file_(QDir(data_dir).filePath(QStringLiteral("velora_music_qt.lock")))
{
}

InstanceLock::~InstanceLock()
{
#ifdef _WIN32
    if (handle_)
        close_instance_lock_win(handle_);
#else
    if (fd_ >= 0)
        ::close(fd_);  // the lock goes with the descriptor
#endif
}

bool InstanceLock::try_acquire()
{
    if (held_)
        return true;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
#ifdef _WIN32
    handle_ = take_instance_lock_win(QDir::toNativeSeparators(file_).toStdWString(), pid.constData(),
                                     static_cast<unsigned long>(pid.size()));
    held_ = handle_ != nullptr;
    // Read straight after the take, because the helper's flag describes the latest attempt only.
    unusable_ = !held_ && !take_instance_lock_busy_win();
#else
    // The descriptor stays open after a busy attempt, so retries reuse it instead of opening the
    // file again.
    if (fd_ < 0)
        fd_ = ::open(QFile::encodeName(file_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    unusable_ = fd_ < 0;
    if (fd_ < 0)
        return false;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder, worth waiting for; other errors mean that locking
        // itself failed.
        unusable_ = errno != EWOULDBLOCK;
        return false;
    }
    held_ = true;
    // Only the holder writes, and only once it holds the lock.
    if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.constData(), size_t(pid.size()), 0) == pid.size())
        ::fsync(fd_);
#endif
    return held_;
}

qint64 InstanceLock::holder_pid() const
{
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // A file read between the holder's truncation and its write is empty; the conversion fails and
    // gives 0, so the caller can try again.
    const qint64 pid = f.read(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}
