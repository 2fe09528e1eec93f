#pragma once
// One continuous sine sweep cut at a sample into the two tracks of an album,
// encoded per format with ffmpeg, and the measure of what is heard where
// they meet: where the sweep is found before and after the cut (the
// junction is the difference: silence added, or sound lost) and how far the
// sound strays from the sweep around the cut (a click).
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "library/loudness_fixtures.h"

namespace sweep_album {

constexpr int FILE_RATE = 44100;
constexpr double AMPLITUDE = 0.4;
constexpr double F0 = 150.0;     // Hz at the start
constexpr double SLOPE = 300.0;  // Hz per second
// The cut lies off any block size a codec might use. Not at 2 s + 541:
// ffmpeg's libmp3lame writes a LAME padding 10 samples short for that length,
// and the file then ends on 0.2 ms of its padding that no decoder can tell.
constexpr qint64 CUT_FRAME = 2 * FILE_RATE + 1541;
// The second track outlasts Auto Mix's shortest fade (3 s) by two seconds:
// no end mix begins while the junction is listened to.
constexpr qint64 TOTAL_FRAMES = 7 * FILE_RATE;

inline double phase(double t) { return 2 * std::numbers::pi * (F0 * t + SLOPE * t * t / 2); }
inline double sweep(double t) { return t < 0 ? 0.0 : AMPLITUDE * std::sin(phase(t)); }
inline double cut_seconds() { return static_cast<double>(CUT_FRAME) / FILE_RATE; }

struct Format {
    const char* name;
    const char* extension;
    QStringList codec;  // ffmpeg's output arguments
    // Where the file says its sound ends, to the sample. ffmpeg writes an
    // M4A's edit list to the millisecond: its end is found to ±0.5 ms.
    bool exact_end = true;
};

inline void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

inline const std::vector<Format>& formats()
{
    static const std::vector<Format> all = {
        {"wav", "wav", {"-c:a", "pcm_s16le"}},
        {"flac", "flac", {"-c:a", "flac"}},  // the encoder's default level
        {"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},  // with its LAME header
        {"m4a", "m4a", {"-c:a", "aac", "-b:a", "192k"}, false},
        {"vorbis", "ogg", {"-c:a", "libvorbis", "-q:a", "6"}},
        {"opus", "opus", {"-c:a", "libopus", "-b:a", "160k"}},
    };
    return all;
}

// The two tracks in `folder`, "01 a" and "02 b", in `format`.
inline QStringList write_album(const QString& folder, const Format& format)
{
    QStringList out;
    const qint64 parts[2][2] = {{0, CUT_FRAME}, {CUT_FRAME, TOTAL_FRAMES}};
    for (int i = 0; i < 2; ++i) {
        const QString wav = folder + QStringLiteral("/source_%1.wav").arg(i + 1);
        const qint64 first = parts[i][0];
        loudness_fixtures::write_wav(wav, FILE_RATE, 1, parts[i][1] - first, [&](int, qint64 n) {
            return sweep(static_cast<double>(first + n) / FILE_RATE);
        });
        const QString name = folder + QStringLiteral("/%1 %2.%3").arg(i + 1, 2, 10, QLatin1Char('0'))
                                          .arg(i == 0 ? "a" : "b")
                                          .arg(QLatin1String(format.extension));
        out << loudness_fixtures::ffmpeg({"-i", wav}, format.codec, name);
    }
    return out;
}

// Where sound sampled at `rate` matches the sweep over the sweep's seconds
// [from, to): the lag in samples (fractional) of x against the sweep, searched
// within `range` samples of `guess`.
inline double best_lag(const std::vector<float>& x, int rate, double from, double to, double guess, int range)
{
    const auto first = static_cast<qint64>(from * rate);
    const auto last = static_cast<qint64>(to * rate);
    std::vector<double> ideal;
    for (qint64 i = first; i < last; ++i)
        ideal.push_back(sweep(static_cast<double>(i) / rate));
    auto correlation = [&](qint64 lag) {
        double sum = 0;
        for (qint64 i = first; i < last; ++i) {
            const qint64 at = i + lag;
            if (at >= 0 && at < static_cast<qint64>(x.size()))
                sum += ideal[static_cast<size_t>(i - first)] * x[static_cast<size_t>(at)];
        }
        return sum;
    };
    const auto centre = static_cast<qint64>(std::lround(guess));
    qint64 best = centre;
    double best_value = -1e300;
    for (qint64 lag = centre - range; lag <= centre + range; ++lag) {
        const double c = correlation(lag);
        if (c > best_value) {
            best_value = c;
            best = lag;
        }
    }
    // The peak between samples, from the parabola through its neighbours.
    const double l = correlation(best - 1), r = correlation(best + 1);
    const double bend = l - 2 * best_value + r;
    return static_cast<double>(best) + (bend < 0 ? 0.5 * (l - r) / bend : 0.0);
}

struct Junction {
    double gap_ms = 0;        // sound added (> 0) or lost (< 0) at the cut
    double stray = 0;         // the largest departure from the sweep near the cut, as a share of its level
    double stray_elsewhere = 0;  // the same, well inside the first track
    double level = 0;         // the sweep's amplitude as heard
};

// The junction in `x` (sampled at `rate`) whose sweep starts near sample
// `start_guess`, found to within `range` samples.
inline Junction measure(const std::vector<float>& x, int rate, double start_guess, int range)
{
    const double cut = cut_seconds();
    const double before = best_lag(x, rate, 0.9, cut - 0.05, start_guess, range);
    const double after = best_lag(x, rate, cut + 0.05, cut + 0.9, before, range);
    Junction j;
    j.gap_ms = (after - before) * 1000.0 / rate;
    // Least-squares level over the first track's window, then the largest
    // departure in 40 ms around the cut, each side against its own lag.
    double xy = 0, yy = 0;
    for (auto i = static_cast<qint64>(0.9 * rate); i < static_cast<qint64>((cut - 0.05) * rate); ++i) {
        const auto at = static_cast<size_t>(i + std::lround(before));
        if (at >= x.size())
            break;
        const double y = sweep((static_cast<double>(at) - before) / rate);
        xy += x[at] * y;
        yy += y * y;
    }
    const double g = yy > 0 ? xy / yy : 0;
    j.level = g * AMPLITUDE;
    // Over positions in x: the first track's sweep up to where its cut is
    // heard, the second's after; silence in between strays by the whole level.
    const double cut_at = cut * rate + before;
    auto stray_over = [&](double from_s, double to_s) {
        double worst = 0;
        for (auto p = static_cast<qint64>(from_s * rate + before); p < static_cast<qint64>(to_s * rate + before); ++p) {
            if (p < 0 || p >= static_cast<qint64>(x.size()))
                continue;
            const double lag = static_cast<double>(p) < cut_at ? before : after;
            const double y = g * sweep((static_cast<double>(p) - lag) / rate);
            worst = std::max(worst, std::fabs(x[static_cast<size_t>(p)] - y));
        }
        return j.level > 0 ? worst / j.level : 1.0;
    };
    j.stray = stray_over(cut - 0.02, cut + 0.02);
    j.stray_elsewhere = stray_over(1.0, 1.04);
    return j;
}

}  // namespace sweep_album
