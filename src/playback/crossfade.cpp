#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "engine/vlc_binding.h"
#include "playback/playback_logic.h"
#include "ui/main_window.h"
#include "ui/style.h"

void VeloraMusicRizad::toggle_automix()
{
    crossfade_enabled = !crossfade_enabled;
    if (automix_btn) {
        automix_btn->setText(crossfade_enabled ? QStringLiteral("🔥 AUTO MIX ON") : QStringLiteral("Auto Mix OFF"));
        set_style_name(automix_btn, crossfade_enabled ? QStringLiteral("AutoMixOn") : QStringLiteral("AutoMixOff"));
    }
    if (status)
        status->setText(crossfade_enabled ? QStringLiteral("Auto Mix activé : crossfade VLC réel.")
                                          : QStringLiteral("Auto Mix désactivé."));
}

void VeloraMusicRizad::update_crossfade_duration()
{
    int ms = crossfade_combo ? crossfade_combo->currentData().toInt() : 0;
    crossfade_ms = ms == 0 ? 5000 : ms;
    if (status)
        status->setText(QStringLiteral("Crossfade réglé sur %1 seconde(s).").arg(crossfade_ms / 1000));
}

void VeloraMusicRizad::_play_with_crossfade(const QString& path)
{
    if (!ensure_vlc_ready())
        return;
    const std::shared_ptr<MediaPlayer> old_player = current_player();
    const std::shared_ptr<MediaPlayer> new_player = standby_player();
    crossfade_timer->stop();
    new_player->stop();
    // Starts silent; a media that cannot be made throws here, before the
    // roles swap, and the old deck keeps playing at its volume.
    _set_media_and_play(new_player, path, 0.0);
    set_standby_path(path);
    crossfade_old_player = old_player;
    crossfade_new_player = new_player;
    crossfade_step = 0;
    crossfade_steps = crossfade_ticks(crossfade_ms);
    active_deck = active_deck == QLatin1String("A") ? QStringLiteral("B") : QStringLiteral("A");
    crossfade_timer->start(CROSSFADE_TICK_MS);
    if (play_btn)
        play_btn->setText(QStringLiteral("Pause"));
}

void VeloraMusicRizad::_crossfade_tick()
{
    crossfade_step += 1;
    const CrossfadeLevels levels = crossfade_levels(crossfade_step, crossfade_steps, master_volume);
    set_player_volume(crossfade_old_player, levels.old_volume);
    set_player_volume(crossfade_new_player, levels.new_volume);
    if (levels.ratio >= 1.0) {
        crossfade_timer->stop();
        if (crossfade_old_player) {
            try {
                crossfade_old_player->stop();
            } catch (...) {
            }
            set_player_volume(crossfade_old_player, 0.0);
        }
        apply_audio_volume();
        crossfade_old_player.reset();
        crossfade_new_player.reset();
    }
}
