/*
 * Measures the loudness, true peak and sounding span of an audio file, or reads just its declared
 * duration. FFmpeg pulls the bytes through callbacks over a QFile, so the stop flag is seen at a
 * read as well as between packets. Decoded frames reach the meter as interleaved floats, and each
 * batch feeds the sound search, libebur128 and the peak resampler together. The meter has to be
 * started with the first frame, then fed, then flushed before its results are read. A failed
 * analysis gives an empty optional and a French error text.
 */
#include "library/loudness/loudness.h"
#include "library/store/path_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}
#include <ebur128.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int IO_BUFFER_SIZE = 64 * 1024;
constexpr int MAX_CHANNELS = 64;
constexpr int MIN_SAMPLE_RATE = 1000;
constexpr int MAX_SAMPLE_RATE = 768000;

// Demuxers of audio files only: no playlist or concatenation format that
// would open other files or URLs, no image or raw guess.
constexpr const char* AUDIO_DEMUXERS =
    "mp3,flac,ogg,mov,wav,w64,aiff,asf,aac,ac3,eac3,dts,ape,wv,mpc,mpc8,matroska,tta,caf,dsf,amr,au,voc,xwma,"
    "oma,tak,shn,truehd,mlp";

// ---- FFmpeg handles -------------------------------------------------------

struct _IoFree {
    // FFmpeg may replace the buffer it was given, so the current one is read from the context and
    // freed, not the one first allocated. This has to come before the context goes.
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct _FormatClose {
    // The format context is marked as using custom I/O, so closing it leaves pb alone; _IoFree
    // releases that separately.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct _CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct _PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct _FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct _SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct _MeterFree {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

QString _av_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// ---- Reading through QFile: any file name Qt opens, and a stop at any read --

struct _Source {
    // The AVIOContext keeps this struct's address as its opaque pointer, so a _Source must stay in
    // place for as long as that context lives.
    QFile file;
    const std::atomic<bool>* stop = nullptr;

    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

int _read_packet(void* opaque, uint8_t* buffer, int size)
{
    auto* source = static_cast<_Source*>(opaque);
    // A distinct code, neither end of file nor I/O error, makes FFmpeg give up its current call;
    // the callers then look at the flag to report a stop.
    if (source->stopped())
        return AVERROR_EXIT;
    const qint64 n = source->file.read(reinterpret_cast<char*>(buffer), size);
    if (n < 0)
        return AVERROR(EIO);
    // FFmpeg expects an explicit end-of-file code where QFile reports the end as zero bytes.
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t _seek(void* opaque, int64_t offset, int whence)
{
    auto* source = static_cast<_Source*>(opaque);
    // FFmpeg asks for the size through the same callback; the file position must not move.
    if (whence & AVSEEK_SIZE)
        return source->file.size();
    qint64 base = 0;
    // AVSEEK_FORCE is only a hint that may be combined with the origin, so it is masked off before
    // the comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = source->file.pos();
        break;
    case SEEK_END:
        base = source->file.size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    // The overflow test runs first, so the sum on the right is evaluated only when it fits. In a
    // file of 1000 bytes, SEEK_END with -200 gives 800, while -1200 gives -200 and is refused.
    if (offset > INT64_MAX - base || base + offset < 0)
        return AVERROR(EINVAL);
    const qint64 target = base + offset;
    return source->file.seek(target) ? target : AVERROR(EIO);
}

int _interrupted(void* opaque)
{
    // The opaque pointer here is the flag itself, not a _Source, and is null when the caller gave
    // no flag. Returning 1 makes FFmpeg abandon a blocking operation.
    const auto* stop = static_cast<const std::atomic<bool>*>(opaque);
    return stop != nullptr && stop->load(std::memory_order_relaxed) ? 1 : 0;
}

// Nothing may be opened besides the file itself.
int _refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// ---- The meter ---------------------------------------------------------------

int _meter_channel(AVChannel channel)
{
    // Loudness weighting depends on the role of a channel: low-frequency channels are left out,
    // and the surround roles weigh more than the front ones. A position not listed still counts,
    // at plain weight.
    switch (channel) {
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
        return EBUR128_UNUSED;
    case AV_CHAN_FRONT_LEFT:
        return EBUR128_LEFT;
    case AV_CHAN_FRONT_RIGHT:
        return EBUR128_RIGHT;
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
        return EBUR128_LEFT_SURROUND;
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
        return EBUR128_RIGHT_SURROUND;
    default:
        return EBUR128_CENTER;  // weight 1
    }
}

// The layout as given, or the usual one for its channel count when the file
// does not say which channel is which.
void _known_layout(const AVChannelLayout& given, AVChannelLayout& out)
{
    // The output is released first, so it must already be a valid layout, zeroed or filled;
    // passing an uninitialised one would free garbage.
    av_channel_layout_uninit(&out);
    if (given.order == AV_CHANNEL_ORDER_NATIVE || given.order == AV_CHANNEL_ORDER_CUSTOM)
        av_channel_layout_copy(&out, &given);
    else
        av_channel_layout_default(&out, given.nb_channels);
}

float _max_abs(const float* s, size_t n)
{
    // Eight running maxima, not one: the compiler turns them into one
    // vector instruction instead of a chain that waits on itself.
    float m[8] = {};
    size_t i = 0;
    // Whole groups of eight go through here and the rest through the loop below: with 19 values,
    // two rounds cover 16 and the last 3 are folded into m[0].
    for (; i + 8 <= n; i += 8)
        for (size_t k = 0; k < 8; ++k)
            m[k] = std::max(m[k], std::fabs(s[i + k]));
    for (; i < n; ++i)
        m[0] = std::max(m[0], std::fabs(s[i]));
    return *std::max_element(m, m + 8);
}

// Resamples a stream to 192 kHz and keeps the highest absolute value per
// channel: the true peak as ffmpeg's ebur128 filter reads it (swresample's
// windowed-sinc filter, four times at 48 kHz). Far cheaper than libebur128's
// own true-peak mode, whose scalar interpolator costs twice the rest of the
// analysis, decoding included.
class _TruePeak {
public:
    // Returns an empty string on success and an error text otherwise, the same convention as
    // _Meter::start, which passes the result on.
    QString start(const AVChannelLayout& layout, int rate)
    {
        channels_ = layout.nb_channels;
        // swr_ stays null at these rates, which makes add() a no-op and leaves peak_ at 0;
        // _Meter::true_peak then falls back on the highest sample.
        if (rate >= TRUE_PEAK_RATE)
            return QString();  // the samples are the peaks
        AVChannelLayout copy{};
        av_channel_layout_copy(&copy, &layout);
        SwrContext* swr = nullptr;
        // Input and output share one layout, so channels are never mixed. The output is planar,
        // which gives each channel its own plane to scan.
        const bool ready = swr_alloc_set_opts2(&swr, &copy, AV_SAMPLE_FMT_FLTP, TRUE_PEAK_RATE, &copy,
                                               AV_SAMPLE_FMT_FLT, rate, 0, nullptr)
                               >= 0
                           && swr_init(swr) >= 0;
        av_channel_layout_uninit(&copy);
        if (!ready) {
            swr_free(&swr);
            return QStringLiteral("rééchantillonnage impossible");
        }
        swr_.reset(swr);
        planes_.resize(static_cast<size_t>(channels_));
        outputs_.resize(static_cast<size_t>(channels_));
        return QString();
    }

    bool add(const float* interleaved, int frames)
    {
        // Without a resampler there is nothing to do, and that is a success.
        if (!swr_)
            return true;
        // A negative error code is still zero or less after the + 1, so the test below catches it
        // as well.
        const int capacity = swr_get_out_samples(swr_.get(), frames) + 1;
        if (capacity <= 0)
            return false;
        for (int c = 0; c < channels_; ++c) {
            // The pointers are taken again at each call because resize may move the storage. The
            // vectors keep their capacity, so frames of a steady size stop allocating.
            planes_[c].resize(static_cast<size_t>(capacity));
            outputs_[c] = reinterpret_cast<uint8_t*>(planes_[c].data());
        }
        const auto* in = reinterpret_cast<const uint8_t*>(interleaved);
        // The resampler keeps some input back for its filter, so got can differ from the plain
        // ratio: 1024 frames at 48 kHz yield about 4096. Only the first got values of each plane
        // are valid.
        const int got = swr_convert(swr_.get(), outputs_.data(), capacity, &in, frames);
        if (got < 0)
            return false;
        for (int c = 0; c < channels_; ++c)
            peak_ = std::max(peak_, _max_abs(planes_[c].data(), static_cast<size_t>(got)));
        return true;
    }

    float peak() const { return peak_; }

private:
    static constexpr int TRUE_PEAK_RATE = 192000;
    std::unique_ptr<SwrContext, _SwrFree> swr_;
    int channels_ = 0;
    std::vector<std::vector<float>> planes_;
    std::vector<uint8_t*> outputs_;
    float peak_ = 0.0f;
};

// libebur128 measures the loudness, _TruePeak the peaks; both take the float
// interleaved samples every frame is converted to.
class _Meter {
public:
    _Meter() = default;
    ~_Meter()
    {
        // Channel layouts are C structs that can own a channel map, so they are released by hand;
        // that is also why copying is disabled.
        av_channel_layout_uninit(&layout_);
        av_channel_layout_uninit(&swr_layout_);
    }
    _Meter(const _Meter&) = delete;
    _Meter& operator=(const _Meter&) = delete;

    // The meter takes the layout and rate of the first decoded frame; later
    // frames in another layout or rate are converted to them.
    QString start(const AVFrame* frame)
    {
        // These two values become the reference for the whole file: later frames are converted to
        // them, and frame numbers and durations are counted at this rate.
        channels_ = frame->ch_layout.nb_channels;
        rate_ = frame->sample_rate;
        if (channels_ < 1 || channels_ > MAX_CHANNELS)
            return QStringLiteral("nombre de canaux non pris en charge (%1)").arg(channels_);
        if (rate_ < MIN_SAMPLE_RATE || rate_ > MAX_SAMPLE_RATE)
            return QStringLiteral("fréquence d'échantillonnage non prise en charge (%1 Hz)").arg(rate_);
        // The histogram keeps the gating memory fixed whatever the length.
        state_.reset(ebur128_init(static_cast<unsigned>(channels_), static_cast<unsigned long>(rate_),
                                  EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM));
        if (!state_)
            return QStringLiteral("mémoire insuffisante");
        // The filled-in layout is kept, so that the channel roles below, the peak resampler and
        // the converter agree on which channel is which.
        _known_layout(frame->ch_layout, layout_);
        for (int i = 0; i < channels_; ++i)
            ebur128_set_channel(state_.get(), static_cast<unsigned>(i),
                                _meter_channel(av_channel_layout_channel_from_index(&layout_, static_cast<unsigned>(i))));
        return true_peak_.start(layout_, rate_);
    }

    bool started() const { return state_ != nullptr; }
    qint64 frames() const { return frames_; }
    int rate() const { return rate_; }

    // False when the samples cannot be converted or libebur128 runs out of
    // memory.
    bool add(const AVFrame* frame)
    {
        // Interleaved floats that already match go straight to the meter, with all channels in the
        // first data pointer. Everything else takes the converter path.
        if (frame->format == AV_SAMPLE_FMT_FLT && frame->sample_rate == rate_
            && frame->ch_layout.nb_channels == channels_) {
            // Samples the converter still holds come first.
            return flush() && _take(reinterpret_cast<const float*>(frame->extended_data[0]), frame->nb_samples);
        }
        return _add_converted(frame);
    }

    // What the converter still holds. The true-peak resampler is not
    // drained: its tail would be the ringing of a cut to silence after the
    // last sample, a peak the file does not have.
    bool flush()
    {
        if (!swr_)
            return true;
        // A null input tells swresample to hand over the samples it has buffered.
        const bool ok = _drain_converter(nullptr, 0);
        // A drained converter is dropped, so the next frame that needs one builds it afresh.
        swr_.reset();
        return ok;
    }

    // Frame numbers of the first and last sample above the threshold; -1 when none.
    qint64 first_sound() const { return first_sound_; }
    qint64 last_sound() const { return last_sound_; }

    double integrated() const
    {
        // Starts at minus infinity, so a failed query reads like a file too quiet to measure;
        // _analyse refuses both as not finite.
        double lufs = -HUGE_VAL;
        ebur128_loudness_global(state_.get(), &lufs);
        return lufs;
    }

    // Never below the highest sample.
    double true_peak() const { return std::max(true_peak_.peak(), sample_peak_); }

private:
    // Both the direct and the converted path end here, so the loudness, peaks, sound positions and
    // frame count all describe the same samples.
    bool _take(const float* interleaved, int n)
    {
        if (n <= 0)
            return true;
        const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels_);
        // Must run before frames_ grows: at this point frames_ is the number of the first frame in
        // this batch.
        _note_sound(interleaved, count);
        sample_peak_ = std::max(sample_peak_, _max_abs(interleaved, count));
        if (ebur128_add_frames_float(state_.get(), interleaved, static_cast<size_t>(n)) != EBUR128_SUCCESS
            || !true_peak_.add(interleaved, n))
            return false;
        frames_ += n;
        return true;
    }

    // Only the first loud sample of the file and the last one of each frame
    // are looked for: a frame with sound is read from its end and stops at
    // once.
    void _note_sound(const float* s, size_t count)
    {
        const auto threshold = static_cast<float>(SOUND_THRESHOLD_AMPLITUDE);
        const auto loud = [threshold](float v) { return std::fabs(v) > threshold; };
        if (first_sound_ < 0) {
            const float* hit = std::find_if(s, s + count, loud);
            if (hit == s + count)
                return;
            // The index counts samples of all channels, so it is divided down to a frame. In
            // stereo, index 7 of a batch starting at frame 1000 is frame 1003.
            first_sound_ = frames_ + static_cast<qint64>((hit - s) / channels_);
        }
        // The decrement sits in the test because i is unsigned: the body sees count - 1 down to 0
        // without wrapping below zero.
        for (size_t i = count; i-- > 0;)
            if (loud(s[i])) {
                last_sound_ = frames_ + static_cast<qint64>(i / static_cast<size_t>(channels_));
                return;
            }
    }

    // Any other sample format, layout or rate goes through swresample, which
    // also interleaves planar frames (most lossy decoders give those).
    bool _add_converted(const AVFrame* frame)
    {
        const auto format = static_cast<AVSampleFormat>(frame->format);
        // The comparison uses the frame's own layout as it was received, not the filled-in one, so
        // a stream that never names its channels does not rebuild the converter at each frame.
        if (!swr_ || format != swr_format_ || frame->sample_rate != swr_rate_
            || av_channel_layout_compare(&frame->ch_layout, &swr_layout_) != 0) {
            // The old converter's last samples belong before this frame, so they are metered
            // before it is replaced.
            if (!flush())
                return false;
            av_channel_layout_uninit(&swr_layout_);
            av_channel_layout_copy(&swr_layout_, &frame->ch_layout);
            SwrContext* swr = nullptr;
            AVChannelLayout in_layout{};
            _known_layout(frame->ch_layout, in_layout);
            // The output side is fixed to the meter's layout and rate; only the input side follows
            // the frame.
            const bool ready = swr_alloc_set_opts2(&swr, &layout_, AV_SAMPLE_FMT_FLT, rate_, &in_layout, format,
                                                   frame->sample_rate, 0, nullptr)
                                   >= 0
                               && swr_init(swr) >= 0;
            av_channel_layout_uninit(&in_layout);
            if (!ready) {
                swr_free(&swr);
                return false;
            }
            swr_.reset(swr);
            swr_format_ = format;
            swr_rate_ = frame->sample_rate;
        }
        // extended_data also reaches the planes beyond those that fit in the frame's fixed data
        // array, which planar audio with many channels needs.
        return _drain_converter(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    bool _drain_converter(const uint8_t** in, int in_samples)
    {
        const int capacity = swr_get_out_samples(swr_.get(), in_samples) + 1;
        if (capacity <= 0)
            return false;
        // Room for capacity frames of all channels; the meter's channel count applies because this
        // is the converter's output side.
        converted_.resize(static_cast<size_t>(capacity) * static_cast<size_t>(channels_));
        auto* out = reinterpret_cast<uint8_t*>(converted_.data());
        const int got = swr_convert(swr_.get(), &out, capacity, in, in_samples);
        return got >= 0 && _take(converted_.data(), got);
    }

    std::unique_ptr<ebur128_state, _MeterFree> state_;
    _TruePeak true_peak_;
    float sample_peak_ = 0.0f;
    AVChannelLayout layout_{};
    int channels_ = 0;
    int rate_ = 0;
    // Counted after conversion, at rate_, so it stays a consistent clock even if the source
    // changes rate midway.
    qint64 frames_ = 0;
    qint64 first_sound_ = -1;
    qint64 last_sound_ = -1;
    // Frames the meter cannot take as they are.
    std::unique_ptr<SwrContext, _SwrFree> swr_;
    AVSampleFormat swr_format_ = AV_SAMPLE_FMT_NONE;
    int swr_rate_ = 0;
    AVChannelLayout swr_layout_{};
    std::vector<float> converted_;
};

// Rounds down to a whole millisecond: 132300 frames at 44100 Hz give 3000. The rate must not be
// zero, which the range check in _Meter::start ensures.
qint64 _ms(qint64 frames, int rate) { return frames * 1000 / rate; }

// The declared length of the audio stream when the container states it (not
// guessed from the bit rate); -1 otherwise.
qint64 _declared_ms(const AVFormatContext* format, const AVStream* stream)
{
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return -1;
    // The stream's own duration comes first, in units of its time base: 441000 units of 1/44100 s
    // become 10000 ms.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    // The container's duration is in microseconds, hence the division by 1000.
    if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
        return format->duration / (AV_TIME_BASE / 1000);
    return -1;
}

// The file opened through QFile by an audio demuxer, its streams probed.
struct _Input {
    // Declared first so that it is destroyed last: members go in reverse order, the format, then
    // the I/O context, then the file they read.
    _Source source;
    std::unique_ptr<AVIOContext, _IoFree> io;  // outlives the format, which reads through it
    std::unique_ptr<AVFormatContext, _FormatClose> format;
};

// Shared by the full analysis and the duration probe. On false, error is set and whatever was
// already stored in input is released by its owners.
bool _open_input(const QString& path, const std::atomic<bool>* stop, _Input& input, QString& error)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    const auto fail = [&error](const QString& why) {
        error = why;
        return false;
    };
    _Source& source = input.source;
    source.stop = stop;
    // Unbuffered because the AVIOContext below already reads in blocks through its own buffer.
    if (!open_for_reading(source.file, path, QIODevice::Unbuffered))
        return fail(QStringLiteral("impossible d'ouvrir le fichier : %1").arg(source.file.errorString()));

    // The buffer must come from av_malloc, since FFmpeg may free or reallocate it.
    auto* io_buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_SIZE));
    if (!io_buffer)
        return fail(QStringLiteral("mémoire insuffisante"));
    input.io.reset(avio_alloc_context(io_buffer, IO_BUFFER_SIZE, 0, &source, &_read_packet, nullptr, &_seek));
    if (!input.io) {
        // Ownership passes to the context only if it was created, so here the buffer is still ours
        // to free.
        av_free(io_buffer);
        return fail(QStringLiteral("mémoire insuffisante"));
    }

    AVFormatContext* raw_format = avformat_alloc_context();
    if (!raw_format)
        return fail(QStringLiteral("mémoire insuffisante"));
    raw_format->pb = input.io.get();
    // Marks pb as belonging to the caller, so FFmpeg does not close it, even when opening fails.
    raw_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw_format->interrupt_callback = {&_interrupted, const_cast<std::atomic<bool>*>(stop)};
    raw_format->io_open = &_refuse_open;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", AUDIO_DEMUXERS, 0);
    // On failure avformat_open_input frees the context itself.
    const int opened = avformat_open_input(&raw_format, nullptr, nullptr, &options);
    av_dict_free(&options);
    // A stop makes the open fail too, so the flag is checked first to avoid reporting an unknown
    // format.
    if (opened < 0)
        return fail(stopped() ? QStringLiteral("arrêté")
                              : QStringLiteral("format non reconnu : %1").arg(_av_error(opened)));
    input.format.reset(raw_format);
    if (const int rc = avformat_find_stream_info(input.format.get(), nullptr); rc < 0)
        return fail(stopped() ? QStringLiteral("arrêté")
                              : QStringLiteral("flux illisible : %1").arg(_av_error(rc)));
    return true;
}

std::optional<LoudnessFigures> _analyse(const QString& path, const std::atomic<bool>* stop,
                                        const LoudnessLimits& limits, QString& error,
                                        const std::function<void()>& between_packets)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    const auto fail = [&error](const QString& why) {
        error = why;
        return std::nullopt;
    };

    _Input input;
    if (!_open_input(path, stop, input, error))
        return std::nullopt;
    const std::unique_ptr<AVFormatContext, _FormatClose>& format = input.format;

    const AVCodec* codec = nullptr;
    const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (audio < 0 || codec == nullptr)
        return fail(QStringLiteral("aucun flux audio décodable"));
    // Lets the demuxer skip the other streams, such as cover art or video. The index test in the
    // read loop still covers packets delivered anyway.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != audio)
            format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = format->streams[audio];

    std::unique_ptr<AVCodecContext, _CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return fail(QStringLiteral("mémoire insuffisante"));
    decoder->thread_count = 1;
    // The decoder needs the unit of the packet timestamps to interpret them.
    decoder->pkt_timebase = stream->time_base;
    if (const int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0)
        return fail(QStringLiteral("décodeur indisponible : %1").arg(_av_error(rc)));

    std::unique_ptr<AVPacket, _PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, _FrameFree> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(QStringLiteral("mémoire insuffisante"));

    _Meter meter;
    QString meter_error;
    qint64 max_frames = -1;
    int packets = 0;
    int bad_packets = 0;
    // Drains the decoder's frames into the meter; false ends the analysis.
    const auto drain = [&]() {
        // One packet can yield several frames or none, so this runs until the decoder asks for
        // more input or reports its end. A decoding error is counted and the file goes on.
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                ++bad_packets;
                return true;
            }
            bool ok = true;
            if (!meter.started()) {
                meter_error = meter.start(frame.get());
                ok = meter_error.isEmpty();
                // Whole seconds and leftover milliseconds are multiplied apart, which keeps the
                // products small without losing the fraction: 90500 ms at 44100 Hz is 90 * 44100 +
                // 500 * 44100 / 1000 = 3991050 frames.
                if (ok)
                    max_frames = limits.max_decoded_ms / 1000 * meter.rate()
                                 + limits.max_decoded_ms % 1000 * meter.rate() / 1000;
            }
            if (ok && !meter.add(frame.get())) {
                meter_error = QStringLiteral("échantillons non convertibles");
                ok = false;
            }
            av_frame_unref(frame.get());
            if (!ok)
                return false;
            // Checked after each frame, so an overlong file is abandoned as soon as it passes the
            // limit, whatever length it declares.
            if (meter.frames() > max_frames) {
                meter_error = QStringLiteral("plus long que %1 min").arg(limits.max_decoded_ms / 60000.0);
                return false;
            }
        }
    };

    for (;;) {
        if (between_packets)
            between_packets();
        if (stopped())
            return fail(QStringLiteral("arrêté"));
        const int rc = av_read_frame(format.get(), packet.get());
        // A failing disk must not pass for the end of the file, or a partial measure would be
        // returned as complete.
        if (rc == AVERROR(EIO))
            return fail(QStringLiteral("erreur de lecture"));
        if (rc < 0)
            break;  // the end, or data the demuxer cannot follow: what came before counts
        if (packet->stream_index != audio) {
            av_packet_unref(packet.get());
            continue;
        }
        ++packets;
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            ++bad_packets;  // a damaged packet is skipped, as players do
        if (!drain())
            return fail(meter_error);
    }
    // A stop seen inside a read also ends the loop through a negative code, so the flag is tested
    // again before the result is taken as whole.
    if (stopped())
        return fail(QStringLiteral("arrêté"));
    // A null packet puts the decoder in draining mode, which releases the frames it was still
    // holding back.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return fail(meter_error);
    if (!meter.started())
        return fail(QStringLiteral("aucun échantillon décodé"));
    // Must precede any use of frames(), the sound positions or the loudness, since the converter's
    // last samples still count towards them.
    if (!meter.flush())
        return fail(QStringLiteral("échantillons non convertibles"));
    // Refuses the file when more than half is bad: 3 out of 5 fails, 2 out of 4 passes.
    if (bad_packets * 2 > packets)
        return fail(QStringLiteral("données audio illisibles (%1 paquets sur %2)").arg(bad_packets).arg(packets));

    LoudnessFigures figures;
    figures.duration_ms = _ms(meter.frames(), meter.rate());
    const qint64 declared = _declared_ms(format.get(), stream);
    // The tolerance is one second or 2 % of the declared length, whichever is larger. With 200000
    // ms declared, anything under 196000 is refused; with 30000 declared, anything under 29000.
    if (declared > 0 && figures.duration_ms + std::max<qint64>(1000, declared / 50) < declared)
        return fail(QStringLiteral("fichier tronqué (%1 ms décodées sur %2 ms annoncées)")
                        .arg(figures.duration_ms)
                        .arg(declared));
    if (meter.first_sound() < 0)
        return fail(QStringLiteral("aucun son au-dessus de -60 dBFS"));
    const double lufs = meter.integrated();
    const double peak = meter.true_peak();
    // Written as a negated comparison so that a NaN peak is refused too; zero would make the
    // logarithm below infinite.
    if (!std::isfinite(lufs) || !(peak > 0.0) || !std::isfinite(peak))
        return fail(QStringLiteral("son trop court ou trop faible pour être mesuré"));

    const qint64 rate = meter.rate();
    // Numbers the block a frame falls in, rounding down. If blocks were 100 ms, frame 70000 at 48
    // kHz would be in block 14, giving a start of 1400 ms or an end of 1500.
    const auto block_of = [rate](qint64 frame) { return frame * (1000 / SOUND_BLOCK_MS) / rate; };
    figures.integrated_lufs = lufs;
    // Full scale, 1.0, is 0 dB; a peak of 0.5 gives about -6.02, and one above full scale gives a
    // positive figure.
    figures.true_peak_dbtp = 20.0 * std::log10(peak);
    figures.sound_start_ms = block_of(meter.first_sound()) * SOUND_BLOCK_MS;
    // The end is that of the block holding the last loud frame, capped because the final block can
    // reach past the end of the file.
    figures.sound_end_ms = std::min(figures.duration_ms, (block_of(meter.last_sound()) + 1) * SOUND_BLOCK_MS);
    return figures;
}

}  // namespace

// Returns seconds, with 0.0 standing for both a file that cannot be opened and a length that is
// not stated. Nothing is decoded.
double probe_duration(const QString& path)
{
    try {
        _Input input;
        QString error;
        if (!_open_input(path, nullptr, input, error))
            return 0.0;
        // No decoder is requested, so the duration can be read even when this FFmpeg build cannot
        // decode the stream.
        const int audio = av_find_best_stream(input.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0)
            return 0.0;
        const qint64 ms = _declared_ms(input.format.get(), input.format->streams[audio]);
        return ms > 0 ? ms / 1000.0 : 0.0;
    } catch (const std::exception&) {
        return 0.0;
    }
}

std::optional<LoudnessFigures> analyse_loudness(const QString& path, const std::atomic<bool>* stop, QString* error,
                                                const LoudnessLimits& limits,
                                                const std::function<void()>& between_packets)
{
    // FFmpeg would write a line to stderr for every damaged packet; what
    // matters reaches the caller as the error text.
    static std::once_flag quiet;
    // The log level is global to the process, so this silences FFmpeg for other users of it too;
    // once is enough, even with analyses on several threads.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    QString why;
    std::optional<LoudnessFigures> figures = _analyse(path, stop, limits, why, between_packets);
    // The caller's string is cleared on success, so a message from an earlier call does not
    // linger. A null pointer means the text is not wanted.
    if (error)
        *error = figures ? QString() : why;
    return figures;
}
