// Scan throughput on a generated library: 2,000 tagged MP3 files in 100
// album folders, scanned by the library controller as the window runs it
// (status line and one event pump per file, one commit), warm, median of 5 runs.
//
//   bench_scan [--work DIR] [--runs N] [--files N] [--keep] [--only plain|pictures]
//
// Two libraries are generated under DIR (a fresh temporary folder by default):
//   plain/    tags only
//   pictures/ the same, plus a 1500 x 1500 JPEG embedded in every other file
//             and a 1500 x 1500 folder.jpg in every folder
// Each run starts from an empty database and an empty covers folder, so every
// cover is decoded and encoded again. --keep leaves DIR in place (for example
// to time another importer on the same files).
#include <vips/vips.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include "app/app_paths.h"
#include "library/covers.h"
#include "library/database.h"
#include "library/library_controller.h"
#include "library/scan.h"
#include "library/track_store.h"
#include "bench_machine.h"

namespace {
const int FOLDERS = 100;

QByteArray make_jpeg(int seed, int side)
{
    // A gradient with grain, so the JPEG has the weight of a real scan.
    VipsImage* noise = nullptr;
    VipsImage* xy = nullptr;
    VipsImage* out = nullptr;
    void* buf = nullptr;
    size_t len = 0;
    QByteArray bytes;
    if (vips_gaussnoise(&noise, side, side, "mean", 0.0, "sigma", 8.0, "seed", seed, nullptr) == 0 &&
        vips_xyz(&xy, side, side, nullptr) == 0) {
        VipsImage* x = nullptr;
        VipsImage* y = nullptr;
        VipsImage* r = nullptr;
        VipsImage* g = nullptr;
        VipsImage* b = nullptr;
        VipsImage* joined = nullptr;
        const double scale = 255.0 / side;
        vips_extract_band(xy, &x, 0, nullptr);
        vips_extract_band(xy, &y, 1, nullptr);
        VipsImage* rx = nullptr;
        VipsImage* gy = nullptr;
        vips_linear1(x, &rx, scale, (seed * 37) % 60, nullptr);
        vips_linear1(y, &gy, scale, (seed * 53) % 60, nullptr);
        vips_add(rx, noise, &r, nullptr);
        vips_add(gy, noise, &g, nullptr);
        vips_linear1(noise, &b, 1.0, 40.0 + seed % 150, nullptr);
        VipsImage* bands[3] = {r, g, b};
        vips_bandjoin(bands, &joined, 3, nullptr);
        if (vips_cast_uchar(joined, &out, nullptr) == 0 &&
            vips_jpegsave_buffer(out, &buf, &len, "Q", 90, nullptr) == 0) {
            bytes = QByteArray(static_cast<const char*>(buf), static_cast<qsizetype>(len));
            g_free(buf);
        }
        for (VipsImage* im : {x, y, rx, gy, r, g, b, joined, out})
            if (im)
                g_object_unref(im);
    }
    if (noise)
        g_object_unref(noise);
    if (xy)
        g_object_unref(xy);
    return bytes;
}

QString make_base_mp3(const QString& dir)
{
    const QString path = dir + "/base.mp3";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=330:duration=10", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame",
                            "-b:a", "128k", "-id3v2_version", "0", "-write_id3v1", "0", path});
    ffmpeg.waitForFinished(120000);
    if (ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
    return path;
}

void generate_library(const QString& root, const QString& base_mp3, int files, bool pictures)
{
    const int per_folder = std::max(1, files / FOLDERS);
    int made = 0;
    for (int f = 0; f < FOLDERS && made < files; ++f) {
        const QString artist = QStringLiteral("Artiste %1").arg(f % 37);
        const QString album = QStringLiteral("Album n°%1").arg(f);
        const QString folder = QStringLiteral("%1/%2/%3").arg(root, artist, album);
        QDir().mkpath(folder);
        QByteArray art;
        if (pictures) {
            art = make_jpeg(f + 1, 1500);
            QFile jpg(folder + "/folder.jpg");
            jpg.open(QIODevice::WriteOnly);
            jpg.write(make_jpeg(f + 1001, 1500));
        }
        for (int t = 1; t <= per_folder && made < files; ++t, ++made) {
            const QString path = QStringLiteral("%1/%2 - Chanson %3.mp3").arg(folder).arg(t, 2, 10, QChar('0')).arg(t);
            QFile::copy(base_mp3, path);
            TagLib::MPEG::File mp3(QFile::encodeName(path).constData());
            TagLib::PropertyMap map;
            auto put = [&](const char* key, const QString& value) {
                map.insert(key, TagLib::StringList(TagLib::String(value.toStdString(), TagLib::String::UTF8)));
            };
            put("TITLE", QStringLiteral("Chanson %1 de l'album %2").arg(t).arg(f));
            put("ARTIST", artist);
            put("ALBUM", album);
            put("DATE", QStringLiteral("%1").arg(1970 + f % 50));
            put("GENRE", QStringLiteral("Pop"));
            put("TRACKNUMBER", QString::number(t));
            mp3.ID3v2Tag(true)->setProperties(map);
            if (pictures && made % 2 == 0) {
                auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setMimeType("image/jpeg");
                frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
                frame->setPicture(TagLib::ByteVector(art.constData(), static_cast<unsigned>(art.size())));
                mp3.ID3v2Tag()->addFrame(frame);
            }
            mp3.save(TagLib::MPEG::File::ID3v2);
        }
    }
}

void reset_data(const AppPaths& paths)
{
    QFile::remove(paths.db_file);
    QFile::remove(paths.invalid_covers_file);
    QDir(paths.covers_dir).removeRecursively();
    QDir().mkpath(paths.covers_dir);
    forget_invalid_covers();
}

// One scan as the window runs it, minus the dialogs and the grid reload: the
// catalogue opened, the folder scanned, the status line set at each file.
double timed_scan(const QString& root, const AppPaths& paths, QLabel& status, int* added)
{
    *added = 0;
    QElapsedTimer timer;
    timer.start();
    LibraryController library(LibraryContext{paths.db_file});
    QObject::connect(&library, &LibraryController::scan_progress, &status,
                     [&status](qsizetype index, qsizetype total, const QString& name) {
                         status.setText(QStringLiteral("Scan %1/%2 : %3").arg(index).arg(total).arg(name));
                     });
    QObject::connect(&library, &LibraryController::scan_finished, &status, [added](int count, int) { *added = count; });
    library.scan_folder(root);
    return timer.nsecsElapsed() / 1e9;
}

// Where one pass over the library spends its time, stage by stage.
void breakdown(const QString& root, const AppPaths& paths)
{
    reset_data(paths);
    QElapsedTimer t;
    t.start();
    const QStringList files = list_audio_files(root);
    const double walk = t.nsecsElapsed() / 1e6;
    double tags_ms = 0, folder_ms = 0, store_ms = 0;
    Database db;
    db.open(paths.db_file);
    create_tracks_table(db);
    LibraryScan scan(db);
    for (const QString& f : files) {
        t.restart();
        TrackTags tags = extract_tags(f);
        tags_ms += t.nsecsElapsed() / 1e6;
        t.restart();
        if (sanitize_cover_file(tags.cover_path).isEmpty())
            tags.cover_path = find_folder_cover(f);
        folder_ms += t.nsecsElapsed() / 1e6;
        t.restart();
        scan.store(f, tags);
        store_ms += t.nsecsElapsed() / 1e6;
    }
    t.restart();
    db.commit();
    const double n = files.size();
    std::printf("  per file: walk %.3f ms, tags %.3f ms, cover check %.3f ms, store %.3f ms; commit %.1f ms\n",
                walk / n, tags_ms / n, folder_ms / n, store_ms / n, t.nsecsElapsed() / 1e6);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void run_case(const char* name, const QString& root, int files, int runs, const AppPaths& paths)
{
    QLabel status;
    int added = 0;
    // Warm-up pass: brings the files into the page cache.
    reset_data(paths);
    timed_scan(root, paths, status, &added);
    std::vector<double> rates;
    for (int r = 0; r < runs; ++r) {
        reset_data(paths);
        const double secs = timed_scan(root, paths, status, &added);
        rates.push_back(files / secs);
        std::printf("  %s run %d: %.2f s, %.1f files/s (%d added)\n", name, r + 1, secs, files / secs, added);
        std::fflush(stdout);
    }
    if (!rates.empty())
        std::printf("%s: median %.1f files/s over %d runs\n", name, median(rates), runs);
    breakdown(root, paths);
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString work;
    int runs = 5;
    int files = 2000;
    bool keep = false;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--work" && i + 1 < args.size())
            work = args[++i];
        else if (args[i] == "--runs" && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == "--files" && i + 1 < args.size())
            files = args[++i].toInt();
        else if (args[i] == "--keep")
            keep = true;
        else if (args[i] == "--only" && i + 1 < args.size())
            only = args[++i];
    }
    QTemporaryDir temp;
    temp.setAutoRemove(!keep);
    if (work.isEmpty())
        work = temp.path();
    QDir().mkpath(work);
    const QString data_dir = work + "/data";
    QDir().mkpath(data_dir);
    const AppPaths paths = make_app_paths(data_dir);
    create_data_folders(paths);
    init_cover_pipeline(argv[0], {paths.covers_dir, paths.invalid_covers_file});

    std::printf("Machine: %s\n", qPrintable(bench_machine()));
    std::printf("Library: %d MP3 files (10 s, 128 kb/s, ID3v2) in %d album folders under %s\n", files, FOLDERS,
                qPrintable(work));
    std::fflush(stdout);

    const QString base = make_base_mp3(work);
    if (!QFileInfo::exists(work + "/plain"))
        generate_library(work + "/plain", base, files, false);
    if (!QFileInfo::exists(work + "/pictures"))
        generate_library(work + "/pictures", base, files, true);

    if (only.isEmpty() || only == "plain")
        run_case("without pictures", work + "/plain", files, runs, paths);
    if (only.isEmpty() || only == "pictures")
        run_case("with pictures", work + "/pictures", files, runs, paths);
    return 0;
}
