// CPU cost of the always-running meter animations: the main window on screen
// with nothing playing, with both meters driven as playing, and minimised.
// Prints % of one core (user + system time over wall time), median of runs.
// usage: bench_visuals_cpu [seconds per sample = 5] [runs = 5]
// Run it under an X server (DISPLAY set) for real window painting.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/vu_meter.h"
#include "bench_machine.h"

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds` and returns the CPU used, in % of one core.
double sample(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double before = cpu_seconds();
    wall.start();
    loop.exec();
    return 100.0 * (cpu_seconds() - before) / (wall.nsecsElapsed() / 1e9);
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void settle() { sample(1.0); }

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 5.0;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir dir;
    const AppPaths paths = make_app_paths(dir.path());
    create_data_folders(paths);
    const std::unique_ptr<VeloraMusicRizad> owned = make_main_window(make_app_context(paths));
    VeloraMusicRizad& window = *owned;
    // The poll would report "not playing" without a track; the meters are
    // driven directly instead.
    window.playback().progress_timer()->stop();
    window.show();
    settle();

    std::vector<double> idle, playing, minimised, hidden;
    for (int r = 0; r < runs; ++r) {
        window.vu_meter->set_playing(false);
        window.eq_visualizer->set_playing(false);
        window.showNormal();
        settle();
        idle.push_back(sample(seconds));

        window.vu_meter->set_playing(true);
        window.eq_visualizer->set_playing(true);
        settle();
        playing.push_back(sample(seconds));

        window.showMinimized();
        settle();
        minimised.push_back(sample(seconds));

        // Without a window manager a minimise request may be ignored; an
        // unmapped window is what a minimised one costs.
        window.hide();
        settle();
        hidden.push_back(sample(seconds));
    }

    std::printf("machine: %s; platform %s\n", qPrintable(bench_machine()),
                qPrintable(QGuiApplication::platformName()));
    std::printf("main window %dx%d, %d runs of %.0f s, CPU in %% of one core (median):\n", window.width(),
                window.height(), runs, seconds);
    std::printf("  idle, nothing playing:   %.1f %%\n", median_of(idle));
    std::printf("  meters playing:          %.1f %%\n", median_of(playing));
    std::printf("  minimised (%s): %.1f %%\n", window.isMinimized() ? "state set" : "request ignored",
                median_of(minimised));
    std::printf("  hidden (unmapped):       %.1f %%\n", median_of(hidden));
    return 0;
}
