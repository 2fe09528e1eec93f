// CPU cost of the meter animations: the main window on screen at rest, with
// both meters driven as playing, minimised, hidden, and just after a stop.
// Prints % of one core (user + system time over wall time), median of runs,
// and which widgets painted how often while the window was at rest.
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
#include <map>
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

// Counts paint events per widget class while installed on the application.
class PaintCounter : public QObject {
public:
    std::map<QString, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[QString::fromLatin1(watched->metaObject()->className())];
        return false;
    }
};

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

    // At rest is measured with the window shown, before anything played and
    // then 15 s after each stop, when the meters have settled; the first
    // seconds after a stop, while needles and bars fall, are a figure of
    // their own.
    constexpr int REST_AFTER_STOP_MS = 15000;
    std::vector<double> idle, stopped, playing, minimised, hidden;
    PaintCounter rest_paints;
    double rest_seconds = 0;
    QElapsedTimer since_stop;
    for (int r = 0; r < runs; ++r) {
        if (since_stop.isValid()) {
            const qint64 left = REST_AFTER_STOP_MS - since_stop.elapsed();
            if (left > 0)
                sample(left / 1000.0);
        }
        app.installEventFilter(&rest_paints);
        idle.push_back(sample(seconds));
        app.removeEventFilter(&rest_paints);
        rest_seconds += seconds;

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

        window.showNormal();
        window.vu_meter->set_playing(false);
        window.eq_visualizer->set_playing(false);
        since_stop.start();
        stopped.push_back(sample(seconds));
    }

    std::printf("machine: %s; platform %s\n", qPrintable(bench_machine()),
                qPrintable(QGuiApplication::platformName()));
    std::printf("main window %dx%d, %d runs of %.0f s, CPU in %% of one core (median):\n", window.width(),
                window.height(), runs, seconds);
    std::printf("  at rest, nothing playing:     %.1f %%\n", median_of(idle));
    std::printf("  meters playing:               %.1f %%\n", median_of(playing));
    std::printf("  minimised (%s): %.1f %%\n", window.isMinimized() ? "state set      " : "request ignored",
                median_of(minimised));
    std::printf("  hidden (unmapped):            %.1f %%\n", median_of(hidden));
    std::printf("  the %.0f s after a stop:        %.1f %%\n", seconds, median_of(stopped));
    std::printf("paint events per second at rest, by widget class:%s\n", rest_paints.counts.empty() ? " none" : "");
    for (const auto& [name, count] : rest_paints.counts)
        std::printf("  %-28s %.1f\n", qPrintable(name), count / rest_seconds);
    return 0;
}
