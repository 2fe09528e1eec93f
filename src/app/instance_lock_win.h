#pragma once
// The data folder's lock on Windows: LockFileEx on a byte far past the end of
// the lock file, so that the process id written at its start stays readable
// by the launches that find the folder taken. Kept free of Qt so the cross
// compiler can build it on its own.
#ifdef _WIN32
#include <string>

// The open, locked file with `pid_text` written at its start; null when the
// file cannot be opened or another process holds the lock.
void* take_instance_lock_win(const std::wstring& path, const char* pid_text, unsigned long size);
void close_instance_lock_win(void* handle);
// After a failed take: whether it failed because another process holds the lock.
bool take_instance_lock_busy_win();
// The process at the server end of a connected pipe; 0 when unknown.
unsigned long pipe_server_pid_win(void* pipe);
#endif
