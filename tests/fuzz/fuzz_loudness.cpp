// Loudness analysis on any file contents: FFmpeg probes the bytes without a
// file name, so the demuxer whitelist, the decoders and our meter all meet
// whatever comes.
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "library/loudness/loudness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = write_input(QStringLiteral("input.audio"), data, size);
    // A few minutes at most: a small input may claim hours of samples.
    LoudnessLimits limits;
    limits.max_decoded_ms = 5 * 60 * 1000;
    (void)analyse_loudness(path, nullptr, nullptr, limits);
    return 0;
}
