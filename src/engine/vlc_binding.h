#pragma once
// The engine binding: a libVLC loaded at run time with the entry points the
// program uses, and the four owned handle types the playback code goes through.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class VlcError : public std::runtime_error {
public:
    explicit VlcError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The libVLC 3 entry points the program uses, with their C signatures.
struct VlcApi {
    void* (*libvlc_new)(int, const char* const*) = nullptr;
    void (*libvlc_release)(void*) = nullptr;
    void* (*libvlc_media_new_path)(void*, const char*) = nullptr;
    void (*libvlc_media_release)(void*) = nullptr;
    void* (*libvlc_media_player_new)(void*) = nullptr;
    void (*libvlc_media_player_release)(void*) = nullptr;
    void (*libvlc_media_player_set_media)(void*, void*) = nullptr;
    int (*libvlc_media_player_play)(void*) = nullptr;
    void (*libvlc_media_player_pause)(void*) = nullptr;
    void (*libvlc_media_player_stop)(void*) = nullptr;
    int (*libvlc_media_player_is_playing)(void*) = nullptr;
    int (*libvlc_media_player_get_state)(void*) = nullptr;
    int64_t (*libvlc_media_player_get_length)(void*) = nullptr;
    int64_t (*libvlc_media_player_get_time)(void*) = nullptr;
    void (*libvlc_media_player_set_time)(void*, int64_t) = nullptr;
    int (*libvlc_audio_set_volume)(void*, int) = nullptr;
    void* (*libvlc_audio_equalizer_new)() = nullptr;
    void (*libvlc_audio_equalizer_release)(void*) = nullptr;
    int (*libvlc_audio_equalizer_set_preamp)(void*, float) = nullptr;
    int (*libvlc_audio_equalizer_set_amp_at_index)(void*, float, unsigned) = nullptr;
    int (*libvlc_media_player_set_equalizer)(void*, void*) = nullptr;
    // The read callback returns ssize_t, which is ptrdiff_t's width on
    // every target (long is narrower on 64-bit Windows).
    void* (*libvlc_media_new_callbacks)(void*, int (*)(void*, void**, uint64_t*),
                                        std::ptrdiff_t (*)(void*, unsigned char*, size_t), int (*)(void*, uint64_t),
                                        void (*)(void*), void*) = nullptr;
    void (*libvlc_media_add_option)(void*, const char*) = nullptr;
};

// Bytes the program makes itself, read by libVLC on its own threads. One
// reader per opening of the media; read and seek never throw.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    // Up to `size` bytes; 0 at the end, -1 on an error.
    virtual long read(unsigned char* buffer, size_t size) noexcept = 0;
    virtual bool seek(uint64_t offset) noexcept = 0;
};

// A media made of consecutive parts (an album's tracks in one stream): the
// player it is set on reports and takes times within the part being heard.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Null when nothing can be read; called on a libVLC thread.
    virtual std::unique_ptr<StreamReader> open() noexcept = 0;
    // Media options telling libVLC how to read the bytes (":demux=...").
    virtual QStringList options() const = 0;
    // The engine's position in the stream, in ms, to the part's own time
    // and length, and a time in the part heard back to the stream's.
    virtual int64_t part_time(int64_t stream_ms) const = 0;
    virtual int64_t part_length(int64_t stream_ms) const = 0;
    virtual int64_t stream_time(int64_t part_ms, int64_t stream_ms_now) const = 0;
};

// One loaded libVLC. Every handle holds it, so the code behind its entry
// points stays mapped as long as anything made from it lives.
class VlcLibrary {
public:
    ~VlcLibrary();
    VlcLibrary(const VlcLibrary&) = delete;
    VlcLibrary& operator=(const VlcLibrary&) = delete;

    const VlcApi& api() const { return api_; }
    const QString& path() const { return path_; }

private:
    friend std::shared_ptr<VlcLibrary> load_vlc_library(const QString& path);
    VlcLibrary() = default;
    void* module_ = nullptr;
    QString path_;
    VlcApi api_;
};

// Loads the library at `path` (a bare name goes through the system's search)
// and resolves the entry points it uses. Throws VlcError with the system's
// load or lookup text.
std::shared_ptr<VlcLibrary> load_vlc_library(const QString& path);

class Media;
class MediaPlayer;

class Instance : public std::enable_shared_from_this<Instance> {
public:
    // Empty options are dropped. Throws VlcError on a null handle.
    Instance(const QVariantList& options, std::shared_ptr<VlcLibrary> library);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    std::shared_ptr<MediaPlayer> media_player_new();
    std::shared_ptr<Media> media_new(const QString& path);
    // A media read from `source`; `label` names it in messages.
    std::shared_ptr<Media> media_new_stream(std::shared_ptr<StreamSource> source, const QString& label);

    void* handle() const { return handle_; }
    const std::shared_ptr<VlcLibrary>& library() const { return library_; }

private:
    std::shared_ptr<VlcLibrary> library_;
    void* handle_ = nullptr;
};

// A media made from a path as the library stores it: its text is handed to
// libVLC unchanged.
class Media {
public:
    Media(std::shared_ptr<Instance> instance, const QString& path);
    Media(std::shared_ptr<Instance> instance, std::shared_ptr<StreamSource> source, const QString& label);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    void* handle() const { return handle_; }
    const QString& path() const { return path_; }
    const std::shared_ptr<StreamSource>& source() const { return source_; }

private:
    std::shared_ptr<Instance> _instance;
    void* handle_ = nullptr;
    QString path_;
    std::shared_ptr<StreamSource> source_;
    void* opaque_ = nullptr;  // what libVLC's stream callbacks are given
};

class AudioEqualizer {
public:
    explicit AudioEqualizer(std::shared_ptr<VlcLibrary> library);
    ~AudioEqualizer();
    AudioEqualizer(const AudioEqualizer&) = delete;
    AudioEqualizer& operator=(const AudioEqualizer&) = delete;

    int set_preamp(double value);
    int set_amp_at_index(double value, int index);
    void* handle() const { return handle_; }

private:
    std::shared_ptr<VlcLibrary> library_;
    void* handle_ = nullptr;
};

class MediaPlayer {
public:
    explicit MediaPlayer(std::shared_ptr<Instance> instance);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void set_media(std::shared_ptr<Media> media);
    // Starts playing. When the engine refused the last volume (libVLC drops
    // it while a stopped player has no audio output), the libVLC player is
    // first replaced by a fresh one holding the same media, equalizer and
    // that volume, so a deck never sounds at libVLC's default 100 %.
    int play();
    void pause();
    void stop();
    bool is_playing();
    // libVLC's libvlc_state_t.
    enum class State { Idle = 0, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };
    State state();
    // For a media made of parts, these are within the part heard.
    int64_t get_length();
    int64_t get_time();
    void set_time(double value);
    // The engine's own position, in the whole media.
    int64_t get_stream_time();
    int audio_set_volume(double value);
    int audio_set_equalizer(std::shared_ptr<AudioEqualizer> equalizer);

    // True while the engine has refused the last volume given.
    bool volume_pending() const { return volume_pending_; }

    const std::shared_ptr<Media>& media() const { return _media; }
    const std::shared_ptr<AudioEqualizer>& equalizer() const { return _equalizer; }
    void* handle() const { return handle_; }

private:
    void _renew_handle();

    std::shared_ptr<Instance> _instance;
    std::shared_ptr<Media> _media;
    std::shared_ptr<AudioEqualizer> _equalizer;
    void* handle_ = nullptr;
    int wanted_volume_ = 0;
    bool volume_pending_ = false;
};
