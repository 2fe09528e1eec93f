#pragma once
// An album's consecutive tracks decoded by FFmpeg into one continuous PCM
// stream (32-bit floats, interleaved stereo, at the first track's rate),
// which libVLC plays as raw audio. There is no hand-over
// between two decks, so nothing is lost or added where one track ends and
// the next begins. The priming and padding samples the containers declare
// (a LAME header, an MP4 edit list, Opus pre-skip, Ogg granule positions)
// are trimmed by FFmpeg's demuxers and decoders. Half a second of silence
// follows the last part, so the end of the sound is out before libVLC ends.
//
// The transport adds the next track while the current one plays and reads
// back, from libVLC's position, which part is heard. Readers run on libVLC's
// input thread; everything else is called from the program's thread.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/vlc_binding.h"

struct PcmFormat {
    int rate = 0;
    int channels = 0;
    int bytes_per_frame() const { return channels * static_cast<int>(sizeof(float)); }
};

class AlbumStream : public StreamSource, public std::enable_shared_from_this<AlbumStream> {
public:
    // Silence after the last part. libVLC reports a stream ended, and a stop
    // flushes its output, before the last sound read is heard (by more under
    // load): a short file was cut to nothing. What is cut now is this.
    static constexpr int END_PADDING_MS = 500;

    // A stream whose first part is the track at `path`; null when FFmpeg
    // cannot open and decode it. `gain_db` is what the deck's equalizer
    // applies to the whole stream; later parts are scaled by their own gain
    // against it. `measured_ms`, the decoded length when the track was
    // measured, stands in for a length its container guesses from the bitrate.
    static std::shared_ptr<AlbumStream> create(const QString& path, qint64 track_id, double gain_db,
                                               int64_t measured_ms = 0);

    // Adds a part after the last; false when the file cannot be decoded.
    bool append(const QString& path, qint64 track_id, double gain_db, int64_t measured_ms = 0);
    // The deck's equalizer now applies `base_db`; the parts from `from` on
    // that no reader has started get their gain (`gain_of` their track)
    // against it. What is decoded keeps its scale.
    void regain(double base_db, int from, const std::function<double(qint64)>& gain_of);
    // Drops the parts after `index` that no reader has started yet.
    void drop_after(int index);

    int part_count() const;
    qint64 part_track(int index) const;
    // The gain a part was given, in dB.
    double part_gain(int index) const;
    // The part heard when libVLC is at `stream_ms` of the current opening.
    int part_at(int64_t stream_ms) const;
    // True while that part's length is only its container's guess from the
    // bitrate (seconds off): its end is where the stream ends.
    bool part_length_guessed(int64_t stream_ms) const;
    // The next opening (a play after a stop) starts at this part's start.
    void start_at(int index);
    PcmFormat format() const { return format_; }

    // StreamSource
    std::unique_ptr<StreamReader> open() noexcept override;
    QStringList options() const override;
    int64_t part_time(int64_t stream_ms) const override;
    int64_t part_length(int64_t stream_ms) const override;
    int64_t stream_time(int64_t part_ms, int64_t stream_ms_now) const override;

private:
    friend class PcmReader;
    struct Part {
        QString path;
        qint64 track_id = 0;
        double gain_db = 0.0;
        float factor = 1.0f;  // its gain against the one the equalizer applies
        int64_t frames = 0;   // estimated from the container, exact once decoded through
        bool exact = false;
        bool guessed = false;  // the container's length is a guess from its bitrate
    };
    AlbumStream() = default;
    // Callers hold mutex_.
    int64_t start_frame(int index) const;
    int part_at_frame(int64_t frame) const;
    int64_t frame_of(int64_t stream_ms) const;

    PcmFormat format_;
    double base_gain_db_ = 0.0;
    mutable std::mutex mutex_;
    std::vector<Part> parts_;
    int origin_ = 0;        // where the next opening starts
    int open_origin_ = 0;   // where the opening being read started
    int reading_part_ = 0;  // the part the reader decodes
};
