#include "ui/main_window.h"

void VeloraMusicRizad::toggle_pro_visual(bool) {}
