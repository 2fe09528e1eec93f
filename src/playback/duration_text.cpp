/*
 * Turns seconds into the text shown for durations, dropping fractions and giving an empty string
 * when there is nothing to show. The text overload parses its input and passes the number on.
 */
#include "playback/duration_text.h"

#include <cmath>

QString format_duration(double seconds)
{
    if (!std::isfinite(seconds))
        return QString();
    const double truncated = std::trunc(seconds);
    if (truncated <= 0)
        return QString();
    // Durations beyond the 64-bit range are not real tracks; clamp rather than overflow.
    const qint64 total = truncated >= 9.0e18 ? Q_INT64_C(9000000000000000000) : static_cast<qint64>(truncated);
    // 3725.9 is cut to 3725, giving h = 1, m = 2, s = 5 and "1:02:05"; 65 gives "1:05".
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString format_duration(const QString& seconds)
{
    bool ok = false;
    const double value = seconds.trimmed().toDouble(&ok);
    // Unreadable text becomes 0.0, which the other overload writes as an empty string.
    return format_duration(ok ? value : 0.0);
}
