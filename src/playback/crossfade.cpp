/*
 * Fades from one playing deck to the other. _play_with_crossfade starts the next file silently on
 * the standby player, swaps the deck roles and starts a timer; each crossfade_tick then shifts
 * volume from the old player to the new until the ratio reaches 1, and lets the old one go. The
 * two players and the step counters are kept as members between ticks.
 */
#include <QTimer>

#include "engine/vlc_binding.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"

bool PlaybackController::crossfade_running() const { return crossfade_timer_->isActive(); }

void PlaybackController::toggle_automix()
{
    crossfade_enabled_ = !crossfade_enabled_;
    emit automix_changed(crossfade_enabled_);
    emit status_changed(crossfade_enabled_ ? QStringLiteral("Auto Mix activé : crossfade VLC réel.")
                                           : QStringLiteral("Auto Mix désactivé."));
}

// 0 stands for 5000 ms. The message shows whole seconds, so 1500 reads as 1. A fade already under
// way keeps the step count it started with.
void PlaybackController::update_crossfade_duration(int ms)
{
    crossfade_ms_ = ms == 0 ? 5000 : ms;
    emit status_changed(QStringLiteral("Crossfade réglé sur %1 seconde(s).").arg(crossfade_ms_ / 1000));
}

void PlaybackController::_play_with_crossfade(const QString& path, const _Deck& deck, int fade_ms, qint64 start_ms)
{
    if (!ensure_vlc_ready())
        return;
    // Both players are taken before active_deck_ flips below; after it, the roles would be
    // reversed.
    const std::shared_ptr<MediaPlayer> old_player = current_player();
    const std::shared_ptr<MediaPlayer> new_player = standby_player();
    // Ends any fade still running, so that its ticks do not set volumes on a deck about to be
    // reused.
    crossfade_timer_->stop();
    new_player->stop();
    // Starts silent; a media that cannot be made throws here, before the
    // roles swap, and the old deck keeps playing at its volume.
    _set_media_and_play(new_player, path, 0.0, deck);
    // Straight to the first sound: the seek waits in libVLC for the file
    // to open, and what plays before it is silence at volume 0 anyway.
    if (start_ms > 0)
        new_player->set_time(static_cast<double>(start_ms));
    set_standby_path(path);
    crossfade_old_player_ = old_player;
    crossfade_new_player_ = new_player;
    crossfade_step_ = 0;
    // A positive fade_ms wins for this one fade; 0 or less falls back on the user's setting.
    crossfade_steps_ = crossfade_ticks(fade_ms > 0 ? fade_ms : crossfade_ms_);
    active_deck_ = active_deck_ == QLatin1String("A") ? QStringLiteral("B") : QStringLiteral("A");
    crossfade_timer_->start(CROSSFADE_TICK_MS);
    emit play_button_text_changed(QStringLiteral("Pause"));
}

void PlaybackController::crossfade_tick()
{
    crossfade_step_ += 1;
    const CrossfadeLevels levels = crossfade_levels(crossfade_step_, crossfade_steps_, master_volume_);
    set_player_volume(crossfade_old_player_, levels.old_volume);
    set_player_volume(crossfade_new_player_, levels.new_volume);
    if (levels.ratio >= 1.0) {
        crossfade_timer_->stop();
        if (crossfade_old_player_) {
            try {
                // A failed stop is ignored so that the timer's last tick still finishes the
                // clean-up.
                crossfade_old_player_->stop();
            } catch (...) {
            }
            set_player_volume(crossfade_old_player_, 0.0);
            // The old player may have become the current one again, and then its deck must not be
            // released.
            if (crossfade_old_player_ != current_player())
                _release_deck(crossfade_old_player_);
        }
        apply_audio_volume();
        // Cleared last, since the steps above still use the old player.
        crossfade_old_player_.reset();
        crossfade_new_player_.reset();
    }
}
