#pragma once
#include <QString>

class QWidget;

// The application-wide style sheet: dark violet and gold.
extern const QString STYLE;

// Switches a widget's look by object name and re-polishes it at once. A
// width or height kept in the widget's KEPT_SIZE_PROPERTY (a QSize, 0 for
// "not kept") is applied again afterwards.
void set_style_name(QWidget* widget, const QString& object_name);
inline constexpr const char* KEPT_SIZE_PROPERTY = "velora_kept_size";
