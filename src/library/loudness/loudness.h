#pragma once
// Loudness of one audio file: FFmpeg decodes it, libebur128 measures it.
// Plain functions, no Qt object: they run on the analyser's worker thread.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <limits>
#include <functional>
#include <optional>

// What Auto Mix needs of a track: how loud it sounds, how high its peaks
// reach between samples, and where its sound begins and ends.
struct LoudnessFigures {
    double integrated_lufs = 0.0;  // EBU R128 integrated loudness, gated
    double true_peak_dbtp = 0.0;   // highest true peak of all channels
    // The sound lies between these two positions. The file is cut into
    // 10 ms blocks from its first decoded sample; a block "sounds" when any
    // sample of any channel in it exceeds -60 dBFS (sample peak, no
    // oversampling). Start: the beginning of the first such block. End: the
    // end of the last one, at most the duration.
    qint64 sound_start_ms = 0;
    qint64 sound_end_ms = 0;
    qint64 duration_ms = 0;  // decoded samples, as a player would play them

    bool operator==(const LoudnessFigures&) const = default;
};

// -60 dBFS, as a linear amplitude (1.0 is full scale).
inline constexpr double SOUND_THRESHOLD_AMPLITUDE = 0.001;
inline constexpr int SOUND_BLOCK_MS = 10;

struct LoudnessLimits {
    // More decoded audio than this ends the analysis with an error: a small
    // hostile file can claim hours of samples (FLAC's constant frames, for
    // one), and nobody mixes a twelve-hour track.
    qint64 max_decoded_ms = 12LL * 3600 * 1000;
};

// Decodes the file (any format FFmpeg reads) and measures it. The memory it
// holds does not grow with the file's length.
//
// No figures (nullopt, with a French reason in `error`) for a file that cannot
// be opened or decoded, holds no audio stream, is truncated, lasts longer
// than the limit, has no sound above -60 dBFS, or is too short or too quiet
// for an integrated loudness (under 400 ms, or every block below the -70 LUFS
// gate): -inf is no gain to apply. A file counts as truncated when its
// container states its length (FLAC, MP3 with a Xing or VBRI header, MP4)
// and noticeably less decodes; a cut WAV or Ogg file states nothing, plays
// as far as it goes, and is measured as it plays.
// When `stop` turns true the work ends at the next packet with nullopt.
// `between_packets`, when given, runs before each packet is read: the caller
// may pause there, or measure another file first, and the analysis goes on
// where it was when it returns.
std::optional<LoudnessFigures> analyse_loudness(const QString& path, const std::atomic<bool>* stop = nullptr,
                                                QString* error = nullptr, const LoudnessLimits& limits = {},
                                                const std::function<void()>& between_packets = {});

// The length of a file's audio stream in seconds, as FFmpeg reads it from the
// headers (for Ogg, from its last page) without decoding; 0 when it states
// none, or only a guess from the bit rate, or the file cannot be opened.
double probe_duration(const QString& path);

// The version of a file that was read or measured: a file whose size,
// modification time or change time differs is read again. The change time
// (the inode's on Linux, NTFS's own on Windows) moves with every write and
// cannot be set back, so new content keeps no old stamp even when a tagger
// restores the size and the date.
struct FileStamp {
    // What a stamp stored before change times were kept holds: it matches no
    // file, so each such file is read once more and then stamped in full.
    static constexpr qint64 UNKNOWN_CHANGE = std::numeric_limits<qint64>::min();

    qint64 size = 0;
    qint64 mtime_ms = 0;   // since the epoch, UTC
    qint64 change_ns = 0;  // since the epoch; 0 where the file system keeps none

    bool operator==(const FileStamp&) const = default;
};

// The file's stamp now; nullopt when it is missing or not a regular file.
std::optional<FileStamp> read_file_stamp(const QString& path);
