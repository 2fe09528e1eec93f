#include <QLabel>

#include "ui/live_eq_bars.h"
#include "ui/main_window.h"

void VeloraMusicRizad::toggle_pro_visual(bool checked)
{
    // The check box drives the spectrum only; the VU meter keeps moving.
    if (eq_visualizer)
        eq_visualizer->set_visual_enabled(checked);
    if (status)
        status->setText(checked ? QStringLiteral("PRO VISUAL activé : spectre EQ vivant.")
                                : QStringLiteral("PRO VISUAL désactivé."));
}
