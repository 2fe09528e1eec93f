#include "ui/main_window.h"

void VeloraMusicRizad::toggle_voice_mode() {}
void VeloraMusicRizad::process_voice_queue() {}
std::optional<QString> VeloraMusicRizad::extract_wake_command(const QString&) const { return std::nullopt; }
void VeloraMusicRizad::handle_voice_command(const QString&) {}
