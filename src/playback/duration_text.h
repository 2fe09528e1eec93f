#pragma once
// Durations as the program writes them.
#include <QString>

// Seconds to "m:ss" or "h:mm:ss"; empty for zero, negative or unreadable input.
QString format_duration(double seconds);
QString format_duration(const QString& seconds);
