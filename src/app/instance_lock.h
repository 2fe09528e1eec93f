#pragma once
// The data folder's owner: one process at a time holds an exclusive lock on
// a file inside it (flock on Linux, LockFileEx on Windows), whatever session,
// display or bus it runs under, so two copies never share one catalogue. The
// lock goes with the process, even when it is killed. The holder writes its
// process id into the file, so a later launch knows whom to hand over to.
#include <QString>
#include <QtGlobal>

// Whether the other end of a connected local socket (its descriptor: a pipe
// handle on Windows) runs as this user, and, unless `pid` is 0, is that
// process: SO_PEERCRED on Linux, the pipe's server process on Windows.
bool is_own_peer(qintptr descriptor, qint64 pid);
// Whether local sockets are files (Linux) rather than named pipes (Windows).
bool uses_socket_files();
// XDG_RUNTIME_DIR when it is this user's own folder, closed to others;
// empty otherwise, and on Windows.
QString private_runtime_dir();

class InstanceLock {
public:
    explicit InstanceLock(const QString& data_dir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; true when this process holds it
    // (again true once held).
    bool try_acquire();
    bool held() const { return held_; }
    // The lock file could not even be opened (a folder gone read-only):
    // nobody can hold the lock, so it proves nothing either way.
    bool unusable() const { return unusable_; }
    // The process id the holder wrote; 0 when none can be read yet.
    qint64 holder_pid() const;
    const QString& file() const { return file_; }

private:
    QString file_;
    bool held_ = false;
    bool unusable_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
