/*
 * Joins the system's name, its logical CPU count and the processor model into one string for a
 * report's heading.
 */
#pragma once
// The line each benchmark prints about the machine it ran on.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QSysInfo>
#include <QThread>

inline QString bench_machine()
{
    // The architecture name remains as the fallback when cpuinfo cannot be opened or has no model
    // line.
    QString model = QSysInfo::currentCpuArchitecture();
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    if (cpu.open(QIODevice::ReadOnly))
        for (const QByteArray& line : cpu.readAll().split('\n'))
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    return QStringLiteral("%1, %2 logical CPUs, %3")
        .arg(QSysInfo::prettyProductName())
        .arg(QThread::idealThreadCount())
        .arg(model);
}
