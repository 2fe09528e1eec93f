/*
 * Adds up the playing time of an ADTS stream by hopping from frame header to frame header, without
 * decoding audio. One templated walk does the parsing and asks a source for bytes at an absolute
 * offset, so the memory and file entry points differ only in how the bytes arrive. A source
 * refuses a read that would pass its end, and this is how the walk stops at the end of the data.
 */
#include "library/files/adts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// sampling_frequency_index 0..12; 13 and 14 are reserved and 15 is never
// used in ADTS.
constexpr std::array<std::uint32_t, 13> SAMPLE_RATES = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                        22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint32_t SAMPLES_PER_BLOCK = 1024;
constexpr std::size_t ID3_HEADER_BYTES = 10;
constexpr std::size_t ADTS_HEADER_BYTES = 7;     // without CRC
constexpr std::size_t ADTS_CRC_HEADER_BYTES = 9;  // protection_absent = 0

class _MemorySource {
public:
    _MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    std::uint64_t size() const { return size_; }
    bool read(std::uint64_t at, std::uint8_t* out, std::size_t n)
    {
        // Compared by subtraction, since at + n could wrap; at is tested first, so size_ - at
        // cannot.
        if (at > size_ || n > size_ - at)
            return false;
        std::memcpy(out, data_ + at, n);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
};

// Frames are a few hundred bytes apart and walked forward, so a window of
// the file serves many headers per read.
class _FileSource {
public:
    explicit _FileSource(const std::filesystem::path& path) : in_(path, std::ios::binary)
    {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        // A file that cannot be opened or measured gets size 0, so its reads are refused and the
        // walk yields 0.
        size_ = error || !in_ ? 0 : std::uint64_t(size);
    }
    std::uint64_t size() const { return size_; }
    bool read(std::uint64_t at, std::uint8_t* out, std::size_t n)
    {
        if (at > size_ || n > size_ - at || n > WINDOW)
            return false;
        // A header across the window's edge reloads from its own offset: at 65530, 7 bytes end at
        // 65537, past a first window of 65536.
        if (at < start_ || at + n > start_ + filled_) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(WINDOW, size_ - at));
            // An earlier short read leaves the fail bit set, and the seek and read would then do
            // nothing.
            in_.clear();
            in_.seekg(std::streamoff(at));
            in_.read(reinterpret_cast<char*>(window_.data()), std::streamsize(want));
            start_ = at;
            filled_ = std::size_t(std::max<std::streamsize>(in_.gcount(), 0));
            if (filled_ < n)
                return false;
        }
        std::memcpy(out, window_.data() + (at - start_), n);
        return true;
    }

private:
    static constexpr std::size_t WINDOW = 1 << 16;
    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(WINDOW);
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

template <class Source>
double _walk(Source& source)
{
    std::uint64_t at = 0;
    std::uint8_t h[ID3_HEADER_BYTES];

    // ID3v2: "ID3", version, flags, then a 28-bit size in four 7-bit bytes
    // that excludes the header and the optional footer.
    while (source.read(at, h, ID3_HEADER_BYTES) && h[0] == 'I' && h[1] == 'D' && h[2] == '3') {
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
            return 0.0;
        // Bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag spans 267 bytes, or 277 with a
        // footer.
        const std::uint64_t body = (std::uint64_t(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        const bool footer = (h[5] & 0x10) != 0;
        at += ID3_HEADER_BYTES + body + (footer ? ID3_HEADER_BYTES : 0);
    }

    // Samples per rate, summed exactly; turned into seconds once.
    std::array<std::uint64_t, SAMPLE_RATES.size()> samples{};
    while (source.read(at, h, ADTS_HEADER_BYTES)) {
        // Twelve 1-bits of sync, then the layer, which is always 0.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
            break;
        const unsigned rate_index = (h[2] >> 2) & 0x0F;
        if (rate_index >= SAMPLE_RATES.size())
            break;
        const std::size_t header_bytes = (h[1] & 0x01) ? ADTS_HEADER_BYTES : ADTS_CRC_HEADER_BYTES;
        // Thirteen bits over three bytes, header included: with h[3] & 3 = 0, h[4] = 0x2E and h[5]
        // = 0x7F it is 368 + 3 = 371.
        const std::uint32_t frame_bytes = (std::uint32_t(h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
        // A frame longer than its header keeps the walk moving forward, so it must end.
        if (frame_bytes <= header_bytes || frame_bytes > source.size() - at)
            break;
        // The field holds the block count less one: 0 means 1024 samples, 3 means 4096.
        const std::uint32_t blocks = (h[6] & 0x03) + 1u;
        samples[rate_index] += std::uint64_t(blocks) * SAMPLES_PER_BLOCK;
        at += frame_bytes;
    }
    double seconds = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        seconds += double(samples[i]) / SAMPLE_RATES[i];
    return seconds;
}

}  // namespace

double adts_duration(const std::uint8_t* data, std::size_t size)
{
    _MemorySource source(data, size);
    return _walk(source);
}

double adts_file_duration(const std::filesystem::path& path)
{
    try {
        _FileSource source(path);
        return _walk(source);
    } catch (...) {
        // Failing to allocate the window ends here too, and looks the same to the caller as a
        // stream without frames.
        return 0.0;
    }
}
