#pragma once
// One temporary data folder per fuzz process, laid out as at start-up.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/app_paths.h"

inline QTemporaryDir& fuzz_data_dir()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        set_app_dir(d->path());
        create_data_folders();
        return d;
    }();
    return *dir;
}

inline QString write_input(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = fuzz_data_dir().filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}
