#pragma once
// The slow half of a scan off the GUI thread: worker threads read the tags of
// a walk's files and clean their pictures, a bounded window ahead of the
// thread that stores them, which takes the results back in walk order.
//
// Within the window a worker prefers a file of a folder no other worker is
// in: the tracks of an album share its pictures, so the album's first track
// cleans them while the others would only wait for it; meanwhile another
// worker starts on the next album.
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "library/files/tags.h"

class CoverMemo;

class ScanReader {
public:
    // Starts a thread for one worker; empty means std::thread. Tests make it
    // fail as the system can (EAGAIN).
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    // Starts up to `workers` threads over `files`. At most `window` files are
    // read ahead of the last one taken, which bounds the memory held by
    // results and pictures in flight. A thread the system refuses is not an
    // error: the ones that started share the files, and with none started
    // (thread_count() 0) the caller reads the files itself.
    ScanReader(const QStringList& files, int workers, int window, CoverMemo* memo,
               const ThreadStarter& start_thread = {});
    // Files not started are dropped; the ones under way finish first.
    ~ScanReader();
    ScanReader(const ScanReader&) = delete;
    ScanReader& operator=(const ScanReader&) = delete;

    // The tags of file `index`, waiting up to `wait` for them; nullopt when
    // they are not ready by then. Files are taken in order, each once. An
    // exception thrown while reading the file is thrown here.
    std::optional<TrackTags> take(qsizetype index, std::chrono::milliseconds wait);
    int thread_count() const { return static_cast<int>(threads_.size()); }

private:
    struct _Slot {
        bool started = false;
        bool ready = false;
        TrackTags tags;
        std::exception_ptr error;
    };
    void _work();
    // The file a worker should read next, or -1 when none may start now.
    qsizetype _pick() const;

    const QStringList files_;
    const qsizetype window_;
    CoverMemo* const memo_;
    std::vector<int> folder_of_;  // folder number of each file
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<_Slot> slots_;      // file i sits in slot i % window_
    std::vector<int> busy_folders_; // readers at work in each folder
    qsizetype first_unstarted_ = 0;
    qsizetype taken_ = 0;           // files handed back so far
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
