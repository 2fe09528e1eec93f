/*
 * Generates audio of known level, runs it through analyse_loudness and compares the figures with
 * values worked out by hand, with ffmpeg's reading or with another reading by the same analyser.
 * Each loudness test writes its sources into a temporary directory, encodes or cuts them where
 * needed, then reads the result back by path. The analyser answers with an optional: figures when
 * the file could be measured, otherwise nothing plus a reason in the error string. The last test
 * covers read_file_stamp, which reports a file's size and modification time.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "library/loudness/loudness.h"
#include "loudness_fixtures.h"

namespace {
using loudness_fixtures::amplitude;
using loudness_fixtures::ffmpeg;
using loudness_fixtures::write_wav;

// Lets a QString be streamed into a gtest message or compared with a plain literal; the result is
// UTF-8, which matters for accented text.
std::string s(const QString& q) { return q.toStdString(); }

// Tones and noise whose level swells and falls: something like music, the
// same for every format it is encoded to.
double music(int channel, qint64 i, int rate)
{
    const double t = static_cast<double>(i) / rate;
    // The generator keeps its state between calls, so the noise depends on call order and a second
    // file written on the same thread gets different noise. Formats are comparable only when they
    // are encoded from one written source.
    static thread_local std::minstd_rand noise(7);
    // Scales the generator's output to about -0.04 to 0.04. The noise is added outside the swell,
    // so it stays when the tones are at their quietest.
    const double n = (static_cast<double>(noise()) / std::minstd_rand::max() - 0.5) * 0.08;
    // Runs from 0.1 to 1.0 over a 2.5 s cycle. At its height the sum is at most 0.25 + 0.12 + 0.04
    // = 0.41, well short of clipping.
    const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 0.4 * t);
    return swell * (0.25 * std::sin(2 * M_PI * (220.0 + 110 * channel) * t) + 0.12 * std::sin(2 * M_PI * 1870 * t)) + n;
}

class Loudness : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so names such as tone.wav can be reused without
    // one test seeing another's file.
    QTemporaryDir dir;
    QString file(const QString& name) const { return dir.filePath(name); }

    // Passes a null stop flag, so these runs can't be cancelled; the stop test calls
    // analyse_loudness itself.
    std::optional<LoudnessFigures> analyse(const QString& path, QString* error = nullptr,
                                           const LoudnessLimits& limits = {})
    {
        return analyse_loudness(path, nullptr, error, limits);
    }
};

// A 997 Hz sine at -23 dBFS in both channels reads -23 LUFS and -23 dBTP by
// definition; ffmpeg's filter reads the same file the same way.
TEST_F(Loudness, ToneOfKnownLevelReadsAsDefinedAndAsFfmpegReadsIt)
{
    const QString path = file("tone.wav");
    const double a = amplitude(-23.0);
    // A sine's mean square lies 3 dB under its peak, and summing two equal channels adds those 3
    // dB back, so peak and loudness share the number -23. With one channel the loudness would read
    // about -26.
    write_wav(path, 48000, 2, 10 * 48000, [a](int, qint64 i) { return a * std::sin(2 * M_PI * 997.0 * i / 48000); });
    QString error;
    const auto figures = analyse(path, &error);
    // Assert rather than expect, because the lines below dereference the optional.
    ASSERT_TRUE(figures) << s(error);
    EXPECT_NEAR(figures->integrated_lufs, -23.0, 0.05);
    EXPECT_NEAR(figures->true_peak_dbtp, -23.0, 0.05);
    EXPECT_EQ(figures->sound_start_ms, 0);
    EXPECT_EQ(figures->sound_end_ms, 10000);
    EXPECT_EQ(figures->duration_ms, 10000);

    const auto reference = loudness_fixtures::ffmpeg_ebur128(path);
    ASSERT_TRUE(reference);
    EXPECT_NEAR(figures->integrated_lufs, reference->lufs, 0.1);
    EXPECT_NEAR(figures->true_peak_dbtp, reference->true_peak_dbtp, 0.1);
}

// A sine at a quarter of the rate, sampled 45° off its crests: every sample
// sits 3 dB under the wave's peak, which only oversampling finds. It fades in
// over 100 ms, since a wave that starts at full height rings higher still.
TEST_F(Loudness, TruePeakLiesBetweenSamples)
{
    for (const int rate : {8000, 44100, 96000}) {
        SCOPED_TRACE(rate);
        const QString path = file(QStringLiteral("quarter %1.wav").arg(rate));
        const double a = amplitude(-6.0);
        // The samples run 0.707, 0.707, -0.707, -0.707 times the amplitude, so the largest stored
        // value is about -9 dBFS for a wave that peaks at -6.
        write_wav(path, rate, 2, 3 * rate, [a, rate](int, qint64 i) {
            return a * std::min(1.0, 10.0 * i / rate) * std::sin(M_PI / 2 * i + M_PI / 4);
        });
        QString error;
        const auto figures = analyse(path, &error);
        ASSERT_TRUE(figures) << s(error);
        // The tolerance is far smaller than the 3 dB gap, so a meter that only looked at stored
        // samples would fail here.
        EXPECT_NEAR(figures->true_peak_dbtp, -6.0, 0.1);
    }
}

// Every decoder's sample format reaches the meter: planar and interleaved,
// 16 and 32-bit integers, float, double, and 8-bit through the converter.
// Lossy codecs move the level a little and pad the length.
TEST_F(Loudness, EveryFormatReadsLikeItsSource)
{
    const QString source = file("music.wav");
    write_wav(source, 44100, 2, 6 * 44100, [](int c, qint64 i) { return music(c, i, 44100); });
    // The reference comes from the same analyser, so this test shows agreement between formats,
    // not absolute accuracy; the tone test covers that.
    const auto expected = analyse(source);
    ASSERT_TRUE(expected);

    // The file extension picks the container, and with empty args the codec too. Lossless formats
    // must agree within 0.01, while 8-bit gets 0.05 for its coarse rounding.
    const struct {
        const char* name;
        QStringList args;
        double lufs_tolerance;
    } cases[] = {
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 0.3},
        {"a.ogg", {"-c:a", "libvorbis"}, 0.3},
        {"a.opus", {"-c:a", "libopus", "-b:a", "128k"}, 0.3},
        {"a.m4a", {"-c:a", "aac", "-b:a", "192k"}, 0.3},
        {"a.wma", {"-c:a", "wmav2", "-b:a", "192k"}, 0.3},
        {"a.flac", {"-c:a", "flac"}, 0.01},
        {"a24.flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 0.01},
        {"a.aiff", {}, 0.01},
        {"f32.wav", {"-c:a", "pcm_f32le"}, 0.01},
        {"f64.wav", {"-c:a", "pcm_f64le"}, 0.01},
        {"u8.wav", {"-c:a", "pcm_u8"}, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = ffmpeg({"-i", source}, c.args, file(c.name));
        QString error;
        const auto figures = analyse(path, &error);
        ASSERT_TRUE(figures) << s(error);
        EXPECT_NEAR(figures->integrated_lufs, expected->integrated_lufs, c.lufs_tolerance);
        // Peaks get a wider margin than loudness, since lossy coding reshapes the waveform and can
        // move a single crest much more than the average level.
        EXPECT_NEAR(figures->true_peak_dbtp, expected->true_peak_dbtp, 1.0);
        EXPECT_NEAR(static_cast<double>(figures->duration_ms), 6000.0, 60.0);
    }
}

// Two MP3 streams one after the other, the second at half the rate: the
// decoder changes rate mid-file and the meter keeps its first one.
TEST_F(Loudness, RateChangeMidFileIsConverted)
{
    // Leaving out the Xing frame and the ID3 tag makes each file a bare run of MP3 frames, so the
    // joined file has no header giving only the first part's length and no tag in the middle.
    const QString first = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3"},
                                 {"-ac", "2", "-write_xing", "0", "-id3v2_version", "0"}, file("first.mp3"));
    const QString second = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=2"},
                                  {"-ac", "2", "-write_xing", "0", "-id3v2_version", "0"}, file("second.mp3"));
    QFile out(file("both.mp3"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString& part : {first, second}) {
        QFile in(part);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        out.write(in.readAll());
    }
    // Closing flushes the buffered bytes before the analyser opens the file by its path.
    out.close();
    QString error;
    const auto figures = analyse(out.fileName(), &error);
    ASSERT_TRUE(figures) << s(error);
    // The second part holds 2 × 22050 = 44100 frames. Counted at the first part's 44100 Hz without
    // conversion they would last 1 s, giving about 4000 ms instead of 5000.
    EXPECT_NEAR(static_cast<double>(figures->duration_ms), 5000.0, 120.0);
    const auto alone = analyse(first);
    ASSERT_TRUE(alone);
    EXPECT_NEAR(figures->integrated_lufs, alone->integrated_lufs, 0.3);
}

// Silence, sound, then sound too faint to count: the bounds fall on 10 ms
// blocks, and -60 dBFS divides what counts from what does not.
TEST_F(Loudness, SoundBoundsSkipSilenceAndWhatStaysUnderMinus60)
{
    // A lead of 1.005 s puts the first sound inside the block from 1000 to 1010 ms, so the start
    // rounds down to 1000; the tone ends at 3.005 s, so the end rounds up to 3010. At 22050 Hz a
    // 10 ms block is 220.5 frames, which checks that the bounds don't drift when blocks aren't a
    // whole number of frames.
    const struct {
        const char* name;
        int rate;
        double lead_s;    // silence
        // This is the sine's peak level. At -58 its RMS is near -61, so the expected end of 4500
        // holds only if blocks are judged by peak.
        double tail_dbfs; // 1 s after 2 s of tone at -20 dBFS
        qint64 start_ms;
        qint64 end_ms;
    } cases[] = {
        {"tail above", 48000, 1.5, -58.0, 1500, 4500},
        {"tail below", 48000, 1.5, -62.0, 1500, 3500},
        {"start inside a block", 48000, 1.005, -80.0, 1000, 3010},
        {"uneven block length", 22050, 0.2, -58.0, 200, 3200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("bounds %1.wav").arg(c.name));
        // Rounds because a product such as 1.005 × 48000 may fall just under the whole number, and
        // truncating would lose a frame.
        const qint64 lead = std::llround(c.lead_s * c.rate);
        const qint64 tone_end = lead + 2 * c.rate;
        const qint64 tail_end = tone_end + c.rate;
        const double loud = amplitude(-20.0);
        const double faint = amplitude(c.tail_dbfs);
        const int rate = c.rate;
        // Half a second of silence follows the tail, so the end of sound and the end of the file
        // are different values.
        write_wav(path, c.rate, 1, tail_end + c.rate / 2, [&](int, qint64 i) {
            const double wave = std::sin(2 * M_PI * 500.0 * static_cast<double>(i) / rate);
            return i < lead ? 0.0 : i < tone_end ? loud * wave : i < tail_end ? faint * wave : 0.0;
        });
        QString error;
        const auto figures = analyse(path, &error);
        ASSERT_TRUE(figures) << s(error);
        EXPECT_EQ(figures->sound_start_ms, c.start_ms);
        EXPECT_EQ(figures->sound_end_ms, c.end_ms);
        // Multiplies before dividing to keep the milliseconds: at 22050 Hz, 81585 frames give
        // 3700.
        EXPECT_EQ(figures->duration_ms, (tail_end + c.rate / 2) * 1000 / c.rate);
    }
}

// Whatever the cause, the contract is the same: an empty optional and a non-empty reason. Files
// cut half way must be refused too, not measured on the part that decodes.
TEST_F(Loudness, FilesWithoutAUsableMeasureGiveNoFiguresAndAReason)
{
    const QString tone = file("tone.wav");
    write_wav(tone, 44100, 2, 4 * 44100, [](int c, qint64 i) { return music(c, i, 44100); });
    const QString flac = ffmpeg({"-i", tone}, {"-c:a", "flac"}, file("tone.flac"));
    const QString mp3 = ffmpeg({"-i", tone}, {"-c:a", "libmp3lame"}, file("tone.mp3"));
    const QString m4a = ffmpeg({"-i", tone}, {"-c:a", "aac"}, file("tone.m4a"));
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const auto head = [](const QString& path, double fraction) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.read(static_cast<qint64>(static_cast<double>(f.size()) * fraction));
    };
    QByteArray noise(64 * 1024, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be reproduced.
    std::minstd_rand random(3);
    for (char& b : noise)
        b = static_cast<char>(random());
    // A WAV header claiming 65535 channels at 1 Hz.
    QByteArray absurd = head(tone, 1.0).left(44);
    // In a WAV header, bytes 22 and 23 hold the channel count and 24 to 27 the sample rate, both
    // little-endian.
    absurd[22] = absurd[23] = static_cast<char>(0xFF);
    absurd[24] = 1;
    absurd[25] = absurd[26] = absurd[27] = 0;
    absurd += noise;

    write_wav(file("silent.wav"), 44100, 2, 3 * 44100, [](int, qint64) { return 0.0; });
    write_wav(file("faint.wav"), 44100, 1, 3 * 44100,
              [](int, qint64 i) { return amplitude(-66.0) * std::sin(0.1 * static_cast<double>(i)); });
    // 44100 / 5 frames last 200 ms, half of the 400 ms gating block, so no loudness can be formed
    // although the level is high.
    write_wav(file("blip.wav"), 44100, 1, 44100 / 5, [](int, qint64 i) { return 0.5 * std::sin(0.1 * static_cast<double>(i)); });

    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", file("missing.mp3")},
        {"empty", write("empty.mp3", {})},
        {"random bytes", write("noise.mp3", noise)},
        {"text", write("notes.mp3", QByteArray("not audio at all\n").repeated(200))},
        {"picture", write("cover.m4a", QByteArray("\xFF\xD8\xFF\xE0", 4) + noise)},
        {"absurd header", write("absurd.wav", absurd)},
        {"digital silence", file("silent.wav")},
        {"under -60 dBFS", file("faint.wav")},
        {"shorter than a gating block", file("blip.wav")},
        {"truncated flac", write("cut.flac", head(flac, 0.5))},
        {"truncated mp3", write("cut.mp3", head(mp3, 0.5))},
        {"truncated m4a", write("cut.m4a", head(m4a, 0.5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a message left by one case can't satisfy the check for
        // the next.
        QString error;
        EXPECT_FALSE(analyse(c.path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(Loudness, LengthBeyondTheLimitGivesNoFigures)
{
    const QString path = file("tone.wav");
    write_wav(path, 8000, 1, 3 * 8000, [](int, qint64 i) { return 0.5 * std::sin(0.3 * static_cast<double>(i)); });
    QString error;
    // The limit is in milliseconds and inclusive: the 3 s file is refused at 2000 and accepted at
    // exactly 3000.
    EXPECT_FALSE(analyse(path, &error, LoudnessLimits{2000}));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(analyse(path, &error, LoudnessLimits{3000}));
}

// A stop already asked ends the work before anything is read; one asked
// from another thread ends it long before the end of a twenty-minute file.
TEST_F(Loudness, StopFlagEndsTheWork)
{
    const QString path = loudness_fixtures::long_silence();
    std::atomic<bool> stop{true};
    QString error;
    EXPECT_FALSE(analyse_loudness(path, &stop, &error));
    EXPECT_EQ(s(error), "arrêté");

    // Must be cleared before the thread starts, otherwise the second run would end at once like
    // the first.
    stop = false;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
    });
    EXPECT_FALSE(analyse_loudness(path, &stop, &error));
    stopper.join();
    // Silence read to its end gives no figures either, so only the error text shows that the flag
    // ended the run.
    EXPECT_EQ(s(error), "arrêté");
}

TEST(FileStamp, ChangesWithSizeAndModificationTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    EXPECT_FALSE(read_file_stamp(path));
    // A directory exists but gets no stamp, just like a missing path.
    EXPECT_FALSE(read_file_stamp(dir.path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    const auto first = read_file_stamp(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3);
    // ReadWrite keeps the content, where WriteOnly alone would truncate it and change the size as
    // well as the time.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Setting the time explicitly avoids waiting for the clock to move on, and needs the file to
    // be open.
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(first->mtime_ms - 5000), QFileDevice::FileModificationTime));
    f.close();
    const auto touched = read_file_stamp(path);
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->size, 3);
    EXPECT_EQ(touched->mtime_ms, first->mtime_ms - 5000);
}

}  // namespace
