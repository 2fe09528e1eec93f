#include "playback/pcm_stream.h"
#include "library/store/path_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int IO_BUFFER_SIZE = 64 * 1024;
constexpr int MAX_SAMPLE_RATE = 768000;

// As the loudness analysis opens files: through QFile (any name Qt opens),
// audio demuxers only, and nothing opened besides the file itself.
constexpr const char* AUDIO_DEMUXERS =
    "mp3,flac,ogg,mov,wav,w64,aiff,asf,aac,ac3,eac3,dts,ape,wv,mpc,mpc8,matroska,tta,caf,dsf,amr,au,voc,xwma,"
    "oma,tak,shn,truehd,mlp";

int read_packet(void* opaque, uint8_t* buffer, int size)
{
    auto* file = static_cast<QFile*>(opaque);
    const qint64 n = file->read(reinterpret_cast<char*>(buffer), size);
    if (n < 0)
        return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t seek_file(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<QFile*>(opaque);
    if (whence & AVSEEK_SIZE)
        return file->size();
    qint64 base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = file->pos();
        break;
    case SEEK_END:
        base = file->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset > INT64_MAX - base || base + offset < 0)
        return AVERROR(EINVAL);
    return file->seek(base + offset) ? base + offset : AVERROR(EIO);
}

int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// One track decoded to the stream's format.
class Decoder {
public:
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { close(); }

    // Opens the file's first audio stream. With no format given, the
    // stream's becomes the file's own (at most two channels).
    bool open(const QString& path, PcmFormat& format)
    {
        close();
        if (!open_for_reading(file_, path))
            return false;
        auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_SIZE));
        if (buffer == nullptr)
            return false;
        io_ = avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, &file_, read_packet, nullptr, seek_file);
        if (io_ == nullptr) {
            av_free(buffer);
            return false;
        }
        format_ = avformat_alloc_context();
        if (format_ == nullptr)
            return false;
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        format_->io_open = refuse_open;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", AUDIO_DEMUXERS, 0);
        const int opened = avformat_open_input(&format_, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            format_ = nullptr;  // freed by avformat_open_input
            return false;
        }
        if (avformat_find_stream_info(format_, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        index_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (index_ < 0 || codec == nullptr)
            return false;
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (static_cast<int>(i) != index_)
                format_->streams[i]->discard = AVDISCARD_ALL;
        codec_ = avcodec_alloc_context3(codec);
        if (codec_ == nullptr || avcodec_parameters_to_context(codec_, format_->streams[index_]->codecpar) < 0 ||
            avcodec_open2(codec_, codec, nullptr) < 0)
            return false;
        const int rate = codec_->sample_rate;
        const int channels = codec_->ch_layout.nb_channels;
        if (rate <= 0 || rate > MAX_SAMPLE_RATE || channels <= 0)
            return false;
        // Stereo throughout, so an album's mono track does not fold the
        // stereo ones after it.
        if (format.rate == 0)
            format = {rate, 2};
        out_ = format;
        limit_ = container_frames();
        given_ = 0;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return packet_ != nullptr && frame_ != nullptr;
    }

    // The track's length in frames of the stream's format, as the
    // container gives it (0 when it does not).
    int64_t estimated_frames() const
    {
        if (format_ == nullptr)
            return 0;
        const AVStream* st = format_->streams[index_];
        double seconds = 0;
        if (st->duration > 0)
            seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        else if (format_->duration > 0)
            seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
        return static_cast<int64_t>(std::llround(seconds * out_.rate));
    }

    // True when the container's length is a guess from its bitrate (a VBR
    // MP3 without header): seconds off.
    bool length_from_bitrate() const
    {
        return format_ != nullptr && format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    }

    // Where the sound ends when the container says it and the decoder does
    // not trim it: an MP4's edit list (to its movie time scale, a
    // millisecond for most encoders) or, exact, iTunes' iTunSMPB. -1 when
    // the decoder's own end holds.
    int64_t container_frames() const
    {
        const AVStream* st = format_->streams[index_];
        if (std::strstr(format_->iformat->name, "mp4") == nullptr)
            return -1;
        const AVDictionaryEntry* smpb = av_dict_get(st->metadata, "iTunSMPB", nullptr, 0);
        if (smpb == nullptr)
            smpb = av_dict_get(format_->metadata, "iTunSMPB", nullptr, 0);
        unsigned zero = 0, delay = 0, padding = 0;
        unsigned long long samples = 0;
        if (smpb != nullptr && std::sscanf(smpb->value, " %x %x %x %llx", &zero, &delay, &padding, &samples) == 4 &&
            samples > 0 && codec_->sample_rate > 0)
            return av_rescale(static_cast<int64_t>(samples), out_.rate, codec_->sample_rate);
        return st->duration > 0 ? av_rescale_q(st->duration, st->time_base, AVRational{1, out_.rate}) : -1;
    }

    // Decodes the next packet and appends what it gives to `out`, scaled
    // by `factor`; false once the track gave all it has.
    bool decode(std::vector<float>& out, float factor)
    {
        if (done_)
            return false;
        while (true) {
            const int received = avcodec_receive_frame(codec_, frame_);
            if (received == 0) {
                const bool ok = convert(frame_, out, factor);
                av_frame_unref(frame_);
                if (!ok) {
                    done_ = true;
                    return false;
                }
                return true;
            }
            if (received == AVERROR_EOF) {
                // The resampler's tail, then nothing.
                convert(nullptr, out, factor);
                done_ = true;
                return !out.empty();
            }
            if (received != AVERROR(EAGAIN)) {
                done_ = true;
                return false;
            }
            if (input_done_) {
                done_ = true;
                return false;
            }
            const int read = av_read_frame(format_, packet_);
            if (read < 0) {
                input_done_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == index_)
                avcodec_send_packet(codec_, packet_);  // a bad packet is skipped
            av_packet_unref(packet_);
        }
    }

    // Goes to `frames` frames (of the stream's format) into the track; what
    // the first packets after it give before that point is left out.
    bool seek(int64_t frames)
    {
        if (frames <= 0)
            return true;
        const AVStream* st = format_->streams[index_];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t target = start + av_rescale_q(frames, AVRational{1, out_.rate}, st->time_base);
        const bool counted = _seeks_are_estimated();
        if (counted) {
            if (!_read_up_to(start, target))
                return false;
        } else {
            if (av_seek_frame(format_, index_, target, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            avcodec_flush_buffers(codec_);
        }
        swr_free(&swr_);
        input_done_ = done_ = false;
        seek_target_ = frames;
        given_ = frames;
        seeking_ = true;
        skip_left_ = 0;
        return true;
    }

    // MP3 has no index: FFmpeg places a seek from the bitrate (or the
    // hundred points of a Xing table), and the times of what follows are
    // guesses, off by a tenth of a second and more in a VBR file. Its frames
    // each say how long they are, so counting them from the start is exact.
    bool _seeks_are_estimated() const
    {
        return format_->iformat != nullptr && std::strcmp(format_->iformat->name, "mp3") == 0;
    }

    // Back to the start, then packets read (not decoded) up to a little
    // before `target`: the decoder starts there, with half a second to
    // fill its bit reservoir before the place asked.
    bool _read_up_to(int64_t start, int64_t target)
    {
        const AVStream* st = format_->streams[index_];
        if (av_seek_frame(format_, index_, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format_, index_, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
            return false;
        avcodec_flush_buffers(codec_);
        const int64_t from = target - av_rescale_q(500, AVRational{1, 1000}, st->time_base);
        for (;;) {
            const int read = av_read_frame(format_, packet_);
            if (read < 0)
                return true;  // the end comes first: nothing is left to play
            if (packet_->stream_index == index_) {
                const int64_t at = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
                if (at == AV_NOPTS_VALUE || at + packet_->duration > from) {
                    avcodec_send_packet(codec_, packet_);
                    av_packet_unref(packet_);
                    return true;
                }
            }
            av_packet_unref(packet_);
        }
    }

    // The frames to leave out after a seek, known from the first frame's time.
    int64_t take_seek_skip(const AVFrame* frame)
    {
        if (!seeking_)
            return 0;
        seeking_ = false;
        const AVStream* st = format_->streams[index_];
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return 0;
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t at = av_rescale_q(pts - start, st->time_base, AVRational{1, out_.rate});
        return std::max<int64_t>(0, seek_target_ - at);
    }

    void close()
    {
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (format_ != nullptr)
            avformat_close_input(&format_);
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        file_.close();
        input_done_ = done_ = seeking_ = false;
        skip_left_ = 0;
    }

private:
    bool convert(const AVFrame* frame, std::vector<float>& out, float factor)
    {
        if (frame != nullptr && swr_ == nullptr) {
            AVChannelLayout in{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&in, &frame->ch_layout);
            AVChannelLayout to{};
            av_channel_layout_default(&to, out_.channels);
            bool ready = swr_alloc_set_opts2(&swr_, &to, AV_SAMPLE_FMT_FLT, out_.rate, &in,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                             nullptr) >= 0;
            // Mono goes to both sides at its own level, as libVLC plays a
            // mono file (swresample's default is 3 dB down on each).
            const double both[2] = {1.0, 1.0};
            if (ready && in.nb_channels == 1 && out_.channels == 2)
                ready = swr_set_matrix(swr_, both, 1) >= 0;
            ready = ready && swr_init(swr_) >= 0;
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&to);
            if (!ready) {
                swr_free(&swr_);
                return false;
            }
        }
        if (swr_ == nullptr)
            return true;
        const int in_frames = frame != nullptr ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(swr_, in_frames);
        if (room <= 0)
            return true;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room) * static_cast<size_t>(out_.channels));
        auto* target = reinterpret_cast<uint8_t*>(out.data() + at);
        const auto** source = frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr;
        const int made = swr_convert(swr_, &target, room, source, in_frames);
        if (made < 0) {
            out.resize(at);
            return false;
        }
        if (frame != nullptr && seeking_)
            skip_left_ = take_seek_skip(frame);
        const int64_t skip = std::min<int64_t>(made, skip_left_);
        skip_left_ -= skip;
        const size_t first = at + static_cast<size_t>(skip) * static_cast<size_t>(out_.channels);
        const size_t end = at + static_cast<size_t>(made) * static_cast<size_t>(out_.channels);
        if (factor != 1.0f)
            for (size_t i = first; i < end; ++i)
                out[i] *= factor;
        out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(first));
        int64_t kept = made - skip;
        if (limit_ >= 0)
            kept = std::clamp<int64_t>(limit_ - given_, 0, kept);
        given_ += kept;
        out.resize(at + static_cast<size_t>(kept) * static_cast<size_t>(out_.channels));
        return true;
    }

    QFile file_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int index_ = -1;
    PcmFormat out_;
    bool input_done_ = false;
    bool done_ = false;
    bool seeking_ = false;
    int64_t seek_target_ = 0;
    int64_t skip_left_ = 0;  // frames still to leave out after a seek
    int64_t limit_ = -1;     // the track's length when the container gives it
    int64_t given_ = 0;      // frames given so far, from the track's start
};

float factor_of(double gain_db) { return static_cast<float>(std::pow(10.0, gain_db / 20.0)); }
}  // namespace

// ---- The reader, on libVLC's input thread

class PcmReader : public StreamReader {
public:
    explicit PcmReader(std::shared_ptr<AlbumStream> stream) : stream_(std::move(stream))
    {
        std::lock_guard lock(stream_->mutex_);
        part_ = stream_->origin_;
        stream_->open_origin_ = part_;
        stream_->reading_part_ = part_;
        origin_frame_ = stream_->start_frame(part_);
    }

    long read(unsigned char* buffer, size_t size) noexcept override
    {
        try {
            size_t given = 0;
            while (given < size) {
                if (pending_at_ >= pending_.size() * sizeof(float) && !refill())
                    break;
                const size_t bytes = std::min(size - given, pending_.size() * sizeof(float) - pending_at_);
                const auto* from = reinterpret_cast<const unsigned char*>(pending_.data()) + pending_at_;
                std::memcpy(buffer + given, from, bytes);
                given += bytes;
                pending_at_ += bytes;
            }
            return static_cast<long>(given);
        } catch (...) {
            return -1;
        }
    }

    bool seek(uint64_t offset) noexcept override
    {
        try {
            const int bpf = stream_->format_.bytes_per_frame();
            const int64_t frame = origin_frame_ + static_cast<int64_t>(offset / static_cast<uint64_t>(bpf));
            int part = 0;
            int64_t into = 0;
            {
                std::lock_guard lock(stream_->mutex_);
                part = stream_->part_at_frame(frame);
                const int64_t frames = stream_->parts_[static_cast<size_t>(part)].frames;
                into = std::clamp<int64_t>(frame - stream_->start_frame(part), 0, frames);
            }
            pending_.clear();
            pending_at_ = 0;
            padded_ = false;
            if (!start_part(part))
                return false;
            if (!decoder_.seek(into))
                return false;
            frames_out_ = into;
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    bool start_part(int part)
    {
        QString path;
        float factor = 1.0f;
        {
            std::lock_guard lock(stream_->mutex_);
            if (part >= static_cast<int>(stream_->parts_.size()))
                return false;
            stream_->reading_part_ = part;
            path = stream_->parts_[static_cast<size_t>(part)].path;
            factor = stream_->parts_[static_cast<size_t>(part)].factor;
        }
        part_ = part;
        factor_ = factor;
        frames_out_ = 0;
        PcmFormat format = stream_->format_;
        open_ = decoder_.open(path, format);
        return open_;
    }

    // Decodes until there is something to give; false at the stream's end.
    bool refill()
    {
        pending_.clear();
        pending_at_ = 0;
        const int channels = stream_->format_.channels;
        while (pending_.empty()) {
            if (!open_ && !start_part(part_)) {
                // The end of the stream, or of what could be read of it.
                if (padded_ || !decoded_through_)
                    return false;
                padded_ = true;
                pending_.assign(static_cast<size_t>(stream_->format_.rate) * AlbumStream::END_PADDING_MS / 1000 *
                                    static_cast<size_t>(channels),
                                0.0f);
                return true;
            }
            if (decoder_.decode(pending_, factor_)) {
                frames_out_ += static_cast<int64_t>(pending_.size()) / channels;
                continue;
            }
            frames_out_ += static_cast<int64_t>(pending_.size()) / channels;
            // This part is decoded through: its length is now exact, and
            // the next one (when there is one) follows at once.
            {
                std::lock_guard lock(stream_->mutex_);
                AlbumStream::Part& done = stream_->parts_[static_cast<size_t>(part_)];
                done.frames = frames_out_;
                done.exact = true;
            }
            decoder_.close();
            open_ = false;
            decoded_through_ = true;
            ++part_;
            if (!pending_.empty())
                return true;
        }
        return true;
    }

    std::shared_ptr<AlbumStream> stream_;
    Decoder decoder_;
    bool open_ = false;
    bool decoded_through_ = false;  // a part was read to its end
    bool padded_ = false;           // the silence after the last part was given
    int part_ = 0;
    float factor_ = 1.0f;
    int64_t frames_out_ = 0;  // of the part being decoded, given to pending_
    int64_t origin_frame_ = 0;
    std::vector<float> pending_;
    size_t pending_at_ = 0;  // in bytes
};

// ---- The stream, on the program's thread

namespace {
// A part's first length: the container's, or the measured one where the
// container only guesses; `guessed` when that is all there is.
int64_t first_frames(const Decoder& probe, int64_t measured_ms, int rate, bool& guessed)
{
    guessed = probe.length_from_bitrate();
    if (guessed && measured_ms > 0) {
        guessed = false;
        return measured_ms * rate / 1000;
    }
    return probe.estimated_frames();
}
}  // namespace

std::shared_ptr<AlbumStream> AlbumStream::create(const QString& path, qint64 track_id, double gain_db,
                                                 int64_t measured_ms)
{
    // FFmpeg's notes on damaged files go nowhere, as in the loudness pass.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::shared_ptr<AlbumStream> stream(new AlbumStream);
    Decoder probe;
    if (!probe.open(path, stream->format_))
        return nullptr;
    stream->base_gain_db_ = gain_db;
    bool guessed = false;
    const int64_t frames = first_frames(probe, measured_ms, stream->format_.rate, guessed);
    stream->parts_.push_back({path, track_id, gain_db, 1.0f, frames, false, guessed});
    return stream;
}

bool AlbumStream::append(const QString& path, qint64 track_id, double gain_db, int64_t measured_ms)
{
    Decoder probe;
    PcmFormat format = format_;
    if (!probe.open(path, format))
        return false;
    bool guessed = false;
    const int64_t frames = first_frames(probe, measured_ms, format_.rate, guessed);
    std::lock_guard lock(mutex_);
    parts_.push_back({path, track_id, gain_db, factor_of(gain_db - base_gain_db_), frames, false, guessed});
    return true;
}

void AlbumStream::regain(double base_db, int from, const std::function<double(qint64)>& gain_of)
{
    std::vector<qint64> tracks;
    {
        std::lock_guard lock(mutex_);
        base_gain_db_ = base_db;
        for (size_t i = static_cast<size_t>(std::max({from, reading_part_ + 1, 0})); i < parts_.size(); ++i)
            tracks.push_back(parts_[i].track_id);
    }
    // The catalogue is read with the stream free for its reader.
    std::vector<double> gains;
    for (qint64 track : tracks)
        gains.push_back(gain_of(track));
    std::lock_guard lock(mutex_);
    const size_t first = static_cast<size_t>(std::max({from, reading_part_ + 1, 0}));
    for (size_t i = 0; i < gains.size() && first + i < parts_.size(); ++i) {
        Part& part = parts_[first + i];
        if (part.track_id != tracks[i])
            continue;
        part.gain_db = gains[i];
        part.factor = factor_of(gains[i] - base_db);
    }
}

void AlbumStream::drop_after(int index)
{
    std::lock_guard lock(mutex_);
    const size_t keep = static_cast<size_t>(std::max({index, reading_part_, 0}) + 1);
    if (parts_.size() > keep)
        parts_.resize(keep);
}

int AlbumStream::part_count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(parts_.size());
}

qint64 AlbumStream::part_track(int index) const
{
    std::lock_guard lock(mutex_);
    return index >= 0 && index < static_cast<int>(parts_.size()) ? parts_[static_cast<size_t>(index)].track_id : 0;
}

double AlbumStream::part_gain(int index) const
{
    std::lock_guard lock(mutex_);
    return index >= 0 && index < static_cast<int>(parts_.size()) ? parts_[static_cast<size_t>(index)].gain_db : 0.0;
}

int AlbumStream::part_at(int64_t stream_ms) const
{
    std::lock_guard lock(mutex_);
    return part_at_frame(frame_of(stream_ms));
}

void AlbumStream::start_at(int index)
{
    std::lock_guard lock(mutex_);
    origin_ = std::clamp(index, 0, static_cast<int>(parts_.size()) - 1);
}

std::unique_ptr<StreamReader> AlbumStream::open() noexcept
{
    try {
        return std::make_unique<PcmReader>(shared_from_this());
    } catch (...) {
        return nullptr;
    }
}

QStringList AlbumStream::options() const
{
    return {QStringLiteral(":demux=rawaud"), QStringLiteral(":rawaud-fourcc=f32l"),
            QStringLiteral(":rawaud-channels=%1").arg(format_.channels),
            QStringLiteral(":rawaud-samplerate=%1").arg(format_.rate)};
}

int64_t AlbumStream::part_time(int64_t stream_ms) const
{
    std::lock_guard lock(mutex_);
    const int64_t frame = frame_of(stream_ms);
    const int part = part_at_frame(frame);
    int64_t into = frame - start_frame(part);
    // The silence after the last part is not the track's.
    const Part& p = parts_[static_cast<size_t>(part)];
    if (p.exact)
        into = std::min(into, p.frames);
    return into * 1000 / format_.rate;
}

bool AlbumStream::part_length_guessed(int64_t stream_ms) const
{
    std::lock_guard lock(mutex_);
    const Part& part = parts_[static_cast<size_t>(part_at_frame(frame_of(stream_ms)))];
    return part.guessed && !part.exact;
}

int64_t AlbumStream::part_length(int64_t stream_ms) const
{
    std::lock_guard lock(mutex_);
    const int part = part_at_frame(frame_of(stream_ms));
    return parts_[static_cast<size_t>(part)].frames * 1000 / format_.rate;
}

int64_t AlbumStream::stream_time(int64_t part_ms, int64_t stream_ms_now) const
{
    std::lock_guard lock(mutex_);
    const int part = part_at_frame(frame_of(stream_ms_now));
    const int64_t frames = parts_[static_cast<size_t>(part)].frames;
    const int64_t into = std::clamp<int64_t>(part_ms * format_.rate / 1000, 0, frames);
    return (start_frame(part) + into - start_frame(open_origin_)) * 1000 / format_.rate;
}

int64_t AlbumStream::start_frame(int index) const
{
    int64_t frame = 0;
    for (int i = 0; i < index && i < static_cast<int>(parts_.size()); ++i)
        frame += parts_[static_cast<size_t>(i)].frames;
    return frame;
}

int AlbumStream::part_at_frame(int64_t frame) const
{
    int part = 0;
    int64_t start = 0;
    for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
        if (frame < start)
            break;
        part = i;
        start += parts_[static_cast<size_t>(i)].frames;
    }
    // Past the estimated end of the last part: still the last.
    return part;
}

int64_t AlbumStream::frame_of(int64_t stream_ms) const
{
    return start_frame(open_origin_) + std::max<int64_t>(0, stream_ms) * format_.rate / 1000;
}
