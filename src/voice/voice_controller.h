#pragma once
// Voice mode: the speech model's provisioning, the capture worker, and the
// grammar that turns heard phrases into typed commands. No widget here: the
// window shows what this reports and carries out the commands.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "voice/voice_context.h"
#include "voice/voice_grammar.h"
#include "voice/voice_queue.h"
#include "voice/voice_worker.h"

class HttpsDownload;
class QTimer;
class VoiceWorker;
class VoskModel;

// A failure for the user; the window shows it as a modal box.
struct VoiceWarning {
    enum class Kind { StackMissing, InstallFailed, DownloadFailed, ModelMissing, ModelLoadFailed, CaptureFailed };
    Kind kind;
    QString title;
    QString text;
};

class VoiceController : public QObject {
    Q_OBJECT
public:
    explicit VoiceController(const VoiceContext& context, QObject* parent = nullptr);
    ~VoiceController() override;

    // Yes/No question to the user, answered by the window (no when unset).
    std::function<bool(const QString& title, const QString& text)> ask;
    // Loads a model folder; tests put a stand-in recogniser behind it.
    std::function<std::shared_ptr<VoskModel>(const QString&)> voice_model_loader;
    // PortAudio's look at the sound system at each switch-on (the real one
    // when unset).
    std::function<AudioInputProbe()> audio_probe;

    // The voice status line's text when there is no input device.
    static const QString NO_MICROPHONE_TEXT;

    bool voice_enabled() const { return voice_enabled_; }
    const VoiceContext& context() const { return context_; }
    const std::shared_ptr<VoiceQueue>& voice_queue() const { return voice_queue_; }
    const std::shared_ptr<VoiceWorker>& voice_thread() const { return voice_thread_; }
    const std::shared_ptr<VoskModel>& voice_model() const { return voice_model_; }
    QTimer* voice_drain_timer() const { return voice_drain_timer_; }
    const QStringList& wake_variants() const { return wake_variants_; }
    QString find_vosk_model_dir() const;

public slots:
    void toggle_voice_mode();
    bool install_voice_stack();
    // Asks, then downloads and unpacks the French model; true when a model
    // folder is in place afterwards.
    bool download_vosk_model();
    void cancel_download();
    void process_voice_queue();
    void handle_voice_command(const QString& text);
    // Voice off; the worker's stream gets up to `wait_ms` to close.
    void shutdown(int wait_ms);

signals:
    void command(VoiceAction action, const QString& argument);
    void status_changed(const QString& text);  // the voice status line
    void active_changed(bool active);          // the voice button's look
    void warning(const VoiceWarning& warning);
    // Voice was asked for, and the sound system has no input device.
    void microphone_missing();
    // The model download, for a progress dialog.
    void download_started();
    void download_progress(qint64 received, qint64 total);
    void download_extracting();
    void download_ended();

private:
    void _stop_voice_worker(int wait_ms);
    // The speech library, loaded at the first switch-on; false (voice
    // unavailable, and why) when it does not load.
    bool _load_speech_library();
    enum class _Audio { Ready, Failed, NoInput };
    _Audio _start_audio();

    VoiceContext context_;
    bool voice_enabled_ = false;
    std::shared_ptr<VoiceWorker> voice_thread_;
    std::shared_ptr<VoiceQueue> voice_queue_ = std::make_shared<VoiceQueue>();
    std::shared_ptr<VoskModel> voice_model_;
    QStringList wake_variants_;
    QTimer* voice_drain_timer_ = nullptr;  // one pending drain at a time
    QPointer<HttpsDownload> download_;
};
