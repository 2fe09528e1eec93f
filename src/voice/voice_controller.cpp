#include "voice/voice_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <exception>
#include <stdexcept>

#include "voice/model_download.h"
#include "voice/voice_worker.h"
#include "voice/vosk_model.h"

namespace {
constexpr int _DRAIN_INTERVAL_MS = 200;
}

const QString VoiceController::NO_MICROPHONE_TEXT =
    QStringLiteral("Aucun micro détecté : branche un micro pour le vocal.");

VoiceController::VoiceController(const VoiceContext& context, QObject* parent)
    : QObject(parent), context_(context), wake_variants_(default_wake_variants())
{
}

// Asks the worker to stop without waiting for it. An owner that needs the worker finished calls
// shutdown with a positive wait first.
VoiceController::~VoiceController() { _stop_voice_worker(0); }

void VoiceController::_stop_voice_worker(int wait_ms)
{
    if (!voice_thread_)
        return;
    voice_thread_->request_stop();
    if (wait_ms > 0)
        voice_thread_->wait_finished(wait_ms);
}

// Clearing the flag before the stop keeps a drain that is still pending from arming the timer
// again.
void VoiceController::shutdown(int wait_ms)
{
    voice_enabled_ = false;
    _stop_voice_worker(wait_ms);
}

bool VoiceController::_load_speech_library()
{
    if (context_.api || context_.library_path.isEmpty())
        return true;
    const VoiceStack stack = detect_voice_stack(context_.library_path);
    if (!stack.available()) {
        context_.available = false;
        context_.stack_error = stack.error;
        return false;
    }
    context_.api = stack.api;
    return true;
}

VoiceController::_Audio VoiceController::_start_audio()
{
    // Start-up left the audio system alone; each switch-on looks again, since
    // a microphone may have been plugged in meanwhile. If PortAudio cannot
    // start, voice is unavailable for the rest of the run, as a missing
    // speech library would make it.
    const AudioInputProbe probe = audio_probe ? audio_probe() : probe_audio_input();
    if (!probe.error.isEmpty()) {
        context_.available = false;
        context_.stack_error = audio_stack_error(probe.error);
        return _Audio::Failed;
    }
    return probe.has_input ? _Audio::Ready : _Audio::NoInput;
}

QString VoiceController::find_vosk_model_dir() const
{
    return find_model_dir(context_.models_dir, context_.app_dir, VOSK_FR_MODEL_NAME);
}

void VoiceController::toggle_voice_mode()
{
    if (voice_enabled_) {
        voice_enabled_ = false;
        _stop_voice_worker(0);
        emit status_changed(QStringLiteral("Vocal arrêté."));
        emit active_changed(false);
        return;
    }
    const _Audio audio = context_.available && _load_speech_library() ? _start_audio() : _Audio::Failed;
    if (audio == _Audio::NoInput) {
        // Nothing to listen with: a model would not help, so none is offered.
        emit status_changed(NO_MICROPHONE_TEXT);
        emit microphone_missing();
        return;
    }
    if (audio == _Audio::Failed) {
        install_voice_stack();
        return;
    }
    QString folder = find_vosk_model_dir();
    if (folder.isEmpty()) {
        if (!download_vosk_model())
            return;
        folder = find_vosk_model_dir();
    }
    if (folder.isEmpty()) {
        emit warning({VoiceWarning::Kind::ModelMissing, QStringLiteral("Vocal"),
                      QStringLiteral("Modèle Vosk français introuvable.")});
        return;
    }
    try {
        voice_model_ = voice_model_loader ? voice_model_loader(folder) : load_vosk_model(context_.api, folder);
    } catch (const std::exception& e) {
        emit warning({VoiceWarning::Kind::ModelLoadFailed, QStringLiteral("Vocal"),
                      QStringLiteral("Impossible de charger le modèle : %1").arg(QString::fromUtf8(e.what()))});
        return;
    }

    voice_enabled_ = true;
    emit active_changed(true);
    emit status_changed(QStringLiteral("Vocal actif · dites : Velora lecture, Velora pause, Velora cherche Metallica..."));

    // A worker from an earlier switch-on has had its token dropped; the new
    // one waits for it to release the microphone before opening its own.
    _stop_voice_worker(0);
    voice_thread_ = std::make_shared<VoiceWorker>(voice_model_, voice_queue_);
    voice_thread_->start();

    // One timer for the whole drain chain: restarting it replaces any drain
    // still pending from before a quick off and on.
    if (!voice_drain_timer_) {
        voice_drain_timer_ = new QTimer(this);
        voice_drain_timer_->setSingleShot(true);
        connect(voice_drain_timer_, &QTimer::timeout, this, &VoiceController::process_voice_queue);
    }
    voice_drain_timer_->start(_DRAIN_INTERVAL_MS);
}

void VoiceController::process_voice_queue()
{
    // Empties the queue in one pass, in order. An error ends the pass at once, even with texts
    // still behind it.
    while (std::optional<VoiceMessage> message = voice_queue_->try_get()) {
        if (message->kind == VoiceMessage::Kind::Error) {
            voice_enabled_ = false;
            _stop_voice_worker(0);
            // No drain follows an error: what is still queued waits for the
            // next switch-on.
            if (voice_drain_timer_)
                voice_drain_timer_->stop();
            emit status_changed(QStringLiteral("Erreur vocal."));
            emit active_changed(false);
            emit warning({VoiceWarning::Kind::CaptureFailed, QStringLiteral("Vocal"), message->text});
            return;
        }
        handle_voice_command(message->text);
    }
    // Tested after the loop because a slot connected to the command signal may have switched voice
    // mode off meanwhile.
    if (voice_enabled_ && voice_drain_timer_)
        voice_drain_timer_->start(_DRAIN_INTERVAL_MS);
}

void VoiceController::handle_voice_command(const QString& text)
{
    const VoiceCommand command = parse_voice_command(text, wake_variants_);
    emit status_changed(command.status);
    // The status goes out for every text, the command only when there is something to do. this->
    // is required because the local variable hides the signal of the same name.
    if (command.action != VoiceAction::None && command.action != VoiceAction::Unknown)
        emit this->command(command.action, command.search_text);
}

bool VoiceController::install_voice_stack()
{
    try {
        if (!context_.available) {
            // Both components ship with the program: there is nothing to
            // install at run time, only a reinstall brings them back.
            emit warning({VoiceWarning::Kind::StackMissing, QStringLiteral("Installer vocal"),
                          QStringLiteral("Le vocal n'est pas disponible : %1.\n\n"
                                         "Ce composant est livré avec Velora Music Rizad. "
                                         "Réinstalle le programme pour le retrouver.")
                              .arg(context_.stack_error.isEmpty() ? QStringLiteral("composant vocal absent")
                                                                  : context_.stack_error)});
        }
        download_vosk_model();
        return true;
    } catch (const std::exception& e) {
        emit warning({VoiceWarning::Kind::InstallFailed, QStringLiteral("Installation vocal"),
                      QStringLiteral("Impossible d'installer le vocal : %1").arg(QString::fromUtf8(e.what()))});
        return false;
    }
}

bool VoiceController::download_vosk_model()
{
    const QDir models(context_.models_dir);
    const QString target = models.filePath(VOSK_FR_MODEL_NAME);
    // Any entry in the folder, hidden or system ones included, counts as an installed model and
    // skips the question.
    if (QFileInfo(target).isDir() && !QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    // With no ask callback set the answer counts as no; calling an empty std::function would
    // throw.
    if (!ask || !ask(QStringLiteral("Modèle vocal"),
                     QStringLiteral("Télécharger le modèle français Vosk ?\n\n%1\nEnviron 40 Mo.").arg(VOSK_FR_MODEL_NAME)))
        return false;

    const QString archive = models.filePath(VOSK_FR_MODEL_NAME + QStringLiteral(".zip"));
    // Stays null unless the catch below runs. Together with done it separates three endings:
    // success is done with no failure, cancelling is neither, and an error is a failure without
    // done.
    QString failure;
    bool done = false;
    try {
        // The event loop runs while the archive arrives; cancelling is safe
        // because the archive is only put in place once complete.
        HttpsDownload download(model_download_settings());
        // Points at a local object so that cancel_download can reach it from inside run's event
        // loop. It has to be cleared on both the normal and the throwing path, or it would dangle
        // once this block is left.
        download_ = &download;
        connect(&download, &HttpsDownload::progress, this, &VoiceController::download_progress);
        emit download_started();
        const HttpsDownload::Outcome outcome = download.run(archive);
        download_ = nullptr;
        // Thrown so that transfer and extraction errors end in the same catch and the same
        // warning.
        if (outcome == HttpsDownload::Outcome::Failed)
            throw std::runtime_error(download.error_text().toStdString());
        if (outcome == HttpsDownload::Outcome::Done) {
            emit download_extracting();
            extract_model_archive(archive, context_.models_dir);
            QFile::remove(archive);
            done = true;
        }
    } catch (const std::exception& e) {
        download_ = nullptr;
        failure = QString::fromUtf8(e.what());
    }
    // Emitted for every ending and ahead of the warning, so a listener can take its progress
    // display down before a message appears.
    emit download_ended();
    if (!failure.isNull())
        emit warning({VoiceWarning::Kind::DownloadFailed, QStringLiteral("Modèle vocal"),
                      QStringLiteral("Impossible de télécharger le modèle : %1").arg(failure)});
    return done;
}

void VoiceController::cancel_download()
{
    // The pointer is already null during extraction, so a late cancel does nothing and the
    // unpacking runs to its end.
    if (download_)
        download_->cancel();
}
