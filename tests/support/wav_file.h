#pragma once
// 16-bit PCM WAV files written from a function, for the tests and the
// benchmarks that need sound of a known level and shape. No test framework
// here: the benchmarks include it too.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// `sample(channel, frame)` gives -1..1; beyond is clipped. The folder is made
// as needed. False when the file cannot be written.
inline bool write_pcm_wav(const QString& path, int rate, int channels, qint64 frames,
                          const std::function<double(int, qint64)>& sample)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 data_bytes = static_cast<quint32>(frames * channels * 2);
    QByteArray header;
    const auto u32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i)
            header.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&header](quint16 v) {
        header.append(static_cast<char>(v & 0xff));
        header.append(static_cast<char>(v >> 8));
    };
    header.append("RIFF");
    u32(36 + data_bytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * channels * 2));
    u16(static_cast<quint16>(channels * 2));
    u16(16);
    header.append("data");
    u32(data_bytes);
    if (f.write(header) != header.size())
        return false;
    std::vector<char> block;
    for (qint64 start = 0; start < frames; start += 65536) {
        const qint64 end = std::min(frames, start + 65536);
        block.clear();
        for (qint64 i = start; i < end; ++i)
            for (int c = 0; c < channels; ++c) {
                const auto s = static_cast<qint16>(
                    std::lround(std::clamp(sample(c, i), -1.0, 32767.0 / 32768.0) * 32768.0));
                block.push_back(static_cast<char>(s & 0xff));
                block.push_back(static_cast<char>((s >> 8) & 0xff));
            }
        if (f.write(block.data(), static_cast<qint64>(block.size())) != static_cast<qint64>(block.size()))
            return false;
    }
    return true;
}
