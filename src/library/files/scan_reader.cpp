/*
 * Reads tags on several threads and hands them back in file order through a ring of window_ slots.
 * A worker picks a file under the mutex, reads it with the mutex released and puts the result in
 * the file's slot; take empties that slot and advances taken_, which makes room for another file.
 * Workers and taker wait on one condition variable, each with its own predicate. Indexes must be
 * taken as 0, 1, 2 and so on, because slots are reused.
 */
#include "library/files/scan_reader.h"

#include <QHash>
#include <algorithm>
#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "library/store/path_text.h"
#include "library/files/scan.h"

ScanReader::ScanReader(const QStringList& files, int workers, int window, CoverMemo* memo,
                       const ThreadStarter& start_thread)
    : files_(files), window_(std::max(1, window)), memo_(memo), slots_(static_cast<size_t>(window_))
{
    QHash<QString, int> numbers;
    folder_of_.reserve(static_cast<size_t>(files_.size()));
    for (const QString& path : files_) {
        const QString folder = parent_folder(path);
        auto it = numbers.constFind(folder);
        // The size is read before the insertion, so folders get 0, 1, 2 in order of first sight
        // and can index busy_folders_.
        if (it == numbers.constEnd())
            it = numbers.insert(folder, int(numbers.size()));
        folder_of_.push_back(it.value());
    }
    busy_folders_.assign(static_cast<size_t>(numbers.size()), 0);

    // 3 files with 8 workers start 3 threads; an empty list starts one, which returns at once.
    const int count = static_cast<int>(std::clamp<qsizetype>(files_.size(), 1, std::max(1, workers)));
    // Room for every thread first: a push that allocated could throw with
    // a started thread in hand, which would end the program.
    threads_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        try {
            if (start_thread)
                threads_.push_back(start_thread([this] { _work(); }));
            else
                threads_.emplace_back([this] { _work(); });
        } catch (const std::system_error&) {
            // Out of threads (EAGAIN): carry on with those that started.
            break;
        }
    }
}

ScanReader::~ScanReader()
{
    {
        // Set under the mutex, so a worker between testing its predicate and falling asleep cannot
        // miss the wake-up.
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

qsizetype ScanReader::_pick() const
{
    const qsizetype end = std::min(files_.size(), taken_ + window_);
    qsizetype fallback = -1;
    for (qsizetype i = first_unstarted_; i < end; ++i) {
        if (slots_[static_cast<size_t>(i % window_)].started)
            continue;
        if (busy_folders_[static_cast<size_t>(folder_of_[static_cast<size_t>(i)])] == 0)
            return i;
        // With every eligible folder busy, the earliest file is still better than an idle worker.
        if (fallback < 0)
            fallback = i;
    }
    return fallback;
}

void ScanReader::_work()
{
#if defined(__linux__)
    // Batch work: when the GUI thread wakes it gets the processor first,
    // and the workers keep longer slices between its turns. libvips'
    // threads started from here inherit it.
    const sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
    const qsizetype total = files_.size();
    for (;;) {
        qsizetype index = -1;
        int folder = 0;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            changed_.wait(guard, [&] {
                if (stopping_ || first_unstarted_ >= total)
                    return true;
                index = _pick();
                return index >= 0;
            });
            if (stopping_ || index < 0)
                return;
            slots_[static_cast<size_t>(index % window_)].started = true;
            // The bound matters because slots wrap: with a window of 4 and nothing taken, file 4
            // maps to slot 0, still marked started for file 0, and the loop would run on past the
            // window.
            while (first_unstarted_ < total && first_unstarted_ < taken_ + window_
                   && slots_[static_cast<size_t>(first_unstarted_ % window_)].started)
                ++first_unstarted_;
            folder = folder_of_[static_cast<size_t>(index)];
            ++busy_folders_[static_cast<size_t>(folder)];
        }
        _Slot result;
        try {
            result.tags = read_scan_tags(files_.at(index), memo_);
        } catch (...) {
            // An exception leaving a thread's function would end the program; it is kept for take
            // to throw.
            result.error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            _Slot& slot = slots_[static_cast<size_t>(index % window_)];
            slot.tags = std::move(result.tags);
            slot.error = result.error;
            slot.ready = true;
            --busy_folders_[static_cast<size_t>(folder)];
        }
        // Notifying just one could wake another worker while the taker sleeps on.
        changed_.notify_all();
    }
}

std::optional<TrackTags> ScanReader::take(qsizetype index, std::chrono::milliseconds wait)
{
    _Slot result;
    {
        std::unique_lock<std::mutex> guard(mutex_);
        _Slot& slot = slots_[static_cast<size_t>(index % window_)];
        // A timeout changes nothing, so the same index can be asked for again.
        if (!changed_.wait_for(guard, wait, [&] { return slot.ready; }))
            return std::nullopt;
        result = std::move(slot);
        // With a window of 4, taking file 3 clears slot 3 for file 7. This happens before the
        // rethrow below, so a file that failed also counts as taken.
        slot = _Slot{};
        taken_ = index + 1;
    }
    // A worker may be waiting for room in the window.
    changed_.notify_all();
    if (result.error)
        std::rethrow_exception(result.error);
    return std::move(result.tags);
}
