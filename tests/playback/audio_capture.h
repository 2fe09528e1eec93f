#pragma once
// Hearing what the program plays: a PulseAudio null sink of one's own, its
// monitor recorded into memory as mono floats, and the measures read off the
// recording (a tone's level by the Goertzel algorithm, the level of all that
// sounds, runs of silence). Used by the real-audio tests and benchmarks.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace audio_capture {

constexpr int RATE = 16000;

// Amplitude of one frequency in samples [start, start + n).
inline double goertzel(const std::vector<float>& x, size_t start, size_t n, double hz)
{
    const double w = 2 * std::numbers::pi * hz / RATE;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = start; i < start + n && i < x.size(); ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

// Level of `hz` in consecutive windows of `window_ms`.
inline std::vector<double> levels(const std::vector<float>& x, double hz, int window_ms = 50)
{
    const size_t n = static_cast<size_t>(RATE * window_ms / 1000);
    std::vector<double> out;
    for (size_t start = 0; start + n <= x.size(); start += n)
        out.push_back(goertzel(x, start, n, hz));
    return out;
}

// Root mean square of everything heard, in consecutive windows of `window_ms`.
inline std::vector<double> loudness(const std::vector<float>& x, double window_ms = 50)
{
    const auto n = static_cast<size_t>(RATE * window_ms / 1000);
    std::vector<double> out;
    for (size_t start = 0; n > 0 && start + n <= x.size(); start += n) {
        double sum = 0;
        for (size_t i = start; i < start + n; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        out.push_back(std::sqrt(sum / static_cast<double>(n)));
    }
    return out;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Windows [from_s, to_s) of a series measured in windows of `window_ms`.
inline std::vector<double> slice(const std::vector<double>& v, double from_s, double to_s, double window_ms = 50)
{
    const auto a = static_cast<size_t>(std::max(0.0, from_s * 1000 / window_ms));
    const auto b = std::min(v.size(), static_cast<size_t>(std::max(0.0, to_s * 1000 / window_ms)));
    return a < b ? std::vector<double>(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b))
                 : std::vector<double>();
}

// The longest run of windows below `threshold` in [from, to), in windows.
inline size_t longest_run_below(const std::vector<double>& v, double threshold, size_t from = 0,
                                size_t to = static_cast<size_t>(-1))
{
    size_t best = 0, run = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) {
        run = v[i] < threshold ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

inline QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool pulse_reachable()
{
    bool ok = false;
    run(QStringLiteral("pactl"), {QStringLiteral("info")}, &ok);
    return ok;
}

// A null sink of one's own, so nothing else playing on the daemon (another
// test, the desktop) reaches the recording.
class PrivateSink {
public:
    bool load()
    {
        static int counter = 0;
        name_ = QStringLiteral("velora_playback_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        bool ok = false;
        module_ = run(QStringLiteral("pactl"),
                      {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=") + name_},
                      &ok);
        return ok && !module_.isEmpty();
    }
    ~PrivateSink()
    {
        if (!module_.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module_});
    }
    const QString& name() const { return name_; }

private:
    QString name_;
    QString module_;
};

// Records the null sink's monitor into memory, as mono floats at RATE.
class Recorder {
public:
    // False when parec did not start or delivered nothing within 5 s.
    bool start(const QString& sink, const QString& file)
    {
        file_ = file;
        process_.setStandardOutputFile(file);
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RATE),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!process_.waitForStarted(5000))
            return false;
        // Wait until the stream delivers, so time zero of the recording is known.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(file).size() == 0 && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        clock_.start();
        offset_ = QFileInfo(file).size() / 2;
        return offset_ > 0;
    }
    // Seconds since the recording's time zero, by the wall clock.
    double now() const { return clock_.elapsed() / 1000.0; }
    std::vector<float> stop()
    {
        process_.terminate();
        process_.waitForFinished(5000);
        QFile f(file_);
        f.open(QIODevice::ReadOnly);
        const QByteArray raw = f.readAll();
        std::vector<float> out;
        for (qsizetype i = offset_ * 2; i + 1 < raw.size(); i += 2) {
            const auto s = static_cast<qint16>(static_cast<quint8>(raw[i]) | (static_cast<quint8>(raw[i + 1]) << 8));
            out.push_back(static_cast<float>(s / 32768.0));
        }
        return out;
    }

private:
    QProcess process_;
    QElapsedTimer clock_;
    QString file_;
    qint64 offset_ = 0;
};

}  // namespace audio_capture
