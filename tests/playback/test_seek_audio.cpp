// Where a seek lands, heard: a sweep whose frequency tells the time in the
// file (300 Hz + 40 Hz per second) is encoded in each format the player meets,
// played on the system libVLC into a null sink of the test's own, and sought
// to by time. The first sound after the seek gives the place heard; the time
// label's position is compared with it too.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio_capture.h"
#include "real_output.h"
#include "support/helpers.h"
#include "support/wav_file.h"
#include "ui/main_window.h"

namespace {
using namespace audio_capture;

constexpr double SWEEP_FROM_HZ = 300.0;
constexpr double SWEEP_HZ_PER_S = 40.0;
constexpr double SWEEP_S = 24.0;

double sweep_hz(double t) { return SWEEP_FROM_HZ + SWEEP_HZ_PER_S * t; }

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, not reflected, from 0.
quint32 ogg_crc(const QByteArray& page)
{
    quint32 crc = 0;
    for (const char byte : page) {
        crc ^= static_cast<quint32>(static_cast<quint8>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Rewrites the nominal bitrate of a Vorbis file's identification header
// (first page) and that page's checksum, so the file claims `factor` times
// its real rate and still reads.
bool claim_bitrate(const QString& path, double factor)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = f.readAll();
    const qsizetype id = data.indexOf(QByteArray("\x01vorbis", 7));
    if (id < 0 || !data.startsWith("OggS") || id + 24 > data.size())
        return false;
    const int segments = static_cast<quint8>(data[26]);
    qsizetype page_size = 27 + segments;
    for (int i = 0; i < segments; ++i)
        page_size += static_cast<quint8>(data[27 + i]);
    const double real_bps = static_cast<double>(data.size()) * 8 / SWEEP_S;
    const auto claimed = static_cast<quint32>(real_bps * factor);
    for (int i = 0; i < 4; ++i)
        data[id + 20 + i] = static_cast<char>((claimed >> (8 * i)) & 0xff);
    for (int i = 22; i < 26; ++i)
        data[i] = 0;
    const quint32 crc = ogg_crc(data.left(page_size));
    for (int i = 0; i < 4; ++i)
        data[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    f.seek(0);
    return f.write(data) == data.size();
}

// The place in the sweep heard in `x` over [start_s, start_s + 0.2 s), in
// seconds of the file, at the window's middle: the Goertzel peak over the
// whole sweep, refined in tenths of a hertz.
double heard_place(const std::vector<float>& x, double start_s)
{
    const auto start = static_cast<size_t>(std::max(0.0, start_s) * RATE);
    const size_t n = RATE / 5;
    auto peak = [&](double from, double to, double step) {
        double best = -1, best_hz = from;
        for (double hz = from; hz <= to; hz += step) {
            const double a = goertzel(x, start, n, hz);
            if (a > best) {
                best = a;
                best_hz = hz;
            }
        }
        return best_hz;
    };
    const double coarse = peak(sweep_hz(0) - 20, sweep_hz(SWEEP_S) + 20, 2.0);
    return (peak(coarse - 3, coarse + 3, 0.1) - SWEEP_FROM_HZ) / SWEEP_HZ_PER_S;
}

class SeekAudioTest : public RealWindowAudioTest {
protected:
    void SetUp() override
    {
        RealWindowAudioTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        window->volume->setValue(100);
        sweep = app.file(QStringLiteral("sweep.wav"));
        // The first 8 s carry noise as well, so a VBR encoder spends more
        // bits there than after: a position estimated from the average
        // bitrate is wrong.
        quint32 seed = 1;
        ASSERT_TRUE(write_pcm_wav(sweep, 44100, 1, static_cast<qint64>(SWEEP_S * 44100), [&](int, qint64 i) {
            const double t = static_cast<double>(i) / 44100;
            seed = seed * 1664525u + 1013904223u;
            const double noise = t < 8.0 ? 0.15 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) : 0.0;
            return 0.3 * std::sin(2 * std::numbers::pi * (SWEEP_FROM_HZ * t + SWEEP_HZ_PER_S * t * t / 2)) + noise;
        }));
    }

    // The sweep in another format, by ffmpeg; empty when it cannot.
    QString encode(const QString& name, const QStringList& codec)
    {
        const QString out = app.file(name);
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                      QStringLiteral("-i"), sweep}
                                              << codec << out);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QString();
        return out;
    }

    qint64 add(const QString& path)
    {
        Database& db = window->library().database();
        const auto known = db.query(QStringLiteral("SELECT id FROM music_tracks WHERE path = ?"), {path});
        if (!known.isEmpty())
            return known[0].integer("id");
        db.query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, 'sweep')"), {path});
        db.commit();
        return db.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
    }

    struct Landing {
        double error_s = 1e9;      // heard minus asked
        double label_error_s = 1e9;  // position reported minus heard, a while later
    };

    // Plays `path`, seeks to `to_s` after a second and a half, and hears
    // where it went.
    Landing seek_and_hear(const QString& path, double to_s, bool held)
    {
        Landing out;
        Recorder recorder;
        if (!recorder.start(sink.name(), app.file(QStringLiteral("seek.raw")))) {
            ADD_FAILURE() << "no recording";
            return out;
        }
        window->playback().play_track_by_id(add(path));
        if (!QTest::qWaitFor([&] { return window->playback().current_time_ms() >= 1500; }, 10000)) {
            ADD_FAILURE() << "the track did not play";
            return out;
        }
        const double seek_at = recorder.now();
        window->playback().seek_current(static_cast<int>(to_s * 1000));
        QTest::qWait(2000);
        const double reported_at = recorder.now();
        const double reported_s = static_cast<double>(window->playback().current_time_ms()) / 1000.0;
        QTest::qWait(300);
        const std::vector<float> x = recorder.stop();
        window->playback().stop_playback();

        // The old place fades out where the seek is heard; the first sound
        // after it is the new place. In 10 ms windows.
        const double before_s = seek_at - 0.5;
        const double old_place = heard_place(x, before_s) - 0.1;  // at before_s
        const std::vector<double> all = loudness(x, 10);
        const auto window_of = [](double s) { return static_cast<size_t>(std::max(0.0, s) * 100); };
        const double old_level = goertzel(x, window_of(before_s) * RATE / 100, RATE / 5, sweep_hz(old_place + 0.1));
        size_t i = window_of(seek_at - 0.2);
        for (; i < all.size(); ++i) {
            const double at = static_cast<double>(i) / 100;
            if (goertzel(x, i * RATE / 100, RATE / 100, sweep_hz(old_place + at - before_s)) < 0.3 * old_level)
                break;
        }
        while (i < all.size() && all[i] < 0.5 * median(slice(all, seek_at + 1.0, seek_at + 1.9, 10)))
            ++i;
        if (i >= all.size() || static_cast<double>(i) / 100 > seek_at + 1.0) {
            if (held)
                ADD_FAILURE() << "no new sound within 1 s of the seek";
            return out;
        }
        const double jump_s = static_cast<double>(i) / 100;
        // The place heard at several moments after it, each moved back to the jump.
        std::vector<double> landed;
        for (double after = 0.15; after < 1.5; after += 0.2)
            landed.push_back(heard_place(x, jump_s + after) - after - 0.1);
        const double landed_s = median(landed);
        out.error_s = landed_s - to_s;
        out.label_error_s = reported_s - (landed_s + (reported_at - jump_s));
        return out;
    }

    QString sweep;
};

// The seek goes by time, and every file FFmpeg reads plays as the
// program's own stream, where it is an exact FFmpeg seek trimmed to the
// sample: it is heard within a tenth of a second of the place asked in each
// format, and the time label follows. libVLC's own demuxers estimated from
// the bitrate where a file has no seek table or claims a wrong bitrate, and
// landed seconds off.
TEST_F(SeekAudioTest, ASeekIsHeardWhereAskedInEachFormat)
{
    struct Format {
        const char* name;
        QString file;
        QStringList codec;
    };
    const std::vector<Format> formats = {
        {"WAV", QStringLiteral("sweep_copy.wav"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
        {"M4A", QStringLiteral("sweep.m4a"), {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k")}},
        {"Opus", QStringLiteral("sweep.opus"), {QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-b:a"), QStringLiteral("96k")}},
        {"Ogg Vorbis, wrong bitrate", QStringLiteral("sweep.ogg"),
         {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("5")}},
        {"FLAC", QStringLiteral("sweep.flac"), {QStringLiteral("-c:a"), QStringLiteral("flac")}},
        // VBR with no Xing/Info header: no seek table, no frame count.
        {"VBR MP3", QStringLiteral("sweep.mp3"),
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"), QStringLiteral("2"),
          QStringLiteral("-write_xing"), QStringLiteral("0")}},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        const QString path = encode(f.file, f.codec);
        ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not write " << f.name;
        if (QString::fromLatin1(f.name).startsWith(QLatin1String("Ogg"))) {
            ASSERT_TRUE(claim_bitrate(path, 499.0 / 317.0));
        }
        for (const double to_s : {10.0, 18.0}) {
            // Under load libVLC's output now and then drops what comes late
            // after a seek (some 100 ms), or stalls, whatever the format, WAV
            // included: up to five tries.
            Landing l;
            for (int attempt = 0; attempt < 5; ++attempt) {
                l = seek_and_hear(path, to_s, attempt == 4);
                if (std::abs(l.error_s) <= 0.1 && std::abs(l.label_error_s) <= 0.4)
                    break;
            }
            std::printf("RESULT seek %s to %.0f s: heard %+.0f ms, time label %+.0f ms\n", f.name, to_s,
                        l.error_s * 1000, l.label_error_s * 1000);
            EXPECT_NEAR(l.error_s, 0.0, 0.1) << "seek to " << to_s << " s";
            // libVLC moves its position in steps of about 300 ms.
            EXPECT_NEAR(l.label_error_s, 0.0, 0.4) << "seek to " << to_s << " s";
        }
    }
}

}  // namespace
