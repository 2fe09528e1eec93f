// Playback figures on the system libVLC: time from play_track_by_id to the
// engine reporting playing (and to a first position), and the CPU cost of
// the 250 ms progress poll with the meters running, idle and playing.
// Needs an audio output (for instance a PulseAudio null sink).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ctime>
#include <numbers>
#include <vector>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "ui/main_window.h"
#include "bench_machine.h"

namespace {
// With the thread clock used below, time spent asleep or waiting does not count, only work done by
// the calling thread.
double cpu_seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Writes a mono 16-bit 440 Hz WAV file. For 60 s that is 2646000 samples, or 5292000 data bytes.
void write_tone(const QString& path, double seconds)
{
    const int rate = 44100;
    const auto n = static_cast<quint32>(seconds * rate);
    QByteArray pcm;
    for (quint32 i = 0; i < n; ++i) {
        const auto s = static_cast<qint16>(std::lround(8000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate)));
        pcm.append(static_cast<char>(s & 0xff)).append(static_cast<char>((s >> 8) & 0xff));
    }
    // These copy the integer's bytes as they lie in memory, which is the order WAV needs on a
    // little-endian host.
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("RIFF" + u32(36 + static_cast<quint32>(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
            u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<quint32>(pcm.size())) + pcm);
}

// Keeps the GUI thread's timers and queued events running while the bench waits; a plain sleep
// would hold them up. The 1 ms sleep stops the loop from spinning.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Sorts its own copy, so the caller's samples keep their order. An even count takes the upper
// middle value: 20 samples give the eleventh.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct PollCost {
    double poll_pct = 0;    // poll only, % of one core
    double thread_pct = 0;  // the whole GUI thread: poll, meters, painting
};

// Takes over the controller's poll for the given time with a timer of the same 250 ms period that
// reads the CPU clock around each call. Ten seconds give about 40 polls.
PollCost measure_poll(PlaybackController& playback, int seconds)
{
    double poll_cpu = 0;
    // Without this stop the controller's own timer would poll as well and add to the thread
    // figure.
    playback.progress_timer()->stop();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        playback.poll_audio_progress();
        poll_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
    });
    timer.start(250);
    const double thread_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    // A nested event loop lets the meters and painting run as they do in the program, so their
    // cost shows up in thread_pct.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.elapsed() / 1000.0;
    // Hands polling back to the controller, whether or not its timer was active before.
    playback.progress_timer()->start(250);
    // Both shares are divided by the measured wall time, not the requested one: 0.02 s of poll CPU
    // over 10 s is 0.2 %.
    return {100.0 * poll_cpu / elapsed, 100.0 * (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_before) / elapsed};
}
}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment wins.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir dir;
    const AppPaths paths = make_app_paths(dir.path());
    create_data_folders(paths);
    QApplication app(argc, argv);
    AppContext context = make_app_context(paths);
    try {
        context.playback = {load_system_vlc({paths.app_dir, paths.resource_dir, paths.external_dir}), QString()};
    } catch (const VlcError& e) {
        std::fprintf(stderr, "no system libVLC: %s\n", e.what());
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    // Long enough for the 10 s playing sample, plus its half-second lead-in, to fit within one
    // play.
    write_tone(path, 60.0);

    // The whole window, so the meters it drives run during the poll samples.
    const std::unique_ptr<VeloraMusicRizad> window = make_main_window(context);
    PlaybackController& playback = window->playback();
    if (!playback.vlc_ready()) {
        std::fprintf(stderr, "engine not ready: %s\n", playback.vlc_error().toUtf8().constData());
        return 1;
    }
    window->show();
    Database& conn = window->library().database();
    conn.query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, 'tone')"), {path});
    conn.commit();
    // The row just inserted has the highest id.
    const qint64 id = conn.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");

    std::printf("machine: %s\n", qPrintable(bench_machine()));
    QFile load(QStringLiteral("/proc/loadavg"));
    // The line read from the file brings its own newline, so the format has none.
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s", load.readLine().constData());

    std::vector<double> to_playing, to_position;
    for (int run = 0; run < 20; ++run) {
        // Stopping and pumping events first gives each run the same starting point, outside the
        // timed span.
        playback.stop_playback();
        pump(300);
        QElapsedTimer t;
        t.start();
        playback.play_track_by_id(id);
        // -1 means playing has not been seen yet. A run that reaches the 5 s limit without playing
        // records it, so a printed minimum of -1.0 points to a timeout.
        double playing_ms = -1;
        // Asks the engine directly about every 0.2 ms and processes no events, so neither the 250
        // ms poll nor painting blurs the timing.
        while (t.elapsed() < 5000) {
            if (playing_ms < 0 && playback.current_player()->is_playing())
                playing_ms = t.nsecsElapsed() / 1e6;
            if (playing_ms >= 0 && playback.current_player()->get_time() > 0)
                break;
            QThread::usleep(200);
        }
        to_playing.push_back(playing_ms);
        // On a timeout this records the time waited, about 5000 ms.
        to_position.push_back(t.nsecsElapsed() / 1e6);
        pump(200);
    }
    std::printf("play_track_by_id -> engine reports playing: median %.1f ms (min %.1f, max %.1f, 20 runs)\n",
                median(to_playing), *std::min_element(to_playing.begin(), to_playing.end()),
                *std::max_element(to_playing.begin(), to_playing.end()));
    std::printf("play_track_by_id -> first position > 0:     median %.1f ms\n", median(to_position));

    playback.stop_playback();
    // Lets work left over from stopping finish before the idle sample begins.
    pump(500);
    const PollCost idle = measure_poll(playback, 10);
    playback.play_track_by_id(id);
    pump(500);
    const PollCost playing = measure_poll(playback, 10);
    playback.stop_playback();
    std::printf("250 ms poll, idle:    poll %.3f %% of one core; GUI thread with meters %.2f %%\n", idle.poll_pct,
                idle.thread_pct);
    std::printf("250 ms poll, playing: poll %.3f %% of one core; GUI thread with meters %.2f %%\n", playing.poll_pct,
                playing.thread_pct);
    return 0;
}
