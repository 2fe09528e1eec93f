/*
 * Binds libvosk at run time and wraps its raw pointers in the VoskModel and VoskRecognizer
 * interfaces. load_vosk_library fills a table of function pointers, load_vosk_model uses that
 * table to open a folder, and the model then makes recognisers. Shared ownership runs the same
 * way: a recogniser holds its model and the table, so callers may drop their own shares in any
 * order. Loading the library reports failure through a null result and a text, while the later
 * steps throw.
 */
#include "voice/vosk_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <stdexcept>

#include "voice/native_library.h"

namespace {

// The cast is unchecked: the type of the table member must agree with the C function of that name,
// or the call through it is undefined.
template <class F>
bool _resolve(void* handle, const char* name, F& target)
{
    target = reinterpret_cast<F>(voice_native::find_symbol(handle, name));
    return target != nullptr;
}

class _LibVoskRecognizer : public VoskRecognizer {
public:
    _LibVoskRecognizer(std::shared_ptr<const VoskApi> api, std::shared_ptr<void> model, void* recognizer)
        : api_(std::move(api)), model_(std::move(model)), recognizer_(recognizer)
    {
    }
    // Runs before the members are released, so the model and the function table are still alive
    // during this call.
    ~_LibVoskRecognizer() override { api_->recognizer_free(recognizer_); }
    int accept_waveform(const char* data, int length) override
    {
        return api_->recognizer_accept_waveform(recognizer_, data, length);
    }
    std::string result() override
    {
        // Copied at once, because libvosk keeps ownership of the returned buffer and may overwrite
        // it on a later call.
        const char* text = api_->recognizer_result(recognizer_);
        return text != nullptr ? std::string(text) : std::string();
    }

private:
    std::shared_ptr<const VoskApi> api_;
    std::shared_ptr<void> model_;  // a recogniser must not outlive its model
    void* recognizer_;
};

class _LibVoskModel : public VoskModel {
public:
    _LibVoskModel(std::shared_ptr<const VoskApi> api, void* model) : api_(std::move(api))
    {
        // The deleter carries its own share of the table, since the last owner of the model may be
        // a recogniser that outlives this object.
        auto keep_api = api_;
        model_ = std::shared_ptr<void>(model, [keep_api](void* m) { keep_api->model_free(m); });
    }
    std::unique_ptr<VoskRecognizer> new_recognizer(float sample_rate) override
    {
        void* recognizer = api_->recognizer_new(model_.get(), sample_rate);
        // Thrown on the worker's thread, where _worker_main catches it and queues the text as a
        // voice error.
        if (recognizer == nullptr)
            throw std::runtime_error("impossible de créer le module de reconnaissance vocale");
        return std::make_unique<_LibVoskRecognizer>(api_, model_, recognizer);
    }

private:
    std::shared_ptr<const VoskApi> api_;
    std::shared_ptr<void> model_;
};

}  // namespace

std::shared_ptr<const VoskApi> load_vosk_library(const QString& path, QString* error)
{
    std::string load_error;
#ifdef _WIN32
    // The native helper widens UTF-8 for LoadLibraryW.
    const QByteArray encoded = QDir::toNativeSeparators(path).toUtf8();
#else
    const QByteArray encoded = QFile::encodeName(path);
#endif
    void* handle = voice_native::open_library(encoded.toStdString(), &load_error);
    if (handle == nullptr) {
        if (error != nullptr)
            *error = QString::fromLocal8Bit(load_error.c_str());
        return nullptr;
    }
    auto api = std::make_shared<VoskApi>();
    api->handle = handle;
    // The chain stops at the first missing name and leaves the later pointers null, so a partly
    // filled table must not leave this function.
    const bool ok = _resolve(handle, "vosk_model_new", api->model_new) &&
                    _resolve(handle, "vosk_model_free", api->model_free) &&
                    _resolve(handle, "vosk_recognizer_new", api->recognizer_new) &&
                    _resolve(handle, "vosk_recognizer_accept_waveform", api->recognizer_accept_waveform) &&
                    _resolve(handle, "vosk_recognizer_result", api->recognizer_result) &&
                    _resolve(handle, "vosk_recognizer_free", api->recognizer_free);
    if (!ok) {
        // Only this failure path closes the handle. VoskApi has no destructor that does so, which
        // keeps the pointers of a successful load valid.
        voice_native::close_library(handle);
        if (error != nullptr)
            *error = QStringLiteral("%1 ne fournit pas les fonctions attendues").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    return api;
}

QString default_vosk_library_path(const QString& app_dir)
{
    return QDir(app_dir).filePath(QString::fromLatin1(voice_native::vosk_library_file_name()));
}

std::shared_ptr<VoskModel> load_vosk_model(const std::shared_ptr<const VoskApi>& api, const QString& folder)
{
    if (!api)
        throw std::runtime_error("la bibliothèque vocale n'est pas chargée");
    const QString native = QDir::toNativeSeparators(folder);
    // Checked before libvosk is called, so that a missing folder gets its own message instead of
    // the one for an invalid model.
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("dossier introuvable : %1").arg(native).toStdString());
    // libvosk reports its own failure only as a null model (and a log line).
#ifdef _WIN32
    void* model = api->model_new(native.toUtf8().constData());
#else
    // The temporary byte array lives until the end of this full expression, so the pointer stays
    // valid throughout the call.
    void* model = api->model_new(QFile::encodeName(native).constData());
#endif
    if (model == nullptr)
        throw std::runtime_error(
            QStringLiteral("le dossier %1 ne contient pas de modèle Vosk valide").arg(native).toStdString());
    return std::make_shared<_LibVoskModel>(api, model);
}

// Success is a non-null table with an empty error; on failure the loader's text is embedded in the
// message, after the library's file name.
VoiceStack detect_voice_stack(const QString& library_path)
{
    QString error;
    auto api = load_vosk_library(library_path, &error);
    if (!api) {
        return {nullptr, QStringLiteral("la bibliothèque de reconnaissance vocale (%1) ne se charge pas : %2")
                             .arg(QString::fromLatin1(voice_native::vosk_library_file_name()), error)};
    }
    return {api, QString()};
}

QString audio_stack_error(const QString& portaudio_error)
{
    return QStringLiteral("la capture audio (PortAudio) ne s'initialise pas : %1").arg(portaudio_error);
}
