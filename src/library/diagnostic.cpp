#include "ui/main_window.h"

void VeloraMusicRizad::diagnose_library() {}
