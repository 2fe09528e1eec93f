#pragma once
// The player's last choices (volume, equalizer, modes, what plays next, the
// track loaded and where), kept in the catalogue's own table player_state,
// one row a name. Values are whatever the player gave: integers, texts and
// blobs, read back as they were stored and checked by the player.
#include <QHash>
#include <QtGlobal>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Database;

using SessionValues = QHash<QString, QVariant>;

void create_player_state_table(Database& db);
SessionValues read_player_state(Database& db);
// Sets each name to its value (a null value removes the name); the caller commits.
void write_player_state(Database& db, const SessionValues& values);
void clear_player_state(Database& db);

// Writes the player's state on a thread of its own, through a connection of
// its own: the window's thread never waits for the disk, and the write, a
// transaction of its own connection, can never commit a scan's or a pass's
// rows half way (while one holds the file, the write waits its turn). The
// newest value of each name wins; a write that fails (a lock, a full disk)
// is kept and tried again every half second.
class SessionSaver {
public:
    static constexpr int RETRY_MS = 500;
    static constexpr int BUSY_TIMEOUT_MS = 200;

    // `failed` and `resumed` are called on the saver's thread: once when
    // writes start failing (with the reason), once when they work again.
    SessionSaver(QString db_file, std::function<void(const QString&)> failed, std::function<void()> resumed);
    // Writes what waits (one last try), then ends the thread.
    ~SessionSaver();
    SessionSaver(const SessionSaver&) = delete;
    SessionSaver& operator=(const SessionSaver&) = delete;

    void save(const SessionValues& changed);
    // Waits until everything handed over so far is written or has failed once.
    void flush();

private:
    void _run();

    QString db_file_;
    std::function<void(const QString&)> failed_;
    std::function<void()> resumed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    SessionValues pending_;
    bool busy_ = false;
    bool stop_ = false;
    quint64 handed_ = 0;  // saves handed over so far
    quint64 tried_ = 0;   // of which those whose batch was tried
    std::thread thread_;
};
