#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "engine/vlc_binding.h"
#include "playback/playback_logic.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"

void VeloraMusicRizad::apply_eq_preset(const QString& name)
{
    const EqPreset preset = eq_preset(name);
    eq_preamp = preset.preamp;
    eq_bands = preset.bands;
    for (int i = 0; i < 10 && i < eq_sliders.size(); ++i) {
        const int value = static_cast<int>(std::lround(eq_bands[i]));
        {
            const QSignalBlocker blocker(eq_sliders[i]);  // restores the previous state
            eq_sliders[i]->setValue(value);
        }
        if (i < eq_value_labels.size() && eq_value_labels[i])
            eq_value_labels[i]->setText(QString::number(value));
    }
    apply_vlc_equalizer();
    if (eq_visualizer)
        eq_visualizer->set_eq_bands(eq_bands);
    if (status)
        status->setText(QStringLiteral("Vrai equalizer Velora appliqué : ") + name + QStringLiteral(" + visualiseur PRO."));
}

void VeloraMusicRizad::on_eq_slider_changed(int index, int value)
{
    if (index < 0 || index > 9)
        return;
    eq_bands[index] = static_cast<double>(value);
    if (index < eq_value_labels.size() && eq_value_labels[index])
        eq_value_labels[index]->setText(QString::number(value));
    apply_vlc_equalizer();
    if (eq_visualizer)
        eq_visualizer->set_eq_bands(eq_bands);
    if (status)
        status->setText(QStringLiteral("Equalizer manuel Velora appliqué + visualiseur EQ mis à jour."));
}

void VeloraMusicRizad::apply_vlc_equalizer()
{
    if (!vlc_ready || !vlc_instance)
        return;
    try {
        auto equalizer = std::make_shared<AudioEqualizer>(vlc_instance->library());
        equalizer->set_preamp(eq_preamp);
        for (int i = 0; i < 10; ++i)
            equalizer->set_amp_at_index(eq_bands.value(i), i);
        for (const auto& player : {player_a, player_b}) {
            if (player)
                player->audio_set_equalizer(equalizer);
        }
    } catch (const std::exception& e) {
        if (status)
            status->setText(QStringLiteral("Equalizer VLC indisponible : ") + QString::fromUtf8(e.what()));
    }
}
