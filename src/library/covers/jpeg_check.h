#pragma once
// Structural check of a JPEG file without decoding any pixel: start of image,
// well-formed marker segments, one frame header, scan data and end of image.
// The card grid runs it for every cover at every rebuild, so it only walks
// the bytes once and never allocates pixel memory.
#include <QString>
#include <cstddef>
#include <cstdint>

struct JpegFrameInfo {
    int marker = 0;     // the frame header's marker: 0xC0 baseline, 0xC2 progressive, ...
    int precision = 0;  // bits per sample
    int width = 0;
    int height = 0;
    int components = 0;
};

// Checks a whole JPEG held in memory.
bool jpeg_structure_ok(const std::uint8_t* data, std::size_t size, JpegFrameInfo* frame = nullptr);

struct JpegFileCheck {
    bool exists = false;
    qint64 size = -1;  // -1 when unknown
    qint64 modified_ms = -1;  // last modification, ms since the epoch; -1 when unknown
    bool ok = false;   // structure checked and sound
};

// Opens `path` once: existence, size and time come from the open file, and the
// structure is checked only when the size is above `check_above`. A file
// that exists but cannot be read is reported as existing and not ok.
JpegFileCheck check_jpeg_file(const QString& path, qint64 check_above, JpegFrameInfo* frame = nullptr);

// Reads the file in fixed-size chunks (never the whole file at once) and
// checks it. False when the file cannot be read.
bool jpeg_file_structure_ok(const QString& path, JpegFrameInfo* frame = nullptr);
