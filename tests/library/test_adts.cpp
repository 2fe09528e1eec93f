// Raw AAC (ADTS) length from frame headers, on hand-made streams whose
// exact length is known.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "library/files/adts.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Indexes as the header stores them, not rates in hertz; they must fit the four bits that frame()
// gives them.
constexpr unsigned RATE_48000 = 3, RATE_44100 = 4, RATE_24000 = 6;

// One frame of `size` bytes, header included: AAC LC, stereo.
Bytes frame(unsigned rate_index, unsigned size, bool crc = false, unsigned blocks = 1)
{
    // `size` must be at least 7, as the header bytes below are written unconditionally. The filler
    // holds no 0xFF, so the payload cannot look like a sync word.
    Bytes f(size, 0x21);
    f[0] = 0xFF;
    f[1] = crc ? 0xF0 : 0xF1;  // MPEG-4, layer 0, protection_absent
    f[2] = std::uint8_t((1 << 6) | (rate_index << 2));
    // The 13-bit length is split 2, 8 and 3 bits over bytes 3 to 5: 300 gives 0, 0x25 and 4, the
    // last stored as 0x9F with the filler bits.
    f[3] = std::uint8_t((2 << 6) | ((size >> 11) & 0x03));
    f[4] = std::uint8_t((size >> 3) & 0xFF);
    f[5] = std::uint8_t(((size & 0x07) << 5) | 0x1F);
    // The block count is stored minus one in two bits, so `blocks` runs from 1 to 4.
    f[6] = std::uint8_t(0xFC | (blocks - 1));
    return f;
}

Bytes repeat(const Bytes& one, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ID3v2.4 tag whose body is `body` bytes, size written 7 bits a byte.
Bytes id3(std::uint32_t body, bool footer = false)
{
    // For 1000 the last two size bytes are 0x07 and 0x68, as 7 * 128 + 104 = 1000.
    Bytes tag = {'I', 'D', '3', 4, 0, std::uint8_t(footer ? 0x10 : 0), std::uint8_t((body >> 21) & 0x7F),
                 std::uint8_t((body >> 14) & 0x7F), std::uint8_t((body >> 7) & 0x7F), std::uint8_t(body & 0x7F)};
    // The size field leaves out both header and footer, so id3(300, true) is 320 bytes long.
    tag.resize(tag.size() + body + (footer ? 10 : 0), 0);
    return tag;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

double duration(const Bytes& b) { return adts_duration(b.data(), b.size()); }

// Counting stops at the first bytes that are not a complete frame and keeps the time added so far;
// anything but ID3v2 tags ahead of the first frame gives 0.
TEST(Adts, LengthFromFrameHeaders)
{
    const Bytes ten = repeat(frame(RATE_44100, 300), 10);
    // Each raw block holds 1024 samples per channel, so ten one-block frames last about 0.232 s.
    const double ten_s = 10 * 1024.0 / 44100;
    Bytes cut = ten;
    cut.resize(cut.size() - 1);
    Bytes short_frame = frame(RATE_44100, 300);
    // Byte 3 needs no change, as its length bits are already zero for 300.
    short_frame[4] = 0;  // frame length 7: a header and nothing else
    short_frame[5] &= 0x1F;
    short_frame[5] |= 7 << 5;
    Bytes bad_id3_size = id3(20);
    // Size bytes carry seven bits each, so a set top bit makes the tag invalid.
    bad_id3_size[7] = 0x80;
    const struct {
        const char* label;
        Bytes bytes;
        double seconds;
    } cases[] = {
        {"nothing", {}, 0.0},
        {"ten frames", ten, ten_s},
        {"headers with CRC", repeat(frame(RATE_44100, 300, true), 10), ten_s},
        {"two raw blocks a frame", repeat(frame(RATE_44100, 600, false, 2), 5), ten_s},
        {"rates added up exactly", repeat(frame(RATE_48000, 200), 3) + repeat(frame(RATE_24000, 200), 3),
         3 * 1024.0 / 48000 + 3 * 1024.0 / 24000},
        {"ID3v2 tag first", id3(1000) + ten, ten_s},
        {"ID3v2 tag with footer", id3(300, true) + ten, ten_s},
        {"two ID3v2 tags", id3(10) + id3(20) + ten, ten_s},
        {"ends at trailing tags", ten + text("TAG") + Bytes(125, ' ') + frame(RATE_44100, 300), ten_s},
        {"frame cut short", cut, 9 * 1024.0 / 44100},
        {"frame no longer than its header", frame(RATE_44100, 300) + short_frame + ten, 1024.0 / 44100},
        {"reserved rate", frame(13, 300) + ten, 0.0},
        {"explicit rate", frame(15, 300) + ten, 0.0},
        {"MP3 frame header", Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0} + Bytes(410, 0), 0.0},
        {"bytes before the first frame", Bytes{0} + ten, 0.0},
        {"ID3v2 size with a high bit", bad_id3_size + ten, 0.0},
        {"ID3v2 tag past the end", Bytes{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F} + ten, 0.0},
        {"text", text("not an AAC stream at all, just words"), 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(duration(c.bytes), c.seconds) << c.label;
    EXPECT_EQ(adts_duration(nullptr, 100), 0.0);
}

// The file reader walks a window over the file; frames of an odd size
// straddle every window boundary.
TEST(Adts, FileReaderAgreesWithTheBufferAcrossWindows)
{
    const Bytes stream = id3(777) + repeat(frame(RATE_44100, 371), 3000) + text("APETAGEX");
    // The stream is 787 + 3000 * 371 + 8 = 1113795 bytes.
    ASSERT_GT(stream.size(), 10u * 65536);
    QTemporaryDir dir;
    const std::string path = dir.filePath("long.aac").toStdString();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));

    EXPECT_DOUBLE_EQ(adts_file_duration(path), 3000 * 1024.0 / 44100);
    // Agreement alone would not catch an error shared by both readers, hence the fixed value
    // above.
    EXPECT_DOUBLE_EQ(adts_file_duration(path), duration(stream));
    EXPECT_EQ(adts_file_duration(dir.filePath("missing.aac").toStdString()), 0.0);
    EXPECT_EQ(adts_file_duration(dir.path().toStdString()), 0.0);  // a folder
}
}  // namespace
