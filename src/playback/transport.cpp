#include "ui/main_window.h"

void VeloraMusicRizad::play_track_by_id(qint64) {}
void VeloraMusicRizad::play_all_visible() {}
void VeloraMusicRizad::toggle_play() {}
void VeloraMusicRizad::next_track() {}
void VeloraMusicRizad::previous_track() {}
void VeloraMusicRizad::seek_current(int) {}
void VeloraMusicRizad::update_time() {}
void VeloraMusicRizad::poll_audio_progress() {}
