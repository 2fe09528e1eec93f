// The library kept current, on generated libraries of small MP3 files (10 per
// album folder): an unchanged incremental pass at 20,000 and 100,000 files,
// a file copied into a watched folder until its track is in the grid, 500
// files added at once, the GUI thread's event-loop gaps during those passes,
// the memory and processor time of watching, and the window's start with
// and without keeping the library current. Prints "RESULT <measure> <value>"
// lines, medians of several runs, warm cache.
//
//   bench_watch [--work DIR] [--keep] [--files N] [--big N] [--runs N] [--copies N]
//
//   --files N   the watched library (default 20000, in N/10 folders)
//   --big N     the second library for the unchanged pass only (default 100000; 0: none)
//   --runs N    runs of each unchanged pass (default 7)
//   --copies N  single files copied in, one after the other (default 10)
//   --work DIR  where the libraries and data folders go (default: a fresh
//               temporary folder); with --keep they stay for another run,
//               and a library already there is not generated again
//
// The files are copies of one short MP3 with no tags: each takes its title
// and artist from its name, so no two are duplicates. Their first scan reads
// every file; the unchanged passes read none (only the folders are listed and
// the audio files' status taken). Needs ffmpeg for the template.
// The window runs without its loudness pass, so the figures at rest are those
// of watching alone (bench_loudness measures the pass). A run whose work was
// not done (a file not found, a copy never in the grid) ends non-zero.
// Runs with QT_QPA_PLATFORM=offscreen unless the environment says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "bench_machine.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/files/file_walk.h"
#include "library/library_controller.h"
#include "library/current/library_pass.h"
#include "ui/card_grid_view.h"
#include "ui/main_window.h"
#include "ui/style.h"

namespace {

// Work that was not done: the figures around it mean nothing.
int not_done = 0;

void fail(const char* what, long long count)
{
    ++not_done;
    std::printf("  NOT DONE: %s %lld\n", what, count);
}

struct Options {
    QString work;
    bool keep = false;
    int files = 20000;
    int big = 100000;
    int runs = 7;
    int copies = 10;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    return -1;
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void result(const char* measure, double value)
{
    std::printf("RESULT %s %.1f\n", measure, value);
    std::fflush(stdout);
}

// Times between two turns of the GUI thread's event loop, seen by a 1 ms
// timer: each is a time the window could not answer.
class GapRecorder {
public:
    GapRecorder()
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
    std::vector<double> gaps;

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        gaps.push_back((now - last_ns_) / 1e6);
        last_ns_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
};

// Runs the event loop until `done`, for `ms` at most; false on time-out.
bool wait_for(const std::function<bool()>& done, int ms = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::usleep(200);
    }
    return true;
}

// The event loop left to itself for `ms`: asleep unless something wakes it.
void rest_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray make_template(const QString& dir)
{
    const QString path = dir + QStringLiteral("/template.mp3");
    if (!QFile::exists(path)) {
        const int code = QProcess::execute(
            QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac",
             "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0", "-write_id3v1", "0", path});
        if (code != 0) {
            std::fprintf(stderr, "ffmpeg could not make the template MP3\n");
            std::exit(1);
        }
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

// `files` copies of the template in files/10 album folders below 100 artist folders.
void generate(const QString& root, int files, const QByteArray& mp3)
{
    if (QFileInfo::exists(root + QStringLiteral("/.complete")))
        return;
    QElapsedTimer clock;
    clock.start();
    QDir(root).removeRecursively();
    for (int i = 0; i < files; ++i) {
        const int album = i / 10;
        const int artist = album % 100;
        const QString folder = QStringLiteral("%1/Artiste %2/Album %3").arg(root).arg(artist, 3, 10, QLatin1Char('0')).arg(album, 5, 10, QLatin1Char('0'));
        if (i % 10 == 0)
            QDir().mkpath(folder);
        write_bytes(QStringLiteral("%1/Artiste %2 - Titre %3.mp3").arg(folder).arg(artist, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0')), mp3);
    }
    write_bytes(root + QStringLiteral("/.complete"), "");
    std::printf("  generated %d files in %.1f s\n", files, clock.elapsed() / 1000.0);
}

// A data folder as start-up makes it, the cover pipeline pointed at it.
AppContext data_context(const QString& dir)
{
    QDir().mkpath(dir);
    AppContext context = make_app_context(make_app_paths(dir));
    context.window.analyse_loudness = false;
    create_data_folders(context.paths);
    set_cover_settings({context.paths.covers_dir, context.paths.invalid_covers_file});
    return context;
}

// One pass over every remembered folder, to its end; milliseconds, with the
// GUI thread's gaps meanwhile.
double timed_refresh(LibraryController& library, GapRecorder* gaps = nullptr)
{
    bool current = false;
    const auto connection = QObject::connect(&library, &LibraryController::library_current, [&] { current = true; });
    QElapsedTimer clock;
    if (gaps)
        gaps->start();
    clock.start();
    library.refresh_library();
    wait_for([&] { return current; });
    const double ms = clock.nsecsElapsed() / 1e6;
    if (gaps)
        gaps->stop();
    QObject::disconnect(connection);
    return ms;
}

// The first scan (every file read), then unchanged passes.
void unchanged_passes(const Options& o, const QString& name, int files, const QByteArray& mp3, const char* measure)
{
    std::printf("\n%s: %d files in %d folders\n", qPrintable(name), files, files / 10);
    const QString root = o.work + QLatin1Char('/') + name;
    generate(root, files, mp3);
    const QString data = o.work + QLatin1Char('/') + name + QStringLiteral("-data");
    QDir(data).removeRecursively();
    const AppContext context = data_context(data);
    LibraryController library(context.library);
    QElapsedTimer clock;
    clock.start();
    library.scan_folder(root);
    std::printf("  first scan (every file read): %.1f s\n", clock.elapsed() / 1000.0);
    if (library.catalogue().size() != files)
        fail("tracks stored by the first scan:", static_cast<long long>(library.catalogue().size()));

    std::vector<double> walk_ms, plan_ms, pass_ms, scan_ms;
    GapRecorder gaps;
    for (int run = 0; run < o.runs; ++run) {
        clock.restart();
        const FolderWalk walk = walk_audio_tree(root);
        walk_ms.push_back(clock.nsecsElapsed() / 1e6);
        if (walk.files.size() != files)
            fail("the walk found files:", static_cast<long long>(walk.files.size()));
        Database reader;
        reader.open(context.library.db_file);
        clock.restart();
        const PassPlan plan = plan_pass(reader, {PassRequest{QDir::cleanPath(root), {}}}, false);
        plan_ms.push_back(clock.nsecsElapsed() / 1e6);
        if (plan.changes_anything())
            fail("files to read in the unchanged plan:", static_cast<long long>(plan.reads));
        pass_ms.push_back(timed_refresh(library, &gaps));
        clock.restart();
        library.scan_folder(root);
        scan_ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("  walk alone %.0f ms, plan (walk + stamps) %.0f ms, background pass %.0f ms, "
                "\"Scanner musique\" again %.0f ms (medians of %d)\n",
                median(walk_ms), median(plan_ms), median(pass_ms), median(scan_ms), o.runs);
    // What a pass that stores a file pays besides: every stored duplicate key.
    Database reader;
    reader.open(context.library.db_file);
    clock.restart();
    const LibraryKeys keys = read_library_keys(reader);
    std::printf("  the duplicate keys of %lld tracks, read for a pass that stores files: %.0f ms\n",
                static_cast<long long>(keys.size()), clock.nsecsElapsed() / 1e6);
    std::printf("  GUI thread during the background passes: gaps p99 %.1f ms, max %.1f ms\n",
                percentile(gaps.gaps, 99), percentile(gaps.gaps, 100));
    result(measure, median(pass_ms));
}

// The window over a library, kept current, as the program runs it.
void watched_window(const Options& o, const QByteArray& mp3)
{
    const QString name = QStringLiteral("lib%1").arg(o.files);
    const QString root = o.work + QLatin1Char('/') + name;
    const QString data = o.work + QLatin1Char('/') + name + QStringLiteral("-data");
    std::printf("\nwatching %s: %d files in %d folders\n", qPrintable(name), o.files, o.files / 10);
    // Leftovers of an earlier run go first.
    QDir(root + QStringLiteral("/Copies")).removeRecursively();
    QDir(root + QStringLiteral("/Burst")).removeRecursively();
    AppContext context = data_context(data);

    // Start: the window shown, with and without keeping the library current.
    std::vector<double> shown[2];
    for (int run = 0; run < 5; ++run) {
        for (const bool keep : {false, true}) {
            context.window.keep_library_current = keep;
            QElapsedTimer clock;
            clock.start();
            auto window = make_main_window(context);
            bool current = false;
            QObject::connect(&window->library(), &LibraryController::library_current, [&] { current = true; });
            window->show();
            QCoreApplication::processEvents();
            shown[keep].push_back(clock.nsecsElapsed() / 1e6);
            // The start-up pass runs once the window is up; it is let finish.
            if (keep)
                wait_for([&] { return current; }, 60000);
        }
    }
    std::printf("  window built and shown: %.0f ms without, %.0f ms keeping the library current (medians of 5)\n",
                median(shown[0]), median(shown[1]));
    result("startup_shown_ms_plain", median(shown[0]));
    result("startup_shown_ms_kept_current", median(shown[1]));

    context.window.keep_library_current = false;
    auto window = make_main_window(context);
    window->show();
    LibraryController& library = window->library();
    QCoreApplication::processEvents();
    // One pass first, so what a pass itself holds for a moment is counted on
    // both sides; the allocator hands back what it can before each reading.
    timed_refresh(library);
    malloc_trim(0);
    const long rss_before = status_kib("VmRSS:");
    bool ready = false;
    QObject::connect(&library, &LibraryController::library_current, [&] { ready = true; });
    QElapsedTimer clock;
    clock.start();
    library.start_keeping_current();
    wait_for([&] { return ready; });
    std::printf("  watches set and start-up pass done in %.0f ms\n", clock.nsecsElapsed() / 1e6);
    malloc_trim(0);
    const long rss_after = status_kib("VmRSS:");
    std::printf("  resident memory: %.1f MiB unwatched, %.1f MiB watched (the kernel's own inotify memory not counted)\n",
                rss_before / 1024.0, rss_after / 1024.0);
    result("watch_memory_mib", (rss_after - rss_before) / 1024.0);

    // At rest: nothing polls.
    const double cpu_start = cpu_seconds();
    clock.restart();
    rest_for(10000);
    const double rest = 100.0 * (cpu_seconds() - cpu_start) / (clock.elapsed() / 1000.0);
    std::printf("  processor at rest, watching: %.2f %%\n", rest);
    result("cpu_at_rest_percent", rest);

    // One file copied in: until its track is in the grid.
    GapRecorder gaps;
    gaps.start();
    std::vector<double> to_card;
    QDir().mkpath(root + QStringLiteral("/Copies"));
    rest_for(3000);  // the new folder's own pass
    for (int n = 0; n < o.copies; ++n) {
        const QString path = QStringLiteral("%1/Copies/Copie %2 - Titre copié %3.mp3").arg(root).arg(n).arg(n);
        const QString text = QDir::toNativeSeparators(path);
        bool in_grid = false;
        const auto connection = QObject::connect(window.get(), &VeloraMusicRizad::tracks_loaded, [&] {
            const auto rows = library.database().query(QStringLiteral("SELECT id FROM music_tracks WHERE path=?"), {text});
            if (rows.isEmpty() || !window->card_view)
                return;
            const qint64 id = rows.first().integer(QStringLiteral("id"));
            for (qsizetype i = 0; i < window->card_view->count(); ++i)
                if (window->card_view->id_at(i) == id)
                    in_grid = true;
        });
        QElapsedTimer copy_clock;
        write_bytes(path, mp3);
        copy_clock.start();
        if (!wait_for([&] { return in_grid; }, 30000))
            fail("never reached the grid: copy", n);
        to_card.push_back(copy_clock.nsecsElapsed() / 1e6);
        QObject::disconnect(connection);
    }
    std::printf("  file copied → its card in the grid: median %.0f ms, max %.0f ms (%d copies)\n", median(to_card),
                *std::max_element(to_card.begin(), to_card.end()), o.copies);
    result("copy_to_grid_ms", median(to_card));

    // 500 files at once.
    int passes = 0;
    int added = 0;
    const auto counting = QObject::connect(&library, &LibraryController::library_updated, [&](const LibraryUpdate& u) {
        ++passes;
        added += u.added;
    });
    QDir().mkpath(root + QStringLiteral("/Burst"));
    for (int n = 0; n < 500; ++n) {
        if (n % 10 == 0)
            QDir().mkpath(QStringLiteral("%1/Burst/Album %2").arg(root).arg(n / 10));
        write_bytes(QStringLiteral("%1/Burst/Album %2/Rafale %3 - Titre rafale %4.mp3").arg(root).arg(n / 10).arg(n).arg(n), mp3);
    }
    clock.restart();
    if (!wait_for([&] { return added >= 500; }, 60000))
        fail("files of the burst in the grid:", added);
    const double burst_ms = clock.nsecsElapsed() / 1e6;
    rest_for(5000);  // any pass after it would show now
    std::printf("  500 files copied: %d in the grid %.0f ms after the copy ended, in %d pass(es)\n", added, burst_ms, passes);
    result("burst_500_ms", burst_ms);
    result("burst_500_passes", passes);
    QObject::disconnect(counting);
    gaps.stop();
    std::printf("  GUI thread while watching (copies and burst): gaps p99 %.1f ms, max %.1f ms (%zu turns)\n",
                percentile(gaps.gaps, 99), percentile(gaps.gaps, 100), gaps.gaps.size());
    result("gui_gap_p99_ms", percentile(gaps.gaps, 99));
    result("gui_gap_max_ms", percentile(gaps.gaps, 100));

    window->close();
    QDir(root + QStringLiteral("/Copies")).removeRecursively();
    QDir(root + QStringLiteral("/Burst")).removeRecursively();
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--work" && has_value)
            o.work = args[++i];
        else if (args[i] == "--keep")
            o.keep = true;
        else if (args[i] == "--files" && has_value)
            o.files = args[++i].toInt();
        else if (args[i] == "--big" && has_value)
            o.big = args[++i].toInt();
        else if (args[i] == "--runs" && has_value)
            o.runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--copies" && has_value)
            o.copies = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_watch [--work DIR] [--keep] [--files N] [--big N] [--runs N] [--copies N]\n");
            return 2;
        }
    }
    std::unique_ptr<QTemporaryDir> temporary;
    if (o.work.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        temporary->setAutoRemove(!o.keep);
        o.work = temporary->path();
    }
    QDir().mkpath(o.work);
    std::printf("machine: %s, Qt %s, platform %s\nwork folder: %s\n", qPrintable(bench_machine()), qVersion(),
                qPrintable(QGuiApplication::platformName()), qPrintable(o.work));
    init_cover_pipeline(argv[0], {});
    const QByteArray mp3 = make_template(o.work);

    unchanged_passes(o, QStringLiteral("lib%1").arg(o.files), o.files, mp3,
                     qPrintable(QStringLiteral("rescan_unchanged_%1k").arg(o.files / 1000)));
    watched_window(o, mp3);
    if (o.big > 0)
        unchanged_passes(o, QStringLiteral("lib%1").arg(o.big), o.big, mp3,
                         qPrintable(QStringLiteral("rescan_unchanged_%1k").arg(o.big / 1000)));
    if (not_done > 0) {
        std::printf("FAILED: %d measure(s) whose work was not done\n", not_done);
        return 1;
    }
    return 0;
}
