#pragma once
// Length of a raw AAC stream (ADTS, the ".aac" files) read from its frame
// headers alone: TagLib gives these files no length. Free of Qt, as a parser
// of untrusted bytes that is fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Seconds of audio in an ADTS stream. Leading ID3v2 tags are skipped; then
// each frame counts 1024 samples per raw data block at its header's sample
// rate. The walk ends at the first header that is not a valid ADTS header
// and at a frame cut short by the end of the data. 0 when no frame is found.
double adts_duration(const std::uint8_t* data, std::size_t size);

// The same, read from a file in large chunks; 0 when it cannot be read.
double adts_file_duration(const std::filesystem::path& path);
