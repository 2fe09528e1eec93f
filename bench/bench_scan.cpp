// Scan throughput on generated libraries of tagged MP3 files (20 per album
// folder), scanned by the library controller as the window runs it (status
// line, event loop running, one commit), warm, median of N runs; with beets
// timed on the same files in the same run when `beet` is on PATH.
//
//   bench_scan [--work DIR] [--runs N] [--files N] [--keep]
//              [--only plain,pictures,embedded] [--workers N] [--baseline]
//              [--beets-runs N] [--breakdown] [--gaps-over MS] [--library-rows N]
//
// Three libraries are generated under DIR (a fresh temporary folder by default):
//   plain/    tags only
//   pictures/ the same, plus a 1500 x 1500 JPEG embedded in every other file
//             (the same picture within an album) and a 1500 x 1500 folder.jpg
//             in every folder
//   embedded/ the same tags, every track embedding its album's 1200 x 1200
//             cover, no folder image
// Each run starts from an empty database and an empty covers folder, so every
// cover is cleaned again. For each library the bench prints our rate, the
// event-loop gaps of the GUI thread during our scans (p50, p99, max: how long
// the window could not answer), the peak resident memory of those scans, and
// beets' rate (`beet import -A -q`: no autotagging, copying or tag writing,
// with a throw-away configuration folder and library database).
//
//   --workers N    reading threads (0: the program's default; 1: file by file)
//   --baseline     also time one file-by-file scan without the picture memo,
//                  the way scans ran before they had worker threads
//   --beets-runs N beets runs per library (default 1; 0: none)
//   --breakdown    where one pass on one thread spends its time, stage by stage
//   --gaps-over MS prints each event-loop gap longer than MS, and when it ended
//   --keep         leaves DIR in place (for example to time another importer)
//   --library-rows N  the catalogue holds N more tracks before each scan (files
//                  elsewhere), so the scan holds a library's worth of keys
// Besides, it prints the covers folder's size on disk against its distinct
// pictures: identical cleaned pictures are one file.
#include <vips/vips.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QSet>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/files/scan.h"
#include "library/store/track_store.h"
#include "bench_machine.h"

namespace {
const int FILES_PER_FOLDER = 20;

enum class Art { None, EveryOther, EveryTrack };

struct Library {
    const char* name;   // folder under DIR, and the --only key
    const char* label;  // what is printed
    Art art;
    int side;           // embedded picture, pixels per side
    bool folder_image;  // a folder.jpg of the same side in each folder
};

const Library LIBRARIES[] = {
    {"plain", "tags only", Art::None, 0, false},
    {"pictures", "with pictures (1500 x 1500 in every other file, folder.jpg)", Art::EveryOther, 1500, true},
    {"embedded", "every track embeds its album's 1200 x 1200 cover", Art::EveryTrack, 1200, false},
};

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
    if (QFileInfo::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=330:duration=10", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame",
                            "-b:a", "128k", "-id3v2_version", "0", "-write_id3v1", "0", path});
    ffmpeg.waitForFinished(120000);
    if (ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
    return path;
}

int folder_count(int files) { return std::max(1, (files + FILES_PER_FOLDER - 1) / FILES_PER_FOLDER); }

void generate_library(const QString& root, const QString& base_mp3, int files, const Library& library)
{
    const int folders = folder_count(files);
    int made = 0;
    for (int f = 0; f < folders && made < files; ++f) {
        const QString artist = QStringLiteral("Artiste %1").arg(f % 37);
        const QString album = QStringLiteral("Album n°%1").arg(f);
        const QString folder = QStringLiteral("%1/%2/%3").arg(root, artist, album);
        QDir().mkpath(folder);
        QByteArray art;
        if (library.art != Art::None)
            art = make_jpeg(f + 1, library.side);
        if (library.folder_image) {
            QFile jpg(folder + "/folder.jpg");
            jpg.open(QIODevice::WriteOnly);
            jpg.write(make_jpeg(f + 1001, library.side));
        }
        for (int t = 1; t <= FILES_PER_FOLDER && made < files; ++t, ++made) {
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
            if (library.art == Art::EveryTrack || (library.art == Art::EveryOther && made % 2 == 0)) {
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
    // A journal left by a run that was killed would be played back into the
    // next catalogue.
    for (const char* side : {"-journal", "-wal", "-shm"})
        QFile::remove(paths.db_file + QLatin1String(side));
    QFile::remove(paths.invalid_covers_file);
    QDir(paths.covers_dir).removeRecursively();
    QDir().mkpath(paths.covers_dir);
    forget_invalid_covers();
}

// `rows` tracks whose files are elsewhere, committed before the scan: the
// scan then holds the keys of a library that size.
void prefill_library(const AppPaths& paths, int rows)
{
    if (rows <= 0)
        return;
    Database db;
    db.open(paths.db_file);
    create_tracks_table(db);
    for (int i = 0; i < rows; ++i)
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, year, genre, duration) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {QStringLiteral("/mnt/elsewhere/Artiste %1/Album %2/%3 - Titre numéro %3.mp3").arg(i / 200).arg(i / 12).arg(i),
                    QStringLiteral("Titre numéro %1").arg(i), QStringLiteral("Artiste %1").arg(i / 200),
                    QStringLiteral("Album %1").arg(i / 12), QStringLiteral("1999"), QStringLiteral("Rock"), 180.0 + i % 97});
    db.commit();
}

// The covers folder as the disk holds it: each file once however many names
// it has, against the distinct pictures among them.
struct CoversFolder {
    int names = 0;
    int files = 0;
    qint64 bytes = 0;
    int distinct = 0;
    qint64 distinct_bytes = 0;
};

CoversFolder measure_covers(const QString& covers_dir)
{
    CoversFolder out;
    QSet<QPair<qint64, qint64>> inodes;
    QSet<QByteArray> contents;
    for (const QFileInfo& info : QDir(covers_dir).entryInfoList(QDir::Files)) {
        ++out.names;
        struct stat st {};
        if (::stat(QFile::encodeName(info.filePath()).constData(), &st) != 0)
            continue;
        if (!inodes.contains({qint64(st.st_dev), qint64(st.st_ino)})) {
            inodes.insert({qint64(st.st_dev), qint64(st.st_ino)});
            ++out.files;
            out.bytes += st.st_size;
        }
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
            if (!contents.contains(digest)) {
                contents.insert(digest);
                ++out.distinct;
                out.distinct_bytes += st.st_size;
            }
        }
    }
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * double(v.size())));
    return v[i];
}

long status_kib(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Processor time of the whole process so far (every thread), in seconds.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts the peak resident size (VmHWM) again from the current size.
void reset_peak_memory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Times between two turns of the GUI thread's event loop, seen by a 1 ms
// timer: each one is a time the window could not answer.
class GapRecorder {
public:
    explicit GapRecorder(double report_over_ms = 0) : report_over_ms_(report_over_ms)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        clock_.start();
        last_ns_ = 0;
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
    }
    const std::vector<double>& gaps_ms() const { return gaps_; }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        gaps_.push_back((now - last_ns_) / 1e6);
        if (report_over_ms_ > 0 && gaps_.back() > report_over_ms_)
            std::printf("    gap of %.1f ms, ending %.1f ms into the scan\n", gaps_.back(), now / 1e6);
        last_ns_ = now;
    }
    double report_over_ms_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    std::vector<double> gaps_;
};

// One scan as the window runs it, minus the dialogs and the grid reload: the
// catalogue opened, the folder scanned, the status line set at each file.
// The gaps are those of the scan itself, from the call to the turn after it
// (the commit included); opening the catalogue is the program's start-up.
// Scans that did not store every file they were given, and why.
int failed_scans = 0;

// Rows the catalogue holds, read on a connection of its own.
qint64 stored_rows(const AppPaths& paths)
{
    Database db;
    db.open(paths.db_file);
    return db.query(QStringLiteral("SELECT COUNT(*) AS n FROM music_tracks")).first().integer(QStringLiteral("n"));
}

double timed_scan(const QString& root, const AppPaths& paths, QLabel& status, const ScanOptions& options,
                  GapRecorder* gaps, int* added)
{
    *added = 0;
    QElapsedTimer timer;
    timer.start();
    {
        LibraryController library(LibraryContext{paths.db_file});
        QObject::connect(&library, &LibraryController::scan_progress, &status,
                         [&status](qsizetype index, qsizetype total, const QString& name) {
                             status.setText(QStringLiteral("Scan %1/%2 : %3").arg(index).arg(total).arg(name));
                         });
        QObject::connect(&library, &LibraryController::scan_finished, &status,
                         [added](int count, int) { *added = count; });
        QObject::connect(&library, &LibraryController::scan_failed, &status, [](const QString& reason) {
            std::printf("  scan failed: %s\n", qPrintable(reason));
            std::fflush(stdout);
        });
        if (gaps)
            gaps->start();
        library.scan_folder(root, options);
        if (gaps) {
            QCoreApplication::processEvents();
            gaps->stop();
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

// A scan that stored fewer rows than it was given files did not do the
// work: its rate means nothing, and the benchmark ends non-zero.
void check_stored(const AppPaths& paths, int files, int library_rows, int added)
{
    const qint64 rows = stored_rows(paths) - library_rows;
    if (rows == files && added == files)
        return;
    ++failed_scans;
    std::printf("  NOT DONE: %lld rows stored, %d added, for %d files given\n", static_cast<long long>(rows), added,
                files);
    std::fflush(stdout);
}

// Where one pass over the library on one thread spends its time, stage by
// stage, with the picture memo.
void breakdown(const QString& root, const AppPaths& paths)
{
    reset_data(paths);
    // Processor time of the whole process (libvips works on threads of its
    // own), which other programs on the machine do not inflate.
    double mark = cpu_seconds();
    auto lap = [&mark] {
        const double now = cpu_seconds();
        const double spent = (now - mark) * 1000;
        mark = now;
        return spent;
    };
    const QStringList files = list_audio_files(root);
    const double walk = lap();
    double tags_ms = 0, folder_ms = 0, store_ms = 0;
    Database db;
    db.open(paths.db_file);
    create_tracks_table(db);
    LibraryScan scan(db);
    CoverMemo memo;
    lap();
    for (const QString& f : files) {
        TrackTags tags = extract_tags(f, &memo);
        tags_ms += lap();
        if (sanitize_cover_file(tags.cover_path).isEmpty())
            tags.cover_path = find_folder_cover(f);
        folder_ms += lap();
        scan.store(f, tags);
        store_ms += lap();
    }
    db.commit();
    const double commit = lap();
    const double n = files.size();
    std::printf("  processor time per file, one thread: walk %.3f ms, tags and embedded picture %.3f ms, cover check "
                "%.3f ms, store %.3f ms; commit %.1f ms; pictures cleaned %d, reused %d\n",
                walk / n, tags_ms / n, folder_ms / n, store_ms / n, commit, memo.counts().cleaned,
                memo.counts().reused);
}

// beets on the same files: a fresh configuration folder and library database
// per run, nothing copied, moved or written, no autotagging.
double time_beets(const QString& beet, const QString& root, int files, int* imported)
{
    QTemporaryDir config;
    QFile yaml(config.filePath(QStringLiteral("config.yaml")));
    yaml.open(QIODevice::WriteOnly);
    yaml.write(QStringLiteral("directory: %1\n"
                              "library: %2\n"
                              "plugins: []\n"
                              "import:\n"
                              "    copy: no\n"
                              "    move: no\n"
                              "    link: no\n"
                              "    hardlink: no\n"
                              "    write: no\n"
                              "    autotag: no\n"
                              "    quiet: yes\n"
                              "    resume: no\n"
                              "    incremental: no\n")
                   .arg(config.filePath(QStringLiteral("music")), config.filePath(QStringLiteral("library.db")))
                   .toUtf8());
    yaml.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BEETSDIR"), config.path());
    QProcess import;
    import.setProcessEnvironment(env);
    import.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    import.start(beet, {QStringLiteral("import"), QStringLiteral("-A"), QStringLiteral("-q"), root});
    import.waitForFinished(-1);
    const double secs = timer.nsecsElapsed() / 1e9;
    if (import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0)
        std::printf("  beets failed: %s\n", import.readAll().left(2000).constData());

    QProcess list;
    list.setProcessEnvironment(env);
    list.start(beet, {QStringLiteral("ls"), QStringLiteral("-f"), QStringLiteral("x")});
    list.waitForFinished(-1);
    *imported = int(list.readAllStandardOutput().count('\n'));
    (void)files;
    return secs;
}

QString beets_version(const QString& beet)
{
    // Even "version" makes a library database in the configuration folder.
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BEETSDIR"), config.path());
    QProcess version;
    version.setProcessEnvironment(env);
    version.start(beet, {QStringLiteral("version")});
    version.waitForFinished(60000);
    return QString::fromUtf8(version.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

struct Options {
    int runs = 3;
    int files = 2000;
    int beets_runs = 1;
    bool baseline = false;
    bool breakdown = false;
    double gaps_over_ms = 0;
    int library_rows = 0;
    ScanOptions scan;
};

void run_case(const Library& library, const QString& root, const Options& o, const AppPaths& paths,
              const QString& beet)
{
    std::printf("\n== %s: %s\n", library.name, library.label);
    std::fflush(stdout);
    QLabel status;
    int added = 0;
    // Warm-up pass: brings the files into the page cache.
    reset_data(paths);
    prefill_library(paths, o.library_rows);
    timed_scan(root, paths, status, o.scan, nullptr, &added);
    check_stored(paths, o.files, o.library_rows, added);

    std::vector<double> rates;
    GapRecorder gaps(o.gaps_over_ms);
    reset_peak_memory();
    const long rss_before = status_kib("VmRSS:");
    std::vector<double> cpu;
    for (int r = 0; r < o.runs; ++r) {
        reset_data(paths);
        prefill_library(paths, o.library_rows);
        const double cpu_before = cpu_seconds();
        const double secs = timed_scan(root, paths, status, o.scan, &gaps, &added);
        cpu.push_back(cpu_seconds() - cpu_before);
        check_stored(paths, o.files, o.library_rows, added);
        rates.push_back(o.files / secs);
        std::printf("  ours run %d: %.2f s, %.1f files/s (%d added), %.2f s of processor time\n", r + 1, secs,
                    o.files / secs, added, cpu.back());
        std::fflush(stdout);
    }
    const long peak = status_kib("VmHWM:");
    const double ours = median(rates);
    std::printf("  ours: median %.1f files/s over %d runs, %d workers, median %.2f ms of processor time per file\n",
                ours, o.runs, o.scan.worker_count(), median(cpu) * 1000 / o.files);
    std::printf("  GUI thread, event-loop gaps during the scans: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu turns)\n",
                percentile(gaps.gaps_ms(), 50), percentile(gaps.gaps_ms(), 99), percentile(gaps.gaps_ms(), 100),
                gaps.gaps_ms().size());
    std::printf("  peak resident memory during the scans: %ld MiB (%ld MiB before)\n", peak / 1024, rss_before / 1024);
    const CoversFolder covers = measure_covers(paths.covers_dir);
    const double covers_ratio = covers.distinct_bytes > 0 ? double(covers.bytes) / covers.distinct_bytes : 1.0;
    std::printf("  covers folder: %d names, %d files on disk, %.1f MiB; %d distinct pictures, %.1f MiB; "
                "on disk / distinct = %.2f\n",
                covers.names, covers.files, covers.bytes / 1048576.0, covers.distinct, covers.distinct_bytes / 1048576.0,
                covers_ratio);

    if (o.baseline) {
        reset_data(paths);
        GapRecorder base_gaps;
        const double secs = timed_scan(root, paths, status, ScanOptions::file_by_file(), &base_gaps, &added);
        check_stored(paths, o.files, 0, added);
        std::printf("  file by file, no memo (as before): %.2f s, %.1f files/s; gaps p99 %.1f ms, max %.1f ms\n", secs,
                    o.files / secs, percentile(base_gaps.gaps_ms(), 99), percentile(base_gaps.gaps_ms(), 100));
    }

    if (!beet.isEmpty() && o.beets_runs > 0) {
        std::vector<double> beets_rates;
        for (int r = 0; r < o.beets_runs; ++r) {
            int imported = 0;
            const double secs = time_beets(beet, root, o.files, &imported);
            if (imported != o.files) {
                ++failed_scans;
                std::printf("  NOT DONE: beets imported %d items of %d files\n", imported, o.files);
            }
            beets_rates.push_back(o.files / secs);
            std::printf("  beets run %d: %.2f s, %.1f files/s (%d items)\n", r + 1, secs, o.files / secs, imported);
            std::fflush(stdout);
        }
        const double theirs = median(beets_rates);
        std::printf("  beets: median %.1f files/s over %d runs; ours / beets = %.2f\n", theirs, o.beets_runs,
                    ours / theirs);
    }
    std::printf("RESULT %s ours %.1f files/s", library.name, ours);
    std::printf(" gaps_p99 %.1f ms gaps_max %.1f ms peak %ld MiB covers_ratio %.2f", percentile(gaps.gaps_ms(), 99),
                percentile(gaps.gaps_ms(), 100), peak / 1024, covers_ratio);
    std::printf("\n");
    std::fflush(stdout);
    if (o.breakdown)
        breakdown(root, paths);
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString work;
    Options o;
    bool keep = false;
    QStringList only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--work" && has_value)
            work = args[++i];
        else if (args[i] == "--runs" && has_value)
            o.runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--files" && has_value)
            o.files = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep")
            keep = true;
        else if (args[i] == "--only" && has_value)
            only = args[++i].split(',');
        else if (args[i] == "--workers" && has_value)
            o.scan.workers = std::max(0, args[++i].toInt());
        else if (args[i] == "--baseline")
            o.baseline = true;
        else if (args[i] == "--beets-runs" && has_value)
            o.beets_runs = std::max(0, args[++i].toInt());
        else if (args[i] == "--breakdown")
            o.breakdown = true;
        else if (args[i] == "--gaps-over" && has_value)
            o.gaps_over_ms = args[++i].toDouble();
        else if (args[i] == "--library-rows" && has_value)
            o.library_rows = std::max(0, args[++i].toInt());
        else
            qFatal("unknown argument %s", qPrintable(args[i]));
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

    const QString beet = QStandardPaths::findExecutable(QStringLiteral("beet"));
    std::printf("Machine: %s\n", qPrintable(bench_machine()));
    std::printf("Library: %d MP3 files (10 s, 128 kb/s, ID3v2) in %d album folders under %s\n", o.files,
                folder_count(o.files), qPrintable(work));
    std::printf("beets: %s\n", beet.isEmpty() ? "not on PATH (apt-get install beets), not timed"
                                              : qPrintable(beets_version(beet)));
    std::fflush(stdout);

    const QString base = make_base_mp3(work);
    for (const Library& library : LIBRARIES) {
        if (!only.isEmpty() && !only.contains(QLatin1String(library.name)))
            continue;
        const QString root = work + QLatin1Char('/') + QLatin1String(library.name);
        // A library kept from a run with another size is made again.
        const QString made_for = work + QStringLiteral("/.") + QLatin1String(library.name) + QStringLiteral(".files");
        QFile marker(made_for);
        if (!marker.open(QIODevice::ReadOnly) || marker.readAll().trimmed().toInt() != o.files) {
            QElapsedTimer made;
            made.start();
            QDir(root).removeRecursively();
            generate_library(root, base, o.files, library);
            marker.close();
            if (marker.open(QIODevice::WriteOnly))
                marker.write(QByteArray::number(o.files));
            std::printf("(%s generated in %.0f s)\n", library.name, made.elapsed() / 1000.0);
        }
        run_case(library, root, o, paths, beet);
    }
    if (failed_scans > 0) {
        std::printf("FAILED: %d scan(s) did not store every file\n", failed_scans);
        return 1;
    }
    return 0;
}
