#pragma once
// The one channel from the voice threads back to the GUI thread: a FIFO of
// heard phrases and capture errors, with its own lock.
#include <QString>
#include <deque>
#include <mutex>
#include <optional>

struct VoiceMessage {
    enum class Kind { Heard, Error };
    Kind kind = Kind::Heard;
    QString text;  // the phrase, or the error's description
    bool operator==(const VoiceMessage&) const = default;
};

class VoiceQueue {
public:
    void put(const VoiceMessage& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(message);
    }
    void put_heard(const QString& text) { put({VoiceMessage::Kind::Heard, text}); }
    void put_error(const QString& text) { put({VoiceMessage::Kind::Error, text}); }
    std::optional<VoiceMessage> try_get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        VoiceMessage front = items_.front();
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
    std::deque<VoiceMessage> items_;
};
