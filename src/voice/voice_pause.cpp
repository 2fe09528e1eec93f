// The voice pause acts on the engine directly, not through toggle_play: it
// toggles pausing of the current deck and leaves the play button as it is.
#include "engine/vlc_binding.h"
#include "ui/main_window.h"

void VeloraMusicRizad::_voice_pause_current_deck()
{
    const std::shared_ptr<MediaPlayer> player = current_player();
    if (!player)
        return;  // the engine never started: nothing to pause, no warning
    player->pause();
    _deck_seen_playing = nullptr;
}
