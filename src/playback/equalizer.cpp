/*
 * Holds the equalizer settings and pushes them to the engine. Presets and slider moves both update
 * eq_bands_, announce it through eq_changed, then call apply_vlc_equalizer, so listeners follow
 * the settings even when no engine is running.
 */
#include "engine/vlc_binding.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"

void PlaybackController::apply_eq_preset(const QString& name)
{
    const EqPreset preset = eq_preset(name);
    eq_preamp_ = preset.preamp;
    eq_bands_ = preset.bands;
    emit eq_changed(eq_bands_);
    apply_vlc_equalizer();
    emit status_changed(QStringLiteral("Vrai equalizer Velora appliqué : ") + name + QStringLiteral(" + visualiseur PRO."));
}

// Relies on the first preset being the flat one, with the preamp and all bands at 0.
void PlaybackController::reset_eq() { apply_eq_preset(eq_preset_names().front()); }

void PlaybackController::on_eq_slider_changed(int index, int value)
{
    if (index < 0 || index > 9)
        return;
    // Changes one band; the other bands and the preamp stay as the last preset or slider left
    // them.
    eq_bands_[index] = static_cast<double>(value);
    emit eq_changed(eq_bands_);
    apply_vlc_equalizer();
    emit status_changed(QStringLiteral("Equalizer manuel Velora appliqué + visualiseur EQ mis à jour."));
}

void PlaybackController::apply_vlc_equalizer()
{
    if (!vlc_ready_ || !vlc_instance_)
        return;
    try {
        // Built afresh from the stored settings and given to both decks, so the sound stays the
        // same across a crossfade.
        auto equalizer = std::make_shared<AudioEqualizer>(vlc_instance_->library());
        equalizer->set_preamp(eq_preamp_);
        for (int i = 0; i < 10; ++i)
            equalizer->set_amp_at_index(eq_bands_.value(i), i);
        for (const auto& player : {player_a_, player_b_}) {
            if (player)
                player->audio_set_equalizer(equalizer);
        }
    } catch (const std::exception& e) {
        emit status_changed(QStringLiteral("Equalizer VLC indisponible : ") + QString::fromUtf8(e.what()));
    }
}
