// CPU time to paint one frame of each meter at its size in the main window,
// into an image of the same format as the window's backing store.
// usage: bench_meter_paint [frames = 600] [runs = 5]
#include <QApplication>
#include <QImage>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/splash.h"
#include "ui/live_eq_bars.h"
#include "ui/vu_meter.h"
#include "bench_machine.h"

namespace {

// CPU time of the process, helper threads of the paint engine included; the
// machine is shared, so wall time would count waits for other programs.
double process_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Full frames, as every tick would paint without dirty areas.
template <class W>
double ms_per_frame(W& widget, QSize size, int frames)
{
    widget.resize(size);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const double start = process_cpu_ms();
    for (int i = 0; i < frames; ++i) {
        widget.tick();
        target.fill(QColor(24, 24, 24));
        widget.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    return (process_cpu_ms() - start) / frames;
}

// What each tick actually repaints: only the area it reports as changed.
template <class W>
double ms_per_tick_repainted(W& widget, QSize size, int frames)
{
    widget.resize(size);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(QColor(24, 24, 24));
    const double start = process_cpu_ms();
    for (int i = 0; i < frames; ++i) {
        const QRegion dirty = widget.advance();
        if (!dirty.isEmpty())
            widget.render(&target, dirty.boundingRect().topLeft(), dirty, QWidget::RenderFlags());
    }
    return (process_cpu_ms() - start) / frames;
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 600;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    std::vector<double> vu, eq, splash, vu_rest, eq_rest, vu_play, eq_play;
    for (int r = 0; r < runs; ++r) {
        VeloraStereoVUMeter v;
        v.timer->stop();
        vu_rest.push_back(ms_per_tick_repainted(v, QSize(862, 146), frames));
        v.set_playing(true);
        vu_play.push_back(ms_per_tick_repainted(v, QSize(862, 146), frames));
        vu.push_back(ms_per_frame(v, QSize(862, 146), frames));
        VeloraLiveEQSpectrum e;
        e.timer->stop();
        eq_rest.push_back(ms_per_tick_repainted(e, QSize(862, 118), frames));
        e.set_playing(true);
        eq_play.push_back(ms_per_tick_repainted(e, QSize(862, 118), frames));
        eq.push_back(ms_per_frame(e, QSize(862, 118), frames));
        VeloraMusicSplash s;
        s.timer->stop();
        splash.push_back(ms_per_frame(s, s.size(), frames / 4));
    }
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("CPU ms per tick, median of %d runs of %d ticks:\n", runs, frames);
    std::printf("  full frame:            VU meter 862x146 %.3f, EQ spectrum 862x118 %.3f, animated splash 820x460 %.3f\n",
                median_of(vu), median_of(eq), median_of(splash));
    std::printf("  repainted, at rest:    VU meter %.3f, EQ spectrum %.3f\n", median_of(vu_rest), median_of(eq_rest));
    std::printf("  repainted, playing:    VU meter %.3f, EQ spectrum %.3f\n", median_of(vu_play), median_of(eq_play));
    return 0;
}
