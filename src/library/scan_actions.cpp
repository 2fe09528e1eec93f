#include "ui/main_window.h"

void VeloraMusicRizad::scan_folder() {}
