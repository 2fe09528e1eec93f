#include "ui/main_window.h"

void VeloraMusicRizad::apply_eq_preset(const QString&) {}
void VeloraMusicRizad::on_eq_slider_changed(int, int) {}
void VeloraMusicRizad::apply_vlc_equalizer() {}
