#include "ui/main_window.h"

void VeloraMusicRizad::toggle_automix() {}
void VeloraMusicRizad::update_crossfade_duration() {}
void VeloraMusicRizad::_play_with_crossfade(const QString&) {}
void VeloraMusicRizad::_crossfade_tick() {}
