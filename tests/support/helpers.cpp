/*
 * Gives tests one application object for the process, a throwaway data folder with the cover
 * pipeline pointed at it, and small generated inputs such as tones and JPEGs with a rewritten
 * size. The cover settings belong to the program and not to a folder, so the TempAppDir built last
 * decides where covers go.
 */
#include "support/helpers.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "support/wav_file.h"

QApplication& test_app()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static.
    static int argc = 1;
    static char name[] = "velora_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

TempAppDir::TempAppDir() : context_(make_app_context(make_app_paths(dir_.path())))
{
    context_.window.analyse_loudness = false;
    create_data_folders(context_.paths);
    set_cover_settings({context_.paths.covers_dir, context_.paths.invalid_covers_file});
}

QByteArray with_declared_size(QByteArray jpeg, int w, int h)
{
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && (uchar(jpeg[i + 1]) == 0xC0 || uchar(jpeg[i + 1]) == 0xC2)) {
            // After the marker come two length bytes and a precision byte, then height before
            // width, high byte first: 300 becomes 01 2C.
            jpeg[i + 5] = char(h >> 8);
            jpeg[i + 6] = char(h & 0xFF);
            jpeg[i + 7] = char(w >> 8);
            jpeg[i + 8] = char(w & 0xFF);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

void write_tone(const QString& path, double hz, double seconds, double amplitude)
{
    const int rate = 44100;
    ASSERT_TRUE(write_pcm_wav(path, rate, 1, static_cast<qint64>(seconds * rate), [&](int, qint64 i) {
        return amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    })) << path.toStdString();
}

qint64 row_count(const QString& db_file)
{
    Database db;
    db.open(db_file);
    return db.query(QStringLiteral("SELECT COUNT(*) AS n FROM music_tracks")).first().integer(QStringLiteral("n"));
}
