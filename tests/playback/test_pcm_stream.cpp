// An album's tracks decoded into one stream, read as libVLC reads it: the
// sweep cut in two comes out whole for every format (the priming and
// padding trimmed), the parts' lengths and times follow what was decoded,
// seeks land where asked, and a part added while a reader runs on another
// thread follows the last.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "playback/pcm_stream.h"
#include "sweep_album.h"

namespace {
using namespace sweep_album;

// Everything a reader gives, as floats of the first channel, without the
// silence after the last part (checked to be there, silent).
std::vector<float> read_all(StreamReader& reader, int channels, size_t chunk = 3001, int rate = 44100)
{
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> buffer(chunk);
    for (long n; (n = reader.read(buffer.data(), buffer.size())) > 0;)
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    std::vector<float> out(bytes.size() / sizeof(float) / static_cast<size_t>(channels));
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], bytes.data() + i * sizeof(float) * static_cast<size_t>(channels), sizeof(float));
    const auto padding = static_cast<size_t>(rate) * AlbumStream::END_PADDING_MS / 1000;
    EXPECT_GE(out.size(), padding) << "no silence after the last part";
    if (out.size() < padding)
        return out;
    EXPECT_TRUE(std::all_of(out.end() - static_cast<long>(padding), out.end(), [](float v) { return v == 0.0f; }))
        << "the end is not silent";
    out.resize(out.size() - padding);
    return out;
}

class PcmStreamTest : public ::testing::TestWithParam<Format> {
protected:
    QTemporaryDir dir;
};

TEST_P(PcmStreamTest, SweepCutInTwoTracksComesOutWhole)
{
    const QStringList files = write_album(dir.path(), GetParam());
    ASSERT_EQ(files.size(), 2);
    const std::shared_ptr<AlbumStream> stream = AlbumStream::create(files[0], 1, 0.0);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->append(files[1], 2, 0.0));
    const PcmFormat format = stream->format();
    std::unique_ptr<StreamReader> reader = stream->open();
    ASSERT_TRUE(reader);
    ASSERT_EQ(format.channels, 2);
    const std::vector<float> x = read_all(*reader, format.channels, 3001, format.rate);

    // Nothing added or lost in all: the priming and padding are gone.
    const double expected = static_cast<double>(TOTAL_FRAMES) * format.rate / FILE_RATE;
    EXPECT_NEAR(static_cast<double>(x.size()), expected, format.rate * 0.001) << "frames";
    const Junction j = measure(x, format.rate, 0.0, format.rate / 100);
    // The mono file on each side at its own level.
    EXPECT_NEAR(j.level, AMPLITUDE, 0.02);
    EXPECT_NEAR(j.gap_ms, 0.0, GetParam().exact_end ? 0.05 : 0.6);
    // Sample for sample the sweep goes on, as near the cut as elsewhere.
    if (GetParam().exact_end) {
        EXPECT_LT(j.stray, std::max(0.1, 2 * j.stray_elsewhere)) << "elsewhere " << j.stray_elsewhere;
    }

    // The first part's length is what was decoded of it; times map into it.
    const int64_t first_ms = static_cast<int64_t>(CUT_FRAME) * 1000 / FILE_RATE;
    EXPECT_NEAR(static_cast<double>(stream->part_length(0)), static_cast<double>(first_ms), 2.0);
    EXPECT_EQ(stream->part_at(first_ms - 10), 0);
    EXPECT_EQ(stream->part_at(first_ms + 10), 1);
    EXPECT_NEAR(static_cast<double>(stream->part_time(first_ms + 500)), 500.0, 2.0);
    EXPECT_NEAR(static_cast<double>(stream->stream_time(700, first_ms + 500)), first_ms + 700.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PcmStreamTest, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

class PcmStreamFlacTest : public ::testing::Test {
protected:
    void SetUp() override { files = write_album(dir.path(), formats()[1]); }
    QTemporaryDir dir;
    QStringList files;
};

TEST_F(PcmStreamFlacTest, SeekLandsOnTheSampleAsked)
{
    const std::shared_ptr<AlbumStream> stream = AlbumStream::create(files[0], 1, 0.0);
    ASSERT_TRUE(stream && stream->append(files[1], 2, 0.0));
    std::unique_ptr<StreamReader> reader = stream->open();
    read_all(*reader, 2);  // every length is now exact
    const int rate = stream->format().rate;
    // Into the first part, and across the cut into the second.
    for (const double at_s : {0.5, cut_seconds() + 0.7}) {
        SCOPED_TRACE(at_s);
        const auto frame = static_cast<uint64_t>(at_s * rate);
        ASSERT_TRUE(reader->seek(frame * 2 * sizeof(float)));
        const std::vector<float> x = read_all(*reader, 2);
        ASSERT_GT(x.size(), static_cast<size_t>(rate / 4));
        // x[0] is the sweep at frame: its lag against the sweep is -frame.
        const double lag = best_lag(x, rate, at_s + 0.01, at_s + 0.2, -static_cast<double>(frame), rate / 100);
        EXPECT_NEAR(lag + static_cast<double>(frame), 0.0, rate * 0.001);
    }
}

TEST_F(PcmStreamFlacTest, PartsAddedWhileReadingFollowAndGainsScaleThem)
{
    const std::shared_ptr<AlbumStream> stream = AlbumStream::create(files[0], 1, -3.0);
    ASSERT_TRUE(stream);
    std::unique_ptr<StreamReader> reader = stream->open();
    std::vector<float> x;
    // libVLC reads on its own thread while the program adds the next part.
    std::thread engine([&] { x = read_all(*reader, 2, 512); });
    const bool appended = stream->append(files[1], 2, +3.0);
    engine.join();
    ASSERT_TRUE(appended);
    if (x.size() < static_cast<size_t>(TOTAL_FRAMES)) {
        // The reader ended before the part was added: a new opening has both.
        reader = stream->open();
        x = read_all(*reader, 2);
    }
    ASSERT_EQ(stream->part_count(), 2);
    EXPECT_EQ(stream->part_track(1), 2);
    const int64_t cut = CUT_FRAME;
    auto peak = [&](int64_t from, int64_t to) {
        float m = 0;
        for (int64_t i = from; i < to && i < static_cast<int64_t>(x.size()); ++i)
            m = std::max(m, std::fabs(x[static_cast<size_t>(i)]));
        return m;
    };
    // The second part is 6 dB above the first, against the stream's -3 dB.
    EXPECT_NEAR(peak(cut + 1000, cut + 20000), AMPLITUDE * std::pow(10.0, 6.0 / 20), 0.01);
    EXPECT_NEAR(peak(1000, 20000), AMPLITUDE, 0.01);
}

TEST_F(PcmStreamFlacTest, ARegainScalesThePartsNotYetStarted)
{
    const std::shared_ptr<AlbumStream> stream = AlbumStream::create(files[0], 1, 0.0);
    ASSERT_TRUE(stream && stream->append(files[1], 2, 6.0));
    // The equalizer now takes 6 dB off, and the second track wants -6 dB:
    // it plays as it is against that, the first as it always did.
    stream->regain(-6.0, 1, [](qint64 track) { return track == 2 ? -6.0 : 99.0; });
    const std::vector<float> x = read_all(*stream->open(), 2);
    ASSERT_GT(x.size(), static_cast<size_t>(CUT_FRAME + 20000));
    const auto peak = [&](size_t from, size_t to) {
        return *std::max_element(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to),
                                 [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    };
    EXPECT_NEAR(std::fabs(peak(1000, 20000)), AMPLITUDE, 0.01);
    EXPECT_NEAR(std::fabs(peak(CUT_FRAME + 1000, CUT_FRAME + 20000)), AMPLITUDE, 0.01);
}

TEST_F(PcmStreamFlacTest, DroppedPartsAndUnreadableFiles)
{
    EXPECT_FALSE(AlbumStream::create(dir.filePath("missing.flac"), 1, 0.0));
    const std::shared_ptr<AlbumStream> stream = AlbumStream::create(files[0], 1, 0.0);
    ASSERT_TRUE(stream);
    QFile junk(dir.filePath("junk.flac"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(stream->append(junk.fileName(), 2, 0.0));
    ASSERT_TRUE(stream->append(files[1], 3, 0.0));
    stream->drop_after(0);
    EXPECT_EQ(stream->part_count(), 1);
    std::unique_ptr<StreamReader> reader = stream->open();
    EXPECT_NEAR(static_cast<double>(read_all(*reader, 2).size()), static_cast<double>(CUT_FRAME), 2.0);

    // A file gone by the time it is read ends the stream where it stands.
    ASSERT_TRUE(stream->append(files[1], 3, 0.0));
    QFile::remove(files[1]);
    reader = stream->open();
    EXPECT_NEAR(static_cast<double>(read_all(*reader, 2).size()), static_cast<double>(CUT_FRAME), 2.0);
}

TEST_F(PcmStreamFlacTest, AnOpeningAfterAStopStartsAtThePartGiven)
{
    const std::shared_ptr<AlbumStream> stream = AlbumStream::create(files[0], 1, 0.0);
    ASSERT_TRUE(stream && stream->append(files[1], 2, 0.0));
    read_all(*stream->open(), 2);
    stream->start_at(1);
    std::unique_ptr<StreamReader> reader = stream->open();
    const std::vector<float> x = read_all(*reader, 2);
    EXPECT_NEAR(static_cast<double>(x.size()), static_cast<double>(TOTAL_FRAMES - CUT_FRAME), 2.0);
    // Times of this opening are the second part's.
    EXPECT_EQ(stream->part_at(100), 1);
    EXPECT_NEAR(static_cast<double>(stream->part_time(100)), 100.0, 1.0);
}

// A VBR MP3 without header has no frame count: FFmpeg guesses its length
// from the first frame's bitrate, here half of it. That guess is no end to
// time the advance by, until the file is read through or measured.
TEST(PcmStreamLength, ALengthGuessedFromTheBitrateIsKnownForOneUntilReadThroughOrMeasured)
{
    QTemporaryDir dir;
    // Loud noise first, a quiet tone after: the first frames cost the most.
    const QString wav = dir.filePath(QStringLiteral("vbr.wav"));
    quint32 seed = 1;
    loudness_fixtures::write_wav(wav, 44100, 1, 12 * 44100, [&](int, qint64 n) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(n) / 44100;
        return t < 3.0 ? 0.5 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) : 0.1 * std::sin(t * 2000.0);
    });
    const QString mp3 = loudness_fixtures::ffmpeg(
        {"-i", wav}, {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}, dir.filePath(QStringLiteral("vbr.mp3")));
    const QString flac = loudness_fixtures::ffmpeg({"-i", wav}, {"-c:a", "flac"}, dir.filePath(QStringLiteral("vbr.flac")));

    const std::shared_ptr<AlbumStream> guessed = AlbumStream::create(mp3, 1, 0.0);
    ASSERT_TRUE(guessed);
    ASSERT_TRUE(guessed->part_length_guessed(0));
    EXPECT_GT(std::abs(guessed->part_length(0) - 12000), 1000) << "the fixture's guess should be off";
    read_all(*guessed->open(), 2);
    EXPECT_FALSE(guessed->part_length_guessed(0));
    EXPECT_NEAR(static_cast<double>(guessed->part_length(0)), 12000.0, 60.0);

    const std::shared_ptr<AlbumStream> measured = AlbumStream::create(mp3, 1, 0.0, 12030);
    ASSERT_TRUE(measured);
    EXPECT_FALSE(measured->part_length_guessed(0));
    EXPECT_EQ(measured->part_length(0), 12030);

    // A container that knows its length is not guessed, measured or not.
    const std::shared_ptr<AlbumStream> known = AlbumStream::create(flac, 1, 0.0, 5000);
    ASSERT_TRUE(known);
    EXPECT_FALSE(known->part_length_guessed(0));
    EXPECT_NEAR(static_cast<double>(known->part_length(0)), 12000.0, 30.0);
}
}  // namespace
