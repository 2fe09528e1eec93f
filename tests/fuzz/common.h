/*
 * Gives fuzz targets a place on disk for their input: write_input saves the bytes under a name in
 * the folder from fuzz_data_dir, whose first call also creates the data folders and points the
 * cover settings at them.
 */
#pragma once
// One temporary data folder per fuzz process, laid out as at start-up.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/app_paths.h"
#include "library/covers/covers.h"

inline QTemporaryDir& fuzz_data_dir()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        const AppPaths paths = make_app_paths(d->path());
        create_data_folders(paths);
        set_cover_settings({paths.covers_dir, paths.invalid_covers_file});
        return d;
    }();
    return *dir;
}

inline QString write_input(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = fuzz_data_dir().filePath(name);
    QFile f(path);
    // Truncating matters because inputs reuse the same name: a 3-byte input after a 10-byte one
    // must not keep 7 old bytes.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}
