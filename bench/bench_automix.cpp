// Auto Mix that listens, measured on what is heard: the window's own
// playback on the system libVLC into a PulseAudio null sink of its own,
// recorded from its monitor. Needs a PulseAudio daemon (scripts/test.sh
// starts one; so does any desktop).
//
//   bench_automix [--runs N] [--only levels|silence|gapless|load]
//
// levels   two tracks 18 LU apart, auto-advance with Auto Mix: how far apart
//          their steady parts are heard, "Volume égal" on and off (dB)
// silence  6 s of sound then 8 s of silence, into 2 s of silence then sound:
//          the longest silence heard from the first sound into the second
//          track, "Fondu en fin de titre" on and off (ms)
// gapless  one 2 kHz tone cut in two files of one album: the silence and the
//          disturbed time at the join (ms, 1 ms windows), Auto Mix off and
//          on, and the same files as two albums for reference
// load     a 60 s tone played while the loudness pass measures 30 files of
//          30 s: the gaps of the GUI thread's event loop (p50, p99, max) and
//          the longest drop in the recorded tone
// Each figure is the median of N runs (3 by default).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "../tests/playback/audio_capture.h"
#include "../tests/support/wav_file.h"
#include "app/app_context.h"
#include "app/app_paths.h"
#include "bench_machine.h"
#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "library/loudness/loudness_store.h"
#include "ui/dialogs.h"
#include "quiet_dialogs.h"
#include "ui/main_window.h"

using namespace audio_capture;

namespace {
constexpr int FILE_RATE = 44100;

// A mono 16-bit WAV of frames [first, first + frames) of `wave`.
void write_wav(const QString& path, qint64 first, qint64 frames, const std::function<double(qint64)>& wave)
{
    if (!write_pcm_wav(path, FILE_RATE, 1, frames, [&](int, qint64 i) { return wave(first + i); }))
        std::exit(2);
}

std::function<double(qint64)> sine(double hz, double amplitude, double from_s = 0, double to_s = 1e9)
{
    return [=](qint64 i) {
        const double t = static_cast<double>(i) / FILE_RATE;
        return t >= from_s && t < to_s ? amplitude * std::sin(2 * std::numbers::pi * hz * t) : 0.0;
    };
}

template <typename Done>
bool pump_until(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Largest absolute sample in consecutive windows of `window_ms`.
std::vector<double> peaks(const std::vector<float>& x, double window_ms)
{
    const auto n = static_cast<size_t>(RATE * window_ms / 1000);
    std::vector<double> out;
    for (size_t start = 0; start + n <= x.size(); start += n) {
        double m = 0;
        for (size_t i = start; i < start + n; ++i)
            m = std::max(m, static_cast<double>(std::fabs(x[i])));
        out.push_back(m);
    }
    return out;
}

size_t first_above(const std::vector<double>& v, double threshold)
{
    return static_cast<size_t>(std::find_if(v.begin(), v.end(), [&](double x) { return x > threshold; }) - v.begin());
}

// One window over a fresh catalogue, its tracks measured by the pass.
class Session {
public:
    Session(const std::shared_ptr<VlcLibrary>& vlc, const QString& sink) : sink_(sink)
    {
        paths_ = make_app_paths(dir_.path());
        create_data_folders(paths_);
        AppContext context = make_app_context(paths_);
        context.window.analyse_loudness = false;
        context.playback = {vlc, QString()};
        window = make_main_window(context);
        window->set_dialogs(std::make_unique<QuietDialogs>());
    }
    ~Session()
    {
        window->playback().stop_playback();
        window->close();
    }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    qint64 add(const QString& path, const QString& album = {}, int number = 0)
    {
        Database& db = window->library().database();
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, album) VALUES (?, ?, ?)"),
                   {path, QFileInfo(path).completeBaseName(), album});
        const qint64 id = db.last_insert_id();
        if (number > 0)
            db.execute(QStringLiteral("INSERT INTO track_numbers (track_id, disc, track) VALUES (?, 1, ?)"), {id, number});
        db.commit();
        ids << id;
        return id;
    }
    bool measure_all()
    {
        window->library().reload_catalogue();
        window->loudness().start();
        return pump_until(
            [&] {
                for (qint64 id : ids) {
                    const std::optional<StoredLoudness> row = read_loudness(window->library().database(), id);
                    if (!row || !row->figures)
                        return false;
                }
                return true;
            },
            120000);
    }
    void automix(int crossfade_index)
    {
        window->automix_btn->click();
        window->crossfade_combo->setCurrentIndex(crossfade_index);
    }
    // Plays the queue and records `seconds`; `during` runs at every turn.
    std::vector<float> record(double seconds, const std::function<void()>& during = {})
    {
        Recorder recorder;
        if (!recorder.start(sink_, file(QStringLiteral("rec.raw"))))
            std::exit(3);
        start_s = recorder.now();
        window->playback().play_all(ids);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (during)
                during();
            if (fade_s < 0 && window->playback().crossfade_running())
                fade_s = recorder.now();
        }
        return recorder.stop();
    }

    std::unique_ptr<VeloraMusicRizad> window;
    QVector<qint64> ids;
    double start_s = 0;
    double fade_s = -1;

private:
    QTemporaryDir dir_;
    AppPaths paths_;
    QString sink_;
};

struct Options {
    int runs = 3;
    QString only;
};

// Steady parts of two tracks 18 LU apart, in dB.
double levels_run(const std::shared_ptr<VlcLibrary>& vlc, const QString& sink, bool equal)
{
    Session s(vlc, sink);
    s.add(s.file(QStringLiteral("loud.wav")));
    write_wav(s.file(QStringLiteral("loud.wav")), 0, 9 * FILE_RATE, sine(800, 0.5));
    s.add(s.file(QStringLiteral("soft.wav")));
    write_wav(s.file(QStringLiteral("soft.wav")), 0, 10 * FILE_RATE, sine(1000, 0.5 * std::pow(10.0, -18.0 / 20.0)));
    if (!s.measure_all())
        return NAN;
    s.automix(0);
    if (!equal)
        s.window->equal_loudness_check->click();
    const std::vector<float> x = s.record(15.0);
    if (s.fade_s < 0)
        return NAN;
    const double before = median(slice(levels(x, 800), s.fade_s - 3.0, s.fade_s - 0.5));
    const double after = median(slice(levels(x, 1000), s.fade_s + 3.6, s.fade_s + 5.6));
    return std::fabs(20 * std::log10(after / before));
}

// The longest silence from the first sound into the second track, in ms.
double silence_run(const std::shared_ptr<VlcLibrary>& vlc, const QString& sink, bool end_mix)
{
    Session s(vlc, sink);
    write_wav(s.file(QStringLiteral("out.wav")), 0, 14 * FILE_RATE, sine(600, 0.4, 0, 6));
    write_wav(s.file(QStringLiteral("in.wav")), 0, 8 * FILE_RATE, sine(900, 0.4, 2, 8));
    s.add(s.file(QStringLiteral("out.wav")));
    s.add(s.file(QStringLiteral("in.wav")));
    if (!s.measure_all())
        return NAN;
    s.automix(0);
    if (!end_mix)
        s.window->end_mix_check->click();
    // Without the fade the second track starts after the whole first.
    const std::vector<float> x = s.record(end_mix ? 10.5 : 19.0);
    const std::vector<double> level = loudness(x, 10);
    const size_t first = first_above(level, 0.01);
    if (first >= level.size())
        return NAN;
    const double steady = median(slice(level, first * 0.01 + 0.5, first * 0.01 + 2.5, 10));
    const size_t until = first + (end_mix ? 800 : 1600);
    return 10.0 * static_cast<double>(longest_run_below(level, 0.01 * steady, first, until));
}

struct Join {
    double gap_ms = 0;        // under a fifth of the tone's level
    double disturbed_ms = 0;  // more than 20 % off it
};

// One tone's two halves, one album or two: what is heard at the join.
Join gapless_run(const std::shared_ptr<VlcLibrary>& vlc, const QString& sink, bool automix, bool one_album)
{
    Session s(vlc, sink);
    const auto tone = sine(2000, 0.4);
    write_wav(s.file(QStringLiteral("album/01.wav")), 0, 4 * FILE_RATE, tone);
    write_wav(s.file(QStringLiteral("album/02.wav")), 4 * FILE_RATE, 4 * FILE_RATE, tone);
    s.add(s.file(QStringLiteral("album/01.wav")), QStringLiteral("Suite"), 1);
    s.add(s.file(QStringLiteral("album/02.wav")), one_album ? QStringLiteral("Suite") : QStringLiteral("Autre"), 2);
    if (!s.measure_all())
        return {NAN, NAN};
    if (automix) {
        s.automix(1);
        // The reference is the join as it was: no fade at the end.
        if (!one_album)
            s.window->end_mix_check->click();
    }
    const std::vector<float> x = s.record(5.8);
    const std::vector<double> p = peaks(x, 1);
    const size_t first = first_above(p, 0.01);
    if (first + 5500 > p.size())
        return {NAN, NAN};
    const double steady = median(std::vector<double>(p.begin() + long(first) + 1000, p.begin() + long(first) + 3000));
    Join j;
    j.gap_ms = static_cast<double>(longest_run_below(p, 0.2 * steady, first + 3500, first + 4800));
    for (size_t i = first + 3500; i < first + 4800; ++i)
        if (p[i] < 0.8 * steady || p[i] > 1.2 * steady)
            j.disturbed_ms += 1;
    return j;
}

struct Load {
    double gap_p50 = 0, gap_p99 = 0, gap_max = 0;  // ms
    double dropout_ms = 0;
    double measured_per_s = 0;
};

// A long tone plays while the pass measures other files.
Load load_run(const std::shared_ptr<VlcLibrary>& vlc, const QString& sink)
{
    Session s(vlc, sink);
    write_wav(s.file(QStringLiteral("tone.wav")), 0, 60 * FILE_RATE, sine(700, 0.4));
    s.add(s.file(QStringLiteral("tone.wav")));
    if (!s.measure_all())
        return {};
    // Added once the pass has walked the catalogue: they come to it as a
    // scan's tracks would, while the tone plays.
    const QVector<qint64> played = s.ids;
    QVector<qint64> fresh;
    for (int i = 0; i < 30; ++i) {
        const QString path = s.file(QStringLiteral("lib/%1.wav").arg(i, 2, 10, QLatin1Char('0')));
        write_wav(path, 0, 30 * FILE_RATE, sine(200 + 20 * i, 0.3));
        fresh << s.add(path);
    }
    s.window->library().reload_catalogue();
    s.ids = played;
    int measured = 0;
    QObject::connect(&s.window->loudness(), &LoudnessPass::track_measured, [&](qint64) { ++measured; });
    std::vector<double> gaps;
    QElapsedTimer loop;
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = loop.nsecsElapsed();
        if (last > 0)
            gaps.push_back((now - last) / 1e6);
        last = now;
    });
    QElapsedTimer analysing;
    bool started = false;
    double measured_s = 0;
    const std::vector<float> x = s.record(20.0, [&] {
        if (!started && s.window->playback().is_current_playing()) {
            started = true;
            analysing.start();
            loop.start();
            tick.start(1);
            s.window->loudness().queue_tracks(fresh);
        }
        if (started && measured_s == 0 && measured == 30)
            measured_s = analysing.elapsed() / 1000.0;
    });
    tick.stop();
    Load out;
    out.gap_p50 = percentile(gaps, 0.5);
    out.gap_p99 = percentile(gaps, 0.99);
    out.gap_max = percentile(gaps, 1.0);
    const std::vector<double> level = loudness(x, 5);
    const size_t first = first_above(level, 0.01);
    if (first < level.size()) {
        const double steady = median(slice(level, first * 0.005 + 1.0, first * 0.005 + 3.0, 5));
        out.dropout_ms = 5.0 * static_cast<double>(longest_run_below(level, 0.5 * steady, first + 100, level.size() - 20));
    }
    out.measured_per_s = measured_s > 0 ? 30.0 / measured_s : measured / 20.0;
    return out;
}

template <typename F>
std::vector<double> repeat(int runs, F f)
{
    std::vector<double> out;
    for (int i = 0; i < runs; ++i)
        out.push_back(f());
    return out;
}

void print_series(const char* what, const std::vector<double>& v, const char* unit)
{
    std::printf("%-58s median %7.2f %s  (", what, median(v), unit);
    for (size_t i = 0; i < v.size(); ++i)
        std::printf("%s%.2f", i ? ", " : "", v[i]);
    std::printf(")\n");
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            o.only = QString::fromUtf8(argv[++i]);
    }
    QApplication app(argc, argv);
    if (!pulse_reachable()) {
        std::fprintf(stderr, "no PulseAudio daemon is reachable\n");
        return 1;
    }
    PrivateSink sink;
    if (!sink.load()) {
        std::fprintf(stderr, "PulseAudio refused a null sink\n");
        return 1;
    }
    qputenv("PULSE_SINK", sink.name().toUtf8());
    std::shared_ptr<VlcLibrary> vlc;
    try {
        QTemporaryDir dir;
        vlc = load_system_vlc({dir.path(), QString(), QString()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no system libVLC: %s\n", e.what());
        return 1;
    }
    // One instance for the whole run: libVLC unloads its plugins with its
    // last instance, and its tag reader does not survive being loaded again
    // in the same process (each session makes and drops its own).
    const auto keep_plugins = std::make_shared<Instance>(QVariantList{QStringLiteral("--no-video"), QStringLiteral("--quiet")}, vlc);
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s", load.readLine().constData());
    std::printf("runs: %d per figure\n", o.runs);
    const auto wanted = [&](const char* part) { return o.only.isEmpty() || o.only == QLatin1String(part); };

    if (wanted("levels")) {
        const auto on = repeat(o.runs, [&] { return levels_run(vlc, sink.name(), true); });
        const auto off = repeat(o.runs, [&] { return levels_run(vlc, sink.name(), false); });
        print_series("levels: 18 LU apart, Volume égal on, heard apart", on, "dB");
        print_series("levels: 18 LU apart, Volume égal off, heard apart", off, "dB");
        std::printf("RESULT level_difference_db %.2f\nRESULT level_difference_off_db %.2f\n", median(on), median(off));
    }
    if (wanted("silence")) {
        const auto on = repeat(o.runs, [&] { return silence_run(vlc, sink.name(), true); });
        const auto off = repeat(o.runs, [&] { return silence_run(vlc, sink.name(), false); });
        print_series("silence: longest at the change, Fondu en fin de titre on", on, "ms");
        print_series("silence: longest at the change, Fondu en fin de titre off", off, "ms");
        std::printf("RESULT longest_silence_ms %.0f\nRESULT longest_silence_off_ms %.0f\n", median(on), median(off));
    }
    if (wanted("gapless")) {
        for (const bool automix : {false, true}) {
            std::vector<double> gap, disturbed, gap_ref, disturbed_ref;
            for (int i = 0; i < o.runs; ++i) {
                const Join j = gapless_run(vlc, sink.name(), automix, true);
                gap.push_back(j.gap_ms);
                disturbed.push_back(j.disturbed_ms);
                const Join r = gapless_run(vlc, sink.name(), automix, false);
                gap_ref.push_back(r.gap_ms);
                disturbed_ref.push_back(r.disturbed_ms);
            }
            const char* mode = automix ? "on" : "off";
            const QByteArray a = QStringLiteral("gapless, Auto Mix %1: silence at the join").arg(QString::fromLatin1(mode)).toUtf8();
            const QByteArray b = QStringLiteral("gapless, Auto Mix %1: disturbed at the join").arg(QString::fromLatin1(mode)).toUtf8();
            const QByteArray c = QStringLiteral("two albums, Auto Mix %1: silence at the join").arg(QString::fromLatin1(mode)).toUtf8();
            print_series(a.constData(), gap, "ms");
            print_series(b.constData(), disturbed, "ms");
            print_series(c.constData(), gap_ref, "ms");
            std::printf("RESULT gapless_gap_ms_automix_%s %.0f\nRESULT gapless_disturbed_ms_automix_%s %.0f\n"
                        "RESULT two_albums_gap_ms_automix_%s %.0f\n",
                        mode, median(gap), mode, median(disturbed), mode, median(gap_ref));
        }
    }
    if (wanted("load")) {
        std::vector<double> p50, p99, mx, drop, rate;
        for (int i = 0; i < o.runs; ++i) {
            const Load l = load_run(vlc, sink.name());
            p50.push_back(l.gap_p50);
            p99.push_back(l.gap_p99);
            mx.push_back(l.gap_max);
            drop.push_back(l.dropout_ms);
            rate.push_back(l.measured_per_s);
        }
        print_series("load: event-loop gap p50 while measuring and playing", p50, "ms");
        print_series("load: event-loop gap p99", p99, "ms");
        print_series("load: event-loop gap max", mx, "ms");
        print_series("load: longest drop of the tone heard", drop, "ms");
        print_series("load: tracks of 30 s measured per second", rate, "/s");
        std::printf("RESULT event_loop_gap_p99_ms %.1f\nRESULT longest_dropout_ms %.0f\n", median(p99), median(drop));
    }
    return 0;
}
