#include "ui/main_window.h"

void VeloraMusicRizad::install_voice_stack() {}
bool VeloraMusicRizad::download_vosk_model() { return false; }
QString VeloraMusicRizad::find_vosk_model_dir() const { return QString(); }
