/*
 * Switches voice mode on and off in the main window and carries out what is heard.
 * toggle_voice_mode makes sure of a voice stack and a model, then starts a worker that shares
 * voice_queue with the window. A single-shot timer has process_voice_queue empty that queue, and
 * each text goes through parse_voice_command to a player action. voice_enabled decides whether the
 * timer is armed again.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "app/app_paths.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "voice/voice_grammar.h"
#include "voice/voice_worker.h"
#include "voice/vosk_model.h"

namespace {
constexpr int _DRAIN_INTERVAL_MS = 200;
}

void VeloraMusicRizad::_set_voice_look(bool active)
{
    if (voice_button)
        set_style_name(voice_button, active ? QStringLiteral("VoiceActive") : QStringLiteral("SideTiny"));
}

// With a wait of 0 the worker is only asked to stop and the caller goes on at once; a positive
// value also waits for it. The switch-off, restart and error paths here all pass 0, so the window
// does not block.
void VeloraMusicRizad::_stop_voice_worker(int wait_ms)
{
    if (!voice_thread)
        return;
    voice_thread->request_stop();
    if (wait_ms > 0)
        voice_thread->wait_finished(wait_ms);
}

void VeloraMusicRizad::toggle_voice_mode()
{
    if (voice_enabled) {
        // Cleared first: a drain that is still pending may fire once more, but it will not arm the
        // timer again.
        voice_enabled = false;
        _stop_voice_worker(0);
        if (voice_status)
            voice_status->setText(QStringLiteral("Vocal arrêté."));
        _set_voice_look(false);
        return;
    }
    if (!VOICE_AVAILABLE) {
        install_voice_stack();
        return;
    }
    QString folder = find_vosk_model_dir();
    if (folder.isEmpty()) {
        if (!download_vosk_model())
            return;
        // Searched again because the first lookup ran before the download; the empty test below
        // covers both a folder that was there and one just fetched.
        folder = find_vosk_model_dir();
    }
    if (folder.isEmpty()) {
        dialogs().warning(QStringLiteral("Vocal"), QStringLiteral("Modèle Vosk français introuvable."));
        return;
    }
    try {
        // Loaded before voice_enabled is set, so a model that fails to load leaves voice mode off
        // with no worker started. A loader put in voice_model_loader takes the place of the Vosk
        // one.
        voice_model = voice_model_loader ? voice_model_loader(folder) : load_vosk_model(vosk_api(), folder);
    } catch (const std::exception& e) {
        dialogs().warning(QStringLiteral("Vocal"),
                          QStringLiteral("Impossible de charger le modèle : %1").arg(QString::fromUtf8(e.what())));
        return;
    }

    voice_enabled = true;
    _set_voice_look(true);
    if (voice_status)
        voice_status->setText(
            QStringLiteral("Vocal actif · dites : Velora lecture, Velora pause, Velora cherche Metallica..."));

    // A worker from an earlier switch-on has had its token dropped; the new
    // one waits for it to release the microphone before opening its own.
    _stop_voice_worker(0);
    voice_thread = std::make_shared<VoiceWorker>(voice_model, voice_queue);
    voice_thread->start();

    // One timer for the whole drain chain: restarting it replaces any drain
    // still pending from before a quick off and on.
    if (!voice_drain_timer) {
        voice_drain_timer = new QTimer(this);
        // Single shot, so the next drain is timed from the end of the previous one and slow
        // commands do not pile up timeouts.
        voice_drain_timer->setSingleShot(true);
        connect(voice_drain_timer, &QTimer::timeout, this,
                [this] { run_action("process_voice_queue", [&] { process_voice_queue(); }); });
    }
    voice_drain_timer->start(_DRAIN_INTERVAL_MS);
}

void VeloraMusicRizad::process_voice_queue()
{
    const QString error_prefix = QString::fromLatin1(VOICE_ERROR_PREFIX);
    // Takes everything waiting, not one message per tick, so several phrases heard within one
    // interval are handled in order in the same pass.
    while (std::optional<QString> message = voice_queue->try_get()) {
        // Errors and heard text share one queue of strings; the prefix alone tells them apart, and
        // it is cut off before the rest is shown.
        if (message->startsWith(error_prefix)) {
            voice_enabled = false;
            _stop_voice_worker(0);
            if (voice_status)
                voice_status->setText(QStringLiteral("Erreur vocal."));
            _set_voice_look(false);
            dialogs().warning(QStringLiteral("Vocal"), message->mid(error_prefix.size()));
            // Leaves without arming the timer, so messages behind the error stay queued.
            return;
        }
        handle_voice_command(*message);
    }
    if (voice_enabled && voice_drain_timer)
        voice_drain_timer->start(_DRAIN_INTERVAL_MS);
}

std::optional<QString> VeloraMusicRizad::extract_wake_command(const QString& text) const
{
    // The leading :: is needed: the member of the same name would otherwise hide the free
    // function.
    return ::extract_wake_command(text, wake_variants);
}

void VeloraMusicRizad::handle_voice_command(const QString& text)
{
    const VoiceCommand command = parse_voice_command(text, wake_variants);
    if (voice_status)
        voice_status->setText(command.status);
    switch (command.action) {
    // Nothing to run for these two; the status text set above is the whole response.
    case VoiceAction::None:
    case VoiceAction::Unknown:
        break;
    case VoiceAction::Pause:
        _voice_pause_current_deck();
        break;
    case VoiceAction::TogglePlay:
        toggle_play();
        break;
    case VoiceAction::Stop:
        stop_playback();
        break;
    case VoiceAction::Next:
        next_track();
        break;
    case VoiceAction::Previous:
        previous_track();
        break;
    case VoiceAction::Search:
        if (search)
            search->setText(command.search_text);
        break;
    case VoiceAction::ClearSearch:
        if (search)
            search->clear();
        break;
    case VoiceAction::FilterFavorites:
        set_filter(QStringLiteral("favorites"));
        break;
    case VoiceAction::FilterAlbums:
        set_filter(QStringLiteral("albums"));
        break;
    case VoiceAction::FilterArtists:
        set_filter(QStringLiteral("artists"));
        break;
    case VoiceAction::FilterRecent:
        set_filter(QStringLiteral("recent"));
        break;
    case VoiceAction::FilterAll:
        set_filter(QStringLiteral("all"), true);
        break;
    case VoiceAction::Diagnose:
        diagnose_library();
        break;
    }
}
