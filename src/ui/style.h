#pragma once
#include <QString>

class QWidget;

// The application-wide style sheet: dark violet and gold.
extern const QString STYLE;

// Switches a widget's look by object name and re-polishes it at once.
void set_style_name(QWidget* widget, const QString& object_name);
