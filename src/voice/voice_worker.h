#pragma once
// The capture worker: one per switch-on of voice mode. It owns the microphone
// stream on a thread of its own and feeds the recogniser from PortAudio's
// callback; phrases and errors go back through the voice queue.
#include <QString>
#include <memory>

#include "voice/voice_queue.h"

class VoskModel;
class VoskRecognizer;

// Audio format of the microphone stream: mono 16-bit at 16 kHz, half a second
// per block.
inline constexpr int VOICE_SAMPLE_RATE = 16000;
inline constexpr unsigned long VOICE_FRAMES_PER_BUFFER = 8000;
inline constexpr int VOICE_POLL_MS = 120;

// Gives one block to the recogniser and queues the final text of a completed
// utterance (trimmed, never empty). Never throws: it runs on the audio thread.
void feed_voice_block(VoskRecognizer& recognizer, const char* data, int bytes, VoiceQueue& queue);

// The "text" member of a recogniser result, trimmed; empty when missing, null
// or when the JSON cannot be read.
QString voice_result_text(const std::string& json);

// What PortAudio finds, without a word on standard error: its error text
// when it cannot initialise, else whether there is an input device to record.
struct AudioInputProbe {
    QString error;
    bool has_input = false;
};
AudioInputProbe probe_audio_input();

class VoiceWorker {
public:
    VoiceWorker(std::shared_ptr<VoskModel> model, std::shared_ptr<VoiceQueue> queue);
    ~VoiceWorker();
    VoiceWorker(const VoiceWorker&) = delete;
    VoiceWorker& operator=(const VoiceWorker&) = delete;

    // Starts the thread. It is detached: it never keeps the process alive.
    void start();
    // The stop token of this switch-on: the loop and the callback of this
    // worker see it at their next look, whatever later switch-ons do.
    void request_stop();
    // Waits up to `timeout_ms` for the thread to close its stream and end.
    bool wait_finished(int timeout_ms);
    bool finished() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
