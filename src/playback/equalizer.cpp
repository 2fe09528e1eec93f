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

double PlaybackController::_preamp_of(const std::shared_ptr<MediaPlayer>& player) const
{
    // A deck with no track of its own shares the other's equalizer: the
    // presets' one equalizer for both decks stays one while a single track
    // plays.
    const _Deck& own = _deck_of(player);
    const _Deck& other = _deck_of(player == player_a_ ? player_b_ : player_a_);
    const _Deck& deck = own.track_id || !other.track_id ? own : other;
    return deck_preamp_db(eq_preamp_, deck.gain_db);
}

void PlaybackController::apply_vlc_equalizer()
{
    if (!vlc_ready_ || !vlc_instance_)
        return;
    try {
        // Each deck's gain rides on its own preamplification: the fade and
        // the master volume stay in the deck volumes, untouched.
        auto make = [this](double preamp) {
            auto equalizer = std::make_shared<AudioEqualizer>(vlc_instance_->library());
            equalizer->set_preamp(preamp);
            for (int i = 0; i < 10; ++i)
                equalizer->set_amp_at_index(eq_bands_.value(i), i);
            return equalizer;
        };
        const double preamp_a = _preamp_of(player_a_);
        const double preamp_b = _preamp_of(player_b_);
        const std::shared_ptr<AudioEqualizer> for_a = make(preamp_a);
        const std::shared_ptr<AudioEqualizer> for_b = preamp_b == preamp_a ? for_a : make(preamp_b);
        if (player_a_)
            player_a_->audio_set_equalizer(for_a);
        if (player_b_)
            player_b_->audio_set_equalizer(for_b);
    } catch (const std::exception& e) {
        emit status_changed(QStringLiteral("Equalizer VLC indisponible : ") + QString::fromUtf8(e.what()));
    }
}
