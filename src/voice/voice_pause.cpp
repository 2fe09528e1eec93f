// The voice pause acts on the engine directly, not through toggle_play: it
// toggles pausing of the current deck and leaves the play button as it is.
#include "ui/main_window.h"

#if __has_include("engine/vlc_binding.h")
#include "engine/vlc_binding.h"
#define VELORA_VOICE_HAS_ENGINE 1
#endif

void VeloraMusicRizad::_voice_pause_current_deck()
{
    const std::shared_ptr<MediaPlayer> player = current_player();
    if (!player)
        return;  // the engine never started: nothing to pause, no warning
#ifdef VELORA_VOICE_HAS_ENGINE
    player->pause();
#endif
}
