#include "ui/main_window.h"

void VeloraMusicRizad::init_vlc_engine() { vlc_ready = false; }
bool VeloraMusicRizad::ensure_vlc_ready() { return vlc_ready; }
std::shared_ptr<MediaPlayer> VeloraMusicRizad::current_player() const { return active_deck == QLatin1String("A") ? player_a : player_b; }
std::shared_ptr<MediaPlayer> VeloraMusicRizad::standby_player() const { return active_deck == QLatin1String("A") ? player_b : player_a; }
QString VeloraMusicRizad::current_path() const { return active_deck == QLatin1String("A") ? current_path_a : current_path_b; }
void VeloraMusicRizad::set_current_path(const QString& path) { (active_deck == QLatin1String("A") ? current_path_a : current_path_b) = path; }
void VeloraMusicRizad::set_standby_path(const QString& path) { (active_deck == QLatin1String("A") ? current_path_b : current_path_a) = path; }
void VeloraMusicRizad::set_player_volume(const std::shared_ptr<MediaPlayer>&, double) {}
void VeloraMusicRizad::apply_audio_volume() {}
void VeloraMusicRizad::set_master_volume(int) {}
void VeloraMusicRizad::stop_playback() {}
void VeloraMusicRizad::_set_media_and_play(const std::shared_ptr<MediaPlayer>&, const QString&, double) {}
void VeloraMusicRizad::_play_direct_on_active_deck(const QString&) {}
bool VeloraMusicRizad::is_current_playing() const { return false; }
