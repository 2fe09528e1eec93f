#pragma once
// The speech recogniser as the voice worker sees it: a model that makes
// recognisers, and a recogniser that takes blocks of 16-bit samples. The real
// one is libvosk, loaded at run time; tests put a stand-in behind the same
// interface.
#include <QString>
#include <memory>
#include <string>

class VoskRecognizer {
public:
    virtual ~VoskRecognizer() = default;
    // 1 when the block completes an utterance, 0 when not, -1 on error.
    virtual int accept_waveform(const char* data, int length) = 0;
    // Final result of the completed utterance, as JSON text.
    virtual std::string result() = 0;
};

class VoskModel {
public:
    virtual ~VoskModel() = default;
    // Throws std::runtime_error when no recogniser can be made.
    virtual std::unique_ptr<VoskRecognizer> new_recognizer(float sample_rate) = 0;
};

// The six entry points of libvosk we use, resolved by name.
struct VoskApi {
    void* handle = nullptr;
    void* (*model_new)(const char* model_path) = nullptr;
    void (*model_free)(void* model) = nullptr;
    void* (*recognizer_new)(void* model, float sample_rate) = nullptr;
    int (*recognizer_accept_waveform)(void* recognizer, const char* data, int length) = nullptr;
    const char* (*recognizer_result)(void* recognizer) = nullptr;
    void (*recognizer_free)(void* recognizer) = nullptr;
};

// Loads libvosk from `path`. Null with `error` set when the file cannot be
// loaded or lacks one of the entry points. The library stays loaded for the
// life of the process: models and recognisers may outlive any one owner.
std::shared_ptr<const VoskApi> load_vosk_library(const QString& path, QString* error);

// The library file in `app_dir`, the executable's folder.
QString default_vosk_library_path(const QString& app_dir);

// Loads a model folder through `api`. Throws std::runtime_error with a French
// text when the folder does not hold a usable model.
std::shared_ptr<VoskModel> load_vosk_model(const std::shared_ptr<const VoskApi>& api, const QString& folder);

// What start-up detection found: the speech library, or why voice is
// unavailable (in French, naming the missing component).
struct VoiceStack {
    std::shared_ptr<const VoskApi> api;
    QString error;
    bool available() const { return api != nullptr; }
};

// Start-up detection of the voice stack: loads the speech library from
// `library_path`. PortAudio is linked, so it came with the program; the audio
// system itself is only started when voice mode is first switched on, since
// on a machine without a sound card that takes time and fills standard error.
VoiceStack detect_voice_stack(const QString& library_path);

// Why voice is unavailable when PortAudio does not initialise, in French,
// from PortAudio's own error text.
QString audio_stack_error(const QString& portaudio_error);
