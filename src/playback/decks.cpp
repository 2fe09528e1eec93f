#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "app/app_paths.h"
#include "engine/vlc_binding.h"
#include "playback/playback_logic.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/vu_meter.h"

namespace {
const QString ENGINE_WARNING_TITLE = QStringLiteral("Moteur audio Velora manquant");
const QString ENGINE_WARNING_TEXT = QStringLiteral(
    "Le moteur audio professionnel Velora est manquant ou incomplet.\n\n"
    "Le client n'a rien à installer : ce composant doit être livré avec Velora Music Rizad.\n\n"
    "Solution : reconstruire/réinstaller le package Velora avec le dossier local :\n"
    "velora_audio_engine/libvlc.dll, velora_audio_engine/libvlccore.dll et velora_audio_engine/plugins/.\n\n"
    "Détail technique : ");
}  // namespace

void VeloraMusicRizad::init_vlc_engine()
{
    if (!VLC_AVAILABLE || !vlc_binding()) {
        vlc_ready = false;
        return;
    }
    try {
        QVariantList options;
        for (const QString& option : vlc_engine_options(qEnvironmentVariable("VLC_PLUGIN_PATH")))
            options << option;
        vlc_instance = std::make_shared<Instance>(options);
        player_a = vlc_instance->media_player_new();
        player_b = vlc_instance->media_player_new();
        vlc_ready = true;
        apply_audio_volume();
        // The status line does not exist yet; an equalizer failure here is
        // reported by the equalizer itself once it can be, and the engine
        // counts as started since the instance and both players exist.
        apply_vlc_equalizer();
    } catch (const std::exception& e) {
        vlc_ready = false;
        vlc_error = QString::fromUtf8(e.what());
    }
}

bool VeloraMusicRizad::ensure_vlc_ready()
{
    if (vlc_ready)
        return true;
    const QString detail = vlc_error.isEmpty() ? QStringLiteral("moteur audio Velora embarqué introuvable") : vlc_error;
    dialogs().warning(ENGINE_WARNING_TITLE, ENGINE_WARNING_TEXT + detail);
    return false;
}

std::shared_ptr<MediaPlayer> VeloraMusicRizad::current_player() const
{
    return active_deck == QLatin1String("A") ? player_a : player_b;
}

std::shared_ptr<MediaPlayer> VeloraMusicRizad::standby_player() const
{
    return active_deck == QLatin1String("A") ? player_b : player_a;
}

QString VeloraMusicRizad::current_path() const
{
    return active_deck == QLatin1String("A") ? current_path_a : current_path_b;
}

void VeloraMusicRizad::set_current_path(const QString& path)
{
    (active_deck == QLatin1String("A") ? current_path_a : current_path_b) = path;
}

void VeloraMusicRizad::set_standby_path(const QString& path)
{
    (active_deck == QLatin1String("A") ? current_path_b : current_path_a) = path;
}

void VeloraMusicRizad::set_player_volume(const std::shared_ptr<MediaPlayer>& player, double value_0_1)
{
    if (!player)
        return;
    try {
        player->audio_set_volume(volume_percent(value_0_1));
    } catch (...) {
    }
}

void VeloraMusicRizad::apply_audio_volume()
{
    set_player_volume(current_player(), std::clamp(master_volume, 0.0, 1.0));
    if (!crossfade_timer || !crossfade_timer->isActive())
        set_player_volume(standby_player(), 0.0);
}

void VeloraMusicRizad::set_master_volume(int value)
{
    master_volume = std::clamp(value / 100.0, 0.0, 1.0);
    if (eq_visualizer)
        eq_visualizer->set_master_volume(master_volume);
    apply_audio_volume();
}

void VeloraMusicRizad::stop_playback()
{
    if (crossfade_timer)
        crossfade_timer->stop();
    _deck_seen_playing = nullptr;
    for (const auto& player : {player_a, player_b}) {
        if (!player)
            continue;
        try {
            player->stop();
        } catch (...) {
        }
        set_player_volume(player, 0.0);
    }
    if (play_btn)
        play_btn->setText(QStringLiteral("Lecture"));
    if (vu_meter)
        vu_meter->set_playing(false);
    if (eq_visualizer)
        eq_visualizer->set_playing(false);
    if (progress)
        progress->setValue(0);
    update_time();
}

void VeloraMusicRizad::_set_media_and_play(const std::shared_ptr<MediaPlayer>& player, const QString& path,
                                           double volume)
{
    auto media = vlc_instance->media_new(path);
    player->set_media(media);
    if (_deck_seen_playing == player.get())
        _deck_seen_playing = nullptr;
    apply_vlc_equalizer();
    set_player_volume(player, volume);
    player->play();
}

void VeloraMusicRizad::_play_direct_on_active_deck(const QString& path)
{
    if (!ensure_vlc_ready())
        return;
    if (crossfade_timer)
        crossfade_timer->stop();
    if (auto standby = standby_player()) {
        try {
            standby->stop();
        } catch (...) {
        }
        set_player_volume(standby, 0.0);
    }
    // A media that cannot be made throws: the command ends here and the
    // action's entry point writes the failure text to standard error.
    _set_media_and_play(current_player(), path, master_volume);
    set_current_path(path);
    if (play_btn)
        play_btn->setText(QStringLiteral("Pause"));
}

bool VeloraMusicRizad::is_current_playing() const
{
    try {
        auto player = current_player();
        return player && player->is_playing();
    } catch (...) {
        return false;
    }
}
