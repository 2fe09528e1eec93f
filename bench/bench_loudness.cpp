// Loudness analysis against ffmpeg's ebur128 filter, on 20 files generated in
// the same run: MP3, FLAC, Ogg Vorbis, M4A (AAC) and WAV, mono and stereo,
// 8 to 96 kHz, 20 to 60 s of tones, noise, drums, sweeps and silences at
// varied levels. Then the loudness pass as the program runs it, over a
// catalogue: the GUI thread's share while it measures a library of short
// files, and its throughput on real-length files against ffmpeg's.
//
//   bench_loudness [--work DIR] [--runs N] [--keep] [--only accuracy,gui,throughput]
//                  [--library N] [--long-files N]
//
//   --library N     short files (3 s MP3) for the GUI thread's share (default 20000)
//   --long-files N  3 to 5 minute MP3 files for the throughput (default 2000);
//                   eight distinct files, linked under N names
//
// The pass runs on every core, nothing playing. Its figures:
//   RESULT gui_share_percent <GUI thread's processor time / wall time, %>
//   RESULT gui_gap_max_ms <longest time the GUI thread's event loop did not turn>
//   RESULT loudness_throughput <files/s> <ratio to cores x ffmpeg's one-thread speed>
// ffmpeg's speed is that of `ffmpeg -threads 1 ... -af ebur128 -f null -` on
// the eight distinct files, one after the other, in the same run. A pass that
// did not store every file ends the benchmark non-zero.
//
// For each file: our integrated loudness and true peak, ffmpeg's (the "I:"
// and "Peak:" of the summary of `ffmpeg -hide_banner -nostats -i FILE -af
// ebur128=peak=true -f null -`, printed to 0.1), the differences, and both
// times (median of N runs, 5 by default). Ours runs on this thread; ffmpeg's
// time is its process's, less its start-up (the median time of the same
// command on a 0.1 s file), so only the work is compared. Times are CPU
// times (the machine may be shared); wall times are printed too.
//
// Lines for scripts:
//   RESULT accuracy <max |LU difference|> <max |true-peak difference| dB>
//   RESULT speed <ffmpeg CPU time / ours>            (one thread; > 1: we are faster)
//   RESULT speed_two_workers <ffmpeg wall time / ours on two threads>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <QLabel>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <unistd.h>

#include "bench_machine.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/loudness/loudness.h"
#include "library/loudness/loudness_pass.h"

extern char** environ;

namespace {

struct Recipe {
    const char* name;
    int rate;
    int channels;
    int seconds;
    const char* content;
    double gain_db;
    QStringList codec;
};

// Per-sample expressions for ffmpeg's aevalsrc; C is the channel's offset
// (0 left, 1 right), so stereo channels differ.
QString content_expression(const QString& kind, int channel)
{
    const QString c = QString::number(channel);
    if (kind == "chord")  // three tones with tremolo and a little noise
        return QStringLiteral("(0.22*sin(2*PI*(220+%1*3)*t)+0.16*sin(2*PI*277.2*t)+0.12*sin(2*PI*329.6*t))"
                              "*(0.6+0.4*sin(2*PI*0.7*t+%1))+0.02*(random(%1)-0.5)")
            .arg(c);
    if (kind == "bass")  // square-ish bass line with a moving pitch
        return QStringLiteral("0.35*tanh(4*sin(2*PI*(55+55*gte(mod(t,2),1))*t))+0.1*sin(2*PI*(660+%1*5)*t)").arg(c);
    if (kind == "drums")  // noise and low thumps hit every half second, decaying
        return QStringLiteral("0.7*(random(%1)-0.5)*exp(-18*mod(t,0.5))+0.6*sin(2*PI*60*t)*exp(-10*mod(t+0.25,0.5))")
            .arg(c);
    if (kind == "sweep")  // a rising tone, louder as it climbs
        return QStringLiteral("(0.2+0.2*mod(t,10)/10)*sin(2*PI*(80*mod(t,10)+40*mod(t,10)*mod(t,10)+%1*10)*t)")
            .arg(c);
    if (kind == "bright")  // tones near a quarter of the rate: peaks between samples
        return QStringLiteral("0.5*sin(2*PI*3000*t+0.785+%1)+0.3*sin(2*PI*5500*t)*(0.5+0.5*sin(2*PI*0.3*t))").arg(c);
    if (kind == "quiet")  // soft slow tones with long swells
        return QStringLiteral("0.03*sin(2*PI*(440+%1*2)*t)*(0.5-0.5*cos(2*PI*t/8))+0.02*sin(2*PI*523.3*t)").arg(c);
    if (kind == "master")  // loud, saturated mix near full scale
        return QStringLiteral("0.98*tanh(3*(0.3*sin(2*PI*110*t)+0.2*sin(2*PI*(880+%1)*t)+0.3*(random(%1)-0.5)"
                              "*exp(-12*mod(t,0.25))))")
            .arg(c);
    // "gaps": chord with silent lead, tail and breaks
    return QStringLiteral("gte(t,1.5)*lt(mod(t,12),10)*(0.25*sin(2*PI*196*t)+0.15*sin(2*PI*(392+%1)*t))"
                          "*(0.7+0.3*sin(2*PI*0.5*t))")
        .arg(c);
}

const std::vector<Recipe>& recipes()
{
    static const std::vector<Recipe> list = {
        {"01_chord_44k_stereo.mp3", 44100, 2, 30, "chord", 0, {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"02_bass_48k_mono.mp3", 48000, 1, 25, "bass", -3, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"03_drums_32k_stereo.mp3", 32000, 2, 40, "drums", 0, {"-c:a", "libmp3lame", "-q:a", "2"}},
        {"04_sweep_22k_mono.mp3", 22050, 1, 20, "sweep", -6, {"-c:a", "libmp3lame", "-b:a", "64k"}},
        {"05_chord_8k_mono.mp3", 8000, 1, 20, "chord", 2, {"-c:a", "libmp3lame", "-b:a", "32k"}},
        {"06_master_44k_stereo.flac", 44100, 2, 60, "master", 0, {"-c:a", "flac"}},
        {"07_sweep_96k_stereo.flac", 96000, 2, 30, "sweep", 0, {"-c:a", "flac"}},
        {"08_bright_88k_mono.flac", 88200, 1, 30, "bright", -2, {"-c:a", "flac"}},
        {"09_drums_16k_mono.flac", 16000, 1, 20, "drums", -8, {"-c:a", "flac"}},
        {"10_quiet_44k_stereo.ogg", 44100, 2, 45, "quiet", 0, {"-c:a", "libvorbis", "-q:a", "5"}},
        {"11_drums_48k_stereo.ogg", 48000, 2, 30, "drums", 0, {"-c:a", "libvorbis", "-q:a", "4"}},
        {"12_bass_11k_mono.ogg", 11025, 1, 20, "bass", -4, {"-c:a", "libvorbis"}},
        {"13_chord_96k_stereo.ogg", 96000, 2, 20, "chord", 3, {"-c:a", "libvorbis"}},
        {"14_bass_44k_stereo.m4a", 44100, 2, 50, "bass", 0, {"-c:a", "aac", "-b:a", "192k"}},
        {"15_master_48k_stereo.m4a", 48000, 2, 30, "master", -1, {"-c:a", "aac", "-b:a", "256k"}},
        {"16_quiet_24k_mono.m4a", 24000, 1, 20, "quiet", 6, {"-c:a", "aac", "-b:a", "64k"}},
        {"17_bright_44k_stereo.wav", 44100, 2, 30, "bright", 0, {"-c:a", "pcm_s16le"}},
        {"18_drums_96k_stereo.wav", 96000, 2, 25, "drums", 0, {"-c:a", "pcm_f32le"}},
        {"19_sweep_8k_mono.wav", 8000, 1, 30, "sweep", 0, {"-c:a", "pcm_s16le"}},
        {"20_gaps_48k_stereo.wav", 48000, 2, 35, "gaps", -2, {"-c:a", "pcm_s24le"}},
    };
    return list;
}

struct ChildRun {
    int status = -1;
    double wall_ms = 0;
    double cpu_ms = 0;
};

ChildRun run(const QStringList& args, const QString& stderr_path = {})
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray err = QFile::encodeName(stderr_path.isEmpty() ? QStringLiteral("/dev/null") : stderr_path);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun result;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    result.wall_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

bool generate(const Recipe& recipe, const QString& path)
{
    QStringList expressions;
    for (int c = 0; c < recipe.channels; ++c)  // commas would end the filter's arguments
        expressions << content_expression(QString::fromLatin1(recipe.content), c).replace(',', QStringLiteral("\\,"));
    const QString source = QStringLiteral("aevalsrc=%1:s=%2:d=%3")
                               .arg(expressions.join('|'))
                               .arg(recipe.rate)
                               .arg(recipe.seconds);
    const QStringList args = QStringList{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                                         "-af", QStringLiteral("volume=%1dB").arg(recipe.gain_db)}
                             + recipe.codec + QStringList{path};
    return run(args).status == 0;
}

struct Reading {
    double lufs = 0;
    double peak = 0;
    double wall_ms = 0;
    double cpu_ms = 0;
};

std::optional<Reading> ffmpeg_reading(const QString& path, const QString& log)
{
    const ChildRun r = run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"}, log);
    QFile f(log);
    if (r.status != 0 || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype summary = text.lastIndexOf(QStringLiteral("Summary:"));
    static const QRegularExpression i_re(QStringLiteral("I:\\s+(-?[0-9.]+|-inf) LUFS"));
    static const QRegularExpression peak_re(QStringLiteral("Peak:\\s+(-?[0-9.]+|-inf) dBFS"));
    const auto i = i_re.match(text, std::max<qsizetype>(summary, 0));
    const auto peak = peak_re.match(text, std::max<qsizetype>(summary, 0));
    if (summary < 0 || !i.hasMatch() || !peak.hasMatch())
        return std::nullopt;
    return Reading{i.captured(1).toDouble(), peak.captured(1).toDouble(), r.wall_ms, r.cpu_ms};
}

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}


// Times between two turns of the GUI thread's event loop, seen by a 1 ms timer.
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
        last_cpu_ms_ = thread_cpu_ms();
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
    }
    double max_ms() const { return max_ms_; }
    // The processor time the thread spent in the largest gap: near the gap,
    // the thread was busy; near zero, it waited (a lock, or other programs
    // on every core).
    double max_busy_ms() const { return max_busy_ms_; }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        const double cpu = thread_cpu_ms();
        const double gap = static_cast<double>(now - last_ns_) / 1e6;
        if (gap > max_ms_) {
            max_ms_ = gap;
            max_busy_ms_ = cpu - last_cpu_ms_;
        }
        last_ns_ = now;
        last_cpu_ms_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    double last_cpu_ms_ = 0;
    double max_ms_ = 0;
    double max_busy_ms_ = 0;
};

struct PassRun {
    double wall_s = 0;
    double gui_cpu_s = 0;
    double gap_max_ms = 0;
    double gap_busy_ms = 0;
    qint64 stored = 0;
};

// The pass over a fresh catalogue of `paths`, as the window runs it: the
// status line set at each progress, until the round is said done.
PassRun run_pass(const QString& work, const QStringList& paths, bool record_gaps = false)
{
    const QString db_file = QDir(work).filePath(QStringLiteral("pass.sqlite3"));
    for (const char* side : {"", "-journal", "-wal", "-shm"})
        QFile::remove(db_file + QLatin1String(side));
    PassRun out;
    {
        LibraryController library(LibraryContext{db_file});
        Database& db = library.database();
        db.execute(QStringLiteral("BEGIN"));
        for (const QString& path : paths)
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, path});
        db.commit();
        QLabel status;
        LoudnessPass pass(library);
        QEventLoop loop;
        QObject::connect(&pass, &LoudnessPass::progress, &status, [&](int d, int total) {
            status.setText(QStringLiteral("Analyse du volume : %1 / %2").arg(d).arg(total));
            if (d == total)
                loop.quit();
        });
        GapRecorder gaps;
        QElapsedTimer clock;
        const double cpu0 = thread_cpu_ms();
        clock.start();
        if (record_gaps)
            gaps.start();
        pass.start();
        loop.exec();
        if (record_gaps)
            gaps.stop();
        out.wall_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        out.gui_cpu_s = (thread_cpu_ms() - cpu0) / 1e3;
        out.gap_max_ms = gaps.max_ms();
        out.gap_busy_ms = gaps.max_busy_ms();
        pass.stop();
    }
    Database check;
    check.open(db_file);
    out.stored = check.query(QStringLiteral("SELECT COUNT(*) AS n FROM track_loudness WHERE failed = 0"))
                     .first()
                     .integer(QStringLiteral("n"));
    return out;
}

// `count` names for `files`, hard links (or copies where links fail) in `dir`.
QStringList link_names(const QStringList& files, int count, const QString& dir)
{
    QDir().mkpath(dir);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const QString& source = files[i % files.size()];
        const QString name = QDir(dir).filePath(QStringLiteral("%1 - %2").arg(i, 6, 10, QLatin1Char('0')).arg(QFileInfo(source).fileName()));
        if (!QFile::exists(name) && ::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) != 0)
            QFile::copy(source, name);
        out << name;
    }
    return out;
}

bool gui_share(const QString& work, int files, int runs)
{
    std::printf("\n== GUI thread while the pass measures %d short files (3 s MP3), every core\n", files);
    const QString base = QDir(work).filePath(QStringLiteral("short.mp3"));
    if (!QFile::exists(base))
        run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=3",
             "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", base});
    const QStringList paths = link_names({base}, files, QDir(work).filePath(QStringLiteral("short")));
    std::vector<double> share, gap, rate;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        // The gaps are timed in a run of their own: the 1 ms timer that sees
        // them costs the GUI thread more than the pass does.
        const PassRun p = run_pass(work, paths);
        const PassRun timed = run_pass(work, paths, true);
        share.push_back(100.0 * p.gui_cpu_s / p.wall_s);
        gap.push_back(timed.gap_max_ms);
        rate.push_back(files / p.wall_s);
        std::printf("  run %d: %.1f s, %.0f files/s, GUI thread %.2f s of processor time (%.2f %%), largest gap %.1f ms "
                    "(%.1f ms of it on a processor), %lld stored\n",
                    r + 1, p.wall_s, files / p.wall_s, p.gui_cpu_s, share.back(), timed.gap_max_ms, timed.gap_busy_ms,
                    static_cast<long long>(p.stored));
        if (p.stored != files || timed.stored != files) {
            std::printf("  NOT DONE: %lld of %d files stored\n", static_cast<long long>(p.stored), files);
            ok = false;
        }
        std::fflush(stdout);
    }
    std::printf("RESULT gui_share_percent %.2f\n", median(share));
    std::printf("RESULT gui_gap_max_ms %.1f\n", median(gap));
    return ok;
}

bool throughput(const QString& work, int files, int runs)
{
    std::printf("\n== throughput on %d MP3 files of 3 to 5 minutes, every core, nothing playing\n", files);
    QStringList distinct;
    double distinct_seconds = 0;
    const char* kinds[] = {"chord", "bass", "drums", "sweep", "bright", "quiet", "master", "gaps"};
    for (int i = 0; i < 8; ++i) {
        const int seconds = 180 + i * 17;  // 3:00 to 4:59
        const QString path = QDir(work).filePath(QStringLiteral("long_%1.mp3").arg(i));
        Recipe recipe{"", 44100, 2, seconds, kinds[i], -2.0 * (i % 3), {"-c:a", "libmp3lame", "-b:a", "192k"}};
        if (!QFile::exists(path) && !generate(recipe, path)) {
            std::fprintf(stderr, "cannot generate %s\n", qPrintable(path));
            return false;
        }
        distinct << path;
        distinct_seconds += seconds;
    }
    // ffmpeg on one thread, the same eight files.
    std::vector<double> ffmpeg_speed;
    for (int r = 0; r < std::max(1, runs); ++r) {
        QElapsedTimer t;
        t.start();
        for (const QString& path : distinct)
            run({"ffmpeg", "-hide_banner", "-nostats", "-threads", "1", "-i", path, "-af", "ebur128", "-f", "null", "-"});
        ffmpeg_speed.push_back(8.0 / (static_cast<double>(t.nsecsElapsed()) / 1e9));
    }
    const double ffmpeg_files_per_s = median(ffmpeg_speed);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("  ffmpeg -af ebur128, one thread: %.2f files/s (%.0f x real time)\n", ffmpeg_files_per_s,
                ffmpeg_files_per_s * distinct_seconds / 8.0);
    const QStringList paths = link_names(distinct, files, QDir(work).filePath(QStringLiteral("long")));
    std::vector<double> rates;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        const PassRun p = run_pass(work, paths);
        rates.push_back(files / p.wall_s);
        std::printf("  run %d: %.1f s, %.2f files/s, %lld stored\n", r + 1, p.wall_s, rates.back(),
                    static_cast<long long>(p.stored));
        if (p.stored != files) {
            std::printf("  NOT DONE: %lld of %d files stored\n", static_cast<long long>(p.stored), files);
            ok = false;
        }
        std::fflush(stdout);
    }
    const double ours = median(rates);
    const double ratio = ours / (cores * ffmpeg_files_per_s);
    std::printf("  ours / (%u cores x ffmpeg one thread) = %.2f\n", cores, ratio);
    std::printf("RESULT loudness_throughput %.2f %.2f\n", ours, ratio);
    return ok;
}

}  // namespace

namespace {
// Our figures and times against ffmpeg's on the twenty files.
bool accuracy(const QString& work, int runs)
{
    QElapsedTimer clock;
    clock.start();
    QStringList files;
    for (const Recipe& recipe : recipes()) {
        const QString path = QDir(work).filePath(QString::fromLatin1(recipe.name));
        if (!QFile::exists(path) && !generate(recipe, path)) {
            std::fprintf(stderr, "cannot generate %s\n", recipe.name);
            return false;
        }
        files << path;
    }
    std::printf("generated in %.1f s\n\n", clock.elapsed() / 1000.0);

    // ffmpeg's start-up and end, timed on a file that holds almost nothing.
    const QString tiny = QDir(work).filePath("tiny.wav");
    run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.1", tiny});
    std::vector<double> startup_cpu, startup_wall;
    for (int r = 0; r < std::max(runs, 5); ++r) {
        const auto reading = ffmpeg_reading(tiny, QDir(work).filePath("tiny.log"));
        if (reading) {
            startup_cpu.push_back(reading->cpu_ms);
            startup_wall.push_back(reading->wall_ms);
        }
    }
    const double ffmpeg_startup_cpu = median(startup_cpu);
    const double ffmpeg_startup_wall = median(startup_wall);
    std::printf("ffmpeg start-up (0.1 s file): %.1f ms CPU, %.1f ms wall\n\n", ffmpeg_startup_cpu, ffmpeg_startup_wall);

    std::printf("%-28s %8s %8s %6s %7s %7s %6s %9s %9s %9s %9s\n", "file", "I ours", "I ffm", "dI", "TP ours",
                "TP ffm", "dTP", "ours CPU", "ffm CPU", "ours wall", "ffm wall");
    double max_lu = 0, max_tp = 0;
    double sum_ours_cpu = 0, sum_ffmpeg_cpu = 0, sum_ours_wall = 0, sum_ffmpeg_wall = 0;
    bool all_measured = true;
    for (const QString& path : files) {
        std::vector<double> ours_cpu, ours_wall, ffm_cpu, ffm_wall;
        std::optional<LoudnessFigures> figures;
        QString error;
        std::optional<Reading> reference;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = thread_cpu_ms();
            figures = analyse_loudness(path, nullptr, &error);
            ours_cpu.push_back(thread_cpu_ms() - cpu0);
            ours_wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            reference = ffmpeg_reading(path, QDir(work).filePath("ffmpeg.log"));
            if (reference) {
                ffm_cpu.push_back(std::max(0.0, reference->cpu_ms - ffmpeg_startup_cpu));
                ffm_wall.push_back(std::max(0.0, reference->wall_ms - ffmpeg_startup_wall));
            }
        }
        const QString name = QFileInfo(path).fileName();
        if (!figures || !reference) {
            std::printf("%-28s %s\n", qPrintable(name),
                        figures ? "ffmpeg gave no reading" : qPrintable(QStringLiteral("no figures: ") + error));
            all_measured = false;
            continue;
        }
        const double d_lu = figures->integrated_lufs - reference->lufs;
        const double d_tp = figures->true_peak_dbtp - reference->peak;
        max_lu = std::max(max_lu, std::fabs(d_lu));
        max_tp = std::max(max_tp, std::fabs(d_tp));
        const double oc = median(ours_cpu), fc = median(ffm_cpu), ow = median(ours_wall), fw = median(ffm_wall);
        sum_ours_cpu += oc;
        sum_ffmpeg_cpu += fc;
        sum_ours_wall += ow;
        sum_ffmpeg_wall += fw;
        std::printf("%-28s %8.2f %8.1f %+6.2f %7.2f %7.1f %+6.2f %9.1f %9.1f %9.1f %9.1f\n", qPrintable(name),
                    figures->integrated_lufs, reference->lufs, d_lu, figures->true_peak_dbtp, reference->peak, d_tp, oc,
                    fc, ow, fw);
    }
    std::printf("%-28s %73.1f %9.1f %9.1f %9.1f\n", "total, ms", sum_ours_cpu, sum_ffmpeg_cpu, sum_ours_wall,
                sum_ffmpeg_wall);

    // Both cores: two threads take the files in turn, as two workers would.
    std::vector<double> two_wall;
    for (int r = 0; r < runs; ++r) {
        std::atomic<int> next{0};
        QElapsedTimer t;
        t.start();
        const auto worker = [&] {
            for (int i = next++; i < files.size(); i = next++)
                (void)analyse_loudness(files[i]);
        };
        std::thread a(worker), b(worker);
        a.join();
        b.join();
        two_wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    const double two = median(two_wall);
    std::printf("\nall 20 files on two threads: %.1f ms wall (ffmpeg one file after another: %.1f ms wall)\n", two,
                sum_ffmpeg_wall);
    std::printf("speed, one thread: %.2fx CPU, %.2fx wall\n\n", sum_ffmpeg_cpu / sum_ours_cpu,
                sum_ffmpeg_wall / sum_ours_wall);

    if (!all_measured)
        std::printf("some files were not measured: the figures below leave them out\n");
    std::printf("RESULT accuracy %.3f %.3f\n", max_lu, max_tp);
    std::printf("RESULT speed %.2f\n", sum_ffmpeg_cpu / sum_ours_cpu);
    std::printf("RESULT speed_two_workers %.2f\n", sum_ffmpeg_wall / two);
    return all_measured;
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString work;
    int runs = 5;
    bool keep = false;
    QStringList only;
    int library_files = 20000;
    int long_files = 2000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--work" && i + 1 < args.size())
            work = args[++i];
        else if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep")
            keep = true;
        else if (args[i] == "--only" && i + 1 < args.size())
            only = args[++i].split(',');
        else if (args[i] == "--library" && i + 1 < args.size())
            library_files = std::max(1, args[++i].toInt());
        else if (args[i] == "--long-files" && i + 1 < args.size())
            long_files = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_loudness [--work DIR] [--runs N] [--keep] [--only accuracy,gui,throughput] "
                                 "[--library N] [--long-files N]\n");
            return 2;
        }
    }
    QTemporaryDir temp;
    temp.setAutoRemove(!keep);
    if (work.isEmpty())
        work = temp.path();
    QDir().mkpath(work);
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("files in %s, %d runs each, median\n", qPrintable(work), runs);

    const auto wants = [&only](const char* part) { return only.isEmpty() || only.contains(QLatin1String(part)); };
    bool ok = true;
    if (wants("accuracy"))
        ok = accuracy(work, runs) && ok;
    // The pass's figures: three runs unless fewer were asked for.
    const int pass_runs = std::min(runs, 3);
    if (wants("gui"))
        ok = gui_share(work, library_files, pass_runs) && ok;
    if (wants("throughput"))
        ok = throughput(work, long_files, pass_runs) && ok;
    if (!ok)
        std::printf("FAILED: some work was not done\n");
    return ok ? 0 : 1;
}
