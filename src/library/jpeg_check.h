#pragma once
// Structural check of a JPEG file without decoding any pixel: start of image,
// well-formed marker segments, one frame header, scan data and end of image.
// The card grid runs it for every cover at every rebuild, so it only walks
// the bytes once and never allocates pixel memory.
#include <QString>
#include <cstddef>
#include <cstdint>

struct JpegFrameInfo {
    int width = 0;
    int height = 0;
    int components = 0;
};

// Checks a whole JPEG held in memory.
bool jpeg_structure_ok(const std::uint8_t* data, std::size_t size, JpegFrameInfo* frame = nullptr);

// Reads the file in fixed-size chunks (never the whole file at once) and
// checks it. False when the file cannot be read.
bool jpeg_file_structure_ok(const QString& path, JpegFrameInfo* frame = nullptr);
