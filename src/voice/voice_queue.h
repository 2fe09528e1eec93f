#pragma once
// The one channel from the voice threads back to the GUI thread: a FIFO of
// strings with its own lock.
#include <QString>
#include <deque>
#include <mutex>
#include <optional>

class VoiceQueue {
public:
    void put(const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(message);
    }
    std::optional<QString> try_get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        QString front = items_.front();
        items_.pop_front();
        return front;
    }
    bool empty() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::deque<QString> items_;
};
