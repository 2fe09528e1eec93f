#include "ui/vu_meter.h"

VeloraStereoVUMeter::VeloraStereoVUMeter(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(132);
    setMaximumHeight(146);
    setToolTip(QStringLiteral("Vu-mètre stéréo à aiguilles Velora · L/R · Audio Master"));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VeloraStereoVUMeter::tick);
    timer->start(16);
}

void VeloraStereoVUMeter::tick() { update(); }
