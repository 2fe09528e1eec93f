// Long run: short generated tones played one after another by the window's
// own auto-advance, Auto Mix on, on the system libVLC into PulseAudio (set
// PULSE_SINK to a null sink). Prints plays per track, whether the queue
// wrapped, and resident memory after the first 50 tracks and at the end.
//
//   bench_long_run [tracks=500] [seconds per track=1.5] [auto mix=1]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <unistd.h>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "ui/dialogs.h"
#include "quiet_dialogs.h"
#include "ui/main_window.h"
#include "bench_machine.h"
#include "../tests/support/wav_file.h"

namespace {
// Renders a mono 16-bit-range sine at 0.3 of full scale, 22050 Hz. The frame count is truncated to
// a whole number: 1.5 s gives 33075 frames. A failed write ends the whole process with status 2,
// since a missing track would falsify the play counts.
void write_tone(const QString& path, double hz, double seconds)
{
    const int rate = 22050;
    if (!write_pcm_wav(path, rate, 1, static_cast<qint64>(seconds * rate), [&](int, qint64 i) {
            return 0.3 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        }))
        std::exit(2);
}

// Reads the second field of statm, the resident size in pages, and returns 0 when the file cannot
// be opened or parsed.
long rss_kib()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // The page size is turned into KiB first: with 4096-byte pages the factor is 4, so 25000 pages
    // give 100000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
}  // namespace

int main(int argc, char** argv)
{
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 500;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.5;
    // Declared before the context and the window, so it is destroyed after them and the tones and
    // data folders outlive their users.
    QTemporaryDir data;
    const AppPaths paths = make_app_paths(data.path());
    create_data_folders(paths);
    QApplication app(argc, argv);
    AppContext context = make_app_context(paths);
    try {
        context.playback = {load_system_vlc({paths.app_dir, paths.resource_dir, paths.external_dir}), QString()};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no system libVLC: %s\n", e.what());
        return 1;
    }

    auto window = make_main_window(context);
    window->set_dialogs(std::make_unique<QuietDialogs>());
    Database& conn = window->library().database();
    for (int i = 0; i < tracks; ++i) {
        // Four-digit padding makes name order match insertion order: i = 7 gives tone_0007.wav.
        const QString path = QDir(data.path()).filePath(QStringLiteral("tone_%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        // Each track gets its own pitch, 3 Hz above the previous one: 200 Hz for the first, 1697
        // Hz for the 500th.
        write_tone(path, 200.0 + 3.0 * i, seconds);
        conn.query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                           {path, QStringLiteral("Ton %1").arg(i, 4, 10, QLatin1Char('0'))});
    }
    conn.commit();
    // Written behind the library's back: its catalogue reads them again.
    window->library().reload_catalogue();
    window->load_tracks();
    // Without a third argument the button is clicked; an argument that atoi reads as 0 leaves it
    // alone.
    if (argc <= 3 || std::atoi(argv[3]) != 0)
        window->automix_btn->click();

    auto total_plays = [&] {
        return conn.query(QStringLiteral("SELECT sum(play_count) AS n FROM music_tracks"))[0].integer("n");
    };
    // Both stay 0 in a run that ends before 50 plays.
    long rss_at_50 = 0;
    long rss_peak_after_50 = 0;
    qint64 last = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    // Polls the stored play counts and samples memory only when their total changes. The time
    // limit keeps a stalled queue from running forever: 500 tracks of 1.5 s allow 500 * 4500 +
    // 60000 ms, or 38.5 minutes.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 plays = total_plays();
        if (plays != last) {
            last = plays;
            const long rss = rss_kib();
            std::fprintf(stderr, "play %lld at %.1f s, rss %ld KiB\n", static_cast<long long>(plays), clock.elapsed() / 1000.0, rss);
            if (plays == 50)
                rss_at_50 = rss;
            if (plays > 50)
                rss_peak_after_50 = std::max(rss_peak_after_50, rss);
        }
        // One full round plus the first track again: the queue wrapped.
        if (plays > tracks || clock.elapsed() > qint64(tracks) * qint64(seconds * 1000 + 3000) + 60000)
            app.quit();
    });
    watch.start(100);
    window->play_all_visible();
    app.exec();
    window->playback().stop_playback();

    // With 500 tracks and a clean wrap, the first row holds 2, once reaches 499 and other stays 0.
    int once = 0, other = 0;
    qint64 first_count = 0;
    for (const DbRow& row : conn.query(QStringLiteral("SELECT id, play_count FROM music_tracks ORDER BY id"))) {
        const qint64 n = row.integer("play_count");
        if (first_count == 0)
            first_count = n;
        else
            (n == 1 ? once : other)++;
    }
    // Taken after playback is stopped but while the window and its catalogue still exist, so their
    // memory is included.
    const long rss_end = rss_kib();
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("tracks: %d of %.2f s, wall time %.1f s\n", tracks, seconds, clock.elapsed() / 1000.0);
    std::printf("plays: %lld in total; first track %lld (2 = wrapped), others once: %d, others not once: %d\n",
                static_cast<long long>(last), static_cast<long long>(first_count), once, other);
    // Growth compares the later peak with the 50-play sample: 100000 to 103000 KiB prints 3.0 %.
    // Without that sample it prints 0.0 instead of dividing by zero.
    std::printf("rss KiB: after 50 tracks %ld, peak after 50 %ld, end %ld; growth %.1f %%\n", rss_at_50,
                rss_peak_after_50, rss_end, rss_at_50 ? 100.0 * (rss_peak_after_50 - rss_at_50) / rss_at_50 : 0.0);
    return 0;
}
