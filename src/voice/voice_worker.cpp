#include "voice/voice_worker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <portaudio.h>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include "voice/vosk_model.h"

struct VoiceWorker::State {
    std::shared_ptr<VoskModel> model;
    std::shared_ptr<VoiceQueue> queue;
    std::unique_ptr<VoskRecognizer> recognizer;
    std::atomic<bool> active{true};
    std::mutex mutex;
    std::condition_variable done_changed;
    bool started = false;
    bool done = false;
};

namespace {

// PortAudio's initialisation and its streams are not safe to run side by side
// from several threads: one session at a time holds this lock from
// Pa_Initialize to Pa_Terminate. A worker started while the previous one is
// still closing its stream waits here.
std::mutex g_portaudio_mutex;

QString _pa_error_text(PaError error)
{
    QString text = QString::fromUtf8(Pa_GetErrorText(error));
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0')
            text += QStringLiteral(" : ") + QString::fromUtf8(info->errorText);
    }
    return text;
}

#if defined(__linux__)
void _say_nothing(const char*) {}
void _say_nothing_alsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// PortAudio's look at the sound systems writes to standard error on its own:
// JACK's client says it finds no server, ALSA names every device it cannot
// open. Those are answers to our probing, not faults, and PortAudio reports
// what matters through its return codes. Both libraries come with PortAudio,
// so their handlers are looked up rather than linked. Called before every
// Pa_Initialize.
void _quiet_sound_systems()
{
#if defined(__linux__)
    static std::once_flag once;
    std::call_once(once, [] {
        using TextHandler = void (*)(const char*);
        using SetTextHandler = void (*)(TextHandler);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetTextHandler>(dlsym(RTLD_DEFAULT, name)))
                set(&_say_nothing);
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetAlsaHandler = int (*)(AlsaHandler);
        if (auto set = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(&_say_nothing_alsa);
    });
#endif
}

void _check(PaError error)
{
    if (error != paNoError)
        throw std::runtime_error(_pa_error_text(error).toStdString());
}

int _audio_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user)
{
    auto* state = static_cast<VoiceWorker::State*>(user);
    if (!state->active.load())
        return paComplete;
    if (input != nullptr && state->recognizer)
        feed_voice_block(*state->recognizer, static_cast<const char*>(input), static_cast<int>(frames * 2),
                         *state->queue);
    return paContinue;
}

// The worker's body: recogniser, stream, then a look at the stop token every
// 120 ms until it falls.
void voice_loop(VoiceWorker::State& state)
{
    std::lock_guard<std::mutex> session(g_portaudio_mutex);
    if (!state.active.load())
        return;
    // Freed once the stream is closed (nothing calls it any more) and before
    // the next session may start.
    struct _DropRecognizer {
        VoiceWorker::State& state;
        ~_DropRecognizer() { state.recognizer.reset(); }
    } drop{state};
    state.recognizer = state.model->new_recognizer(static_cast<float>(VOICE_SAMPLE_RATE));
    _quiet_sound_systems();
    _check(Pa_Initialize());
    PaStream* stream = nullptr;
    try {
        _check(Pa_OpenDefaultStream(&stream, 1, 0, paInt16, VOICE_SAMPLE_RATE, VOICE_FRAMES_PER_BUFFER,
                                    &_audio_callback, &state));
        try {
            _check(Pa_StartStream(stream));
            while (state.active.load())
                Pa_Sleep(VOICE_POLL_MS);
            // A stream whose callback already said paComplete is stopped;
            // stopping it again is not an error.
            const PaError stop_error = Pa_StopStream(stream);
            if (stop_error != paStreamIsStopped)
                _check(stop_error);
        } catch (...) {
            Pa_CloseStream(stream);
            throw;
        }
        _check(Pa_CloseStream(stream));
    } catch (...) {
        Pa_Terminate();
        throw;
    }
    Pa_Terminate();
}

void _worker_main(std::shared_ptr<VoiceWorker::State> state)
{
    try {
        voice_loop(*state);
    } catch (const std::exception& e) {
        state->queue->put_error(QString::fromUtf8(e.what()));
    } catch (...) {
        state->queue->put_error(QStringLiteral("erreur inconnue"));
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
    }
    state->done_changed.notify_all();
}

}  // namespace

QString voice_result_text(const std::string& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    if (!doc.isObject())
        return QString();
    const QJsonValue text = doc.object().value(QStringLiteral("text"));
    return text.isString() ? text.toString().trimmed() : QString();
}

void feed_voice_block(VoskRecognizer& recognizer, const char* data, int bytes, VoiceQueue& queue)
{
    try {
        if (recognizer.accept_waveform(data, bytes) != 1)
            return;
        const QString text = voice_result_text(recognizer.result());
        if (!text.isEmpty())
            queue.put_heard(text);
    } catch (...) {
        // Nothing may escape into PortAudio's thread; a lost block is harmless.
    }
}

AudioInputProbe probe_audio_input()
{
    std::lock_guard<std::mutex> session(g_portaudio_mutex);
    _quiet_sound_systems();
    const PaError error = Pa_Initialize();
    if (error != paNoError)
        return {_pa_error_text(error), false};
    // The capture stream opens the default input device: none, no microphone.
    const bool has_input = Pa_GetDefaultInputDevice() != paNoDevice;
    Pa_Terminate();
    return {QString(), has_input};
}

VoiceWorker::VoiceWorker(std::shared_ptr<VoskModel> model, std::shared_ptr<VoiceQueue> queue)
    : state_(std::make_shared<State>())
{
    state_->model = std::move(model);
    state_->queue = std::move(queue);
}

VoiceWorker::~VoiceWorker()
{
    // The thread keeps its own share of the state and ends by itself.
    request_stop();
}

void VoiceWorker::start()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->started)
            return;
        state_->started = true;
    }
    std::thread(_worker_main, state_).detach();
}

void VoiceWorker::request_stop() { state_->active.store(false); }

bool VoiceWorker::wait_finished(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->started)
        return true;
    return state_->done_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return state_->done; });
}

bool VoiceWorker::finished() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->started || state_->done;
}
