#pragma once
// Audio for the loudness tests, made on the spot: PCM written sample by
// sample where the level must be exact, ffmpeg for every other format and
// for the reference reading of its ebur128 filter.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/wav_file.h"

namespace loudness_fixtures {

inline double amplitude(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// A 16-bit PCM WAV; `sample(channel, frame)` gives -1..1.
inline void write_wav(const QString& path, int rate, int channels, qint64 frames,
                      const std::function<double(int, qint64)>& sample)
{
    ASSERT_TRUE(write_pcm_wav(path, rate, channels, frames, sample)) << path.toStdString();
}

// Runs a program found on PATH and returns its exit status (-1 when it could
// not run). Its standard error goes to `stderr_path` when given.
// posix_spawn, not QProcess: ThreadSanitizer loses sight of the test
// thread's locks after a QProcess (see audio_fixtures.h).
inline int run(const QStringList& args, const QString& stderr_path = {})
{
    std::vector<QByteArray> bytes;
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray err = QFile::encodeName(stderr_path);
    if (!stderr_path.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ffmpeg -i `input` [args] `output`, quietly; fails the test when ffmpeg does.
inline QString ffmpeg(const QStringList& input_args, const QStringList& output_args, const QString& output)
{
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QStringList args = QStringList{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"} + input_args
                             + output_args + QStringList{output};
    EXPECT_EQ(run(args), 0) << args.join(' ').toStdString();
    return output;
}

struct FfmpegReading {
    double lufs = 0.0;
    double true_peak_dbtp = 0.0;
};

// ffmpeg's own reading: the "I:" and true "Peak:" of its ebur128 summary
// (printed to 0.1).
inline std::optional<FfmpegReading> ffmpeg_ebur128(const QString& path)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("ebur128.txt");
    if (run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"}, log) != 0)
        return std::nullopt;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype summary = text.lastIndexOf(QStringLiteral("Summary:"));
    if (summary < 0)
        return std::nullopt;
    static const QRegularExpression i_re(QStringLiteral("I:\\s+(-?[0-9.]+|-inf) LUFS"));
    static const QRegularExpression peak_re(QStringLiteral("Peak:\\s+(-?[0-9.]+|-inf) dBFS"));
    const QRegularExpressionMatch i = i_re.match(text, summary);
    const QRegularExpressionMatch peak = peak_re.match(text, summary);
    if (!i.hasMatch() || !peak.hasMatch())
        return std::nullopt;
    return FfmpegReading{i.captured(1).toDouble(), peak.captured(1).toDouble()};
}

// Twenty minutes of silence as FLAC (about 200 kB), made once per test
// program: a track that takes seconds to measure, for stopping half way.
inline QString long_silence()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.flac"));
    if (!QFile::exists(path))
        ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo"}, {"-t", "1200", "-c:a", "flac"}, path);
    return path;
}

}  // namespace loudness_fixtures
