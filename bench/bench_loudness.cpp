// Loudness analysis against ffmpeg's ebur128 filter, on 20 files generated in
// the same run: MP3, FLAC, Ogg Vorbis, M4A (AAC) and WAV, mono and stereo,
// 8 to 96 kHz, 20 to 60 s of tones, noise, drums, sweeps and silences at
// varied levels.
//
//   bench_loudness [--work DIR] [--runs N] [--keep]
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
#include <QCoreApplication>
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

#include "bench_machine.h"
#include "library/loudness.h"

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString work;
    int runs = 5;
    bool keep = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--work" && i + 1 < args.size())
            work = args[++i];
        else if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: bench_loudness [--work DIR] [--runs N] [--keep]\n");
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

    QElapsedTimer clock;
    clock.start();
    QStringList files;
    for (const Recipe& recipe : recipes()) {
        const QString path = QDir(work).filePath(QString::fromLatin1(recipe.name));
        if (!QFile::exists(path) && !generate(recipe, path)) {
            std::fprintf(stderr, "cannot generate %s\n", recipe.name);
            return 1;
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
    return all_measured ? 0 : 1;
}
