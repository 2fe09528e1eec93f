#include "engine/vlc_binding.h"

#include <QDir>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/dynlib.h"
#include "library/store/path_text.h"

namespace {

template <class Fn>
void resolve(void* module, const char* name, Fn& slot)
{
    std::string error;
    void* address = dynlib::symbol(module, name, error);
    if (address == nullptr)
        throw VlcError(QString::fromStdString(error));
    slot = reinterpret_cast<Fn>(address);
}

int whole(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::trunc(value));
}
}  // namespace

VlcLibrary::~VlcLibrary()
{
    // The code stays mapped until the process ends: libVLC keeps threads and
    // atexit handlers of its own that must not outlive their code.
}

std::shared_ptr<VlcLibrary> load_vlc_library(const QString& path)
{
    std::string error;
    void* module = dynlib::open(path.toStdString(), error);
    if (module == nullptr)
        throw VlcError(QString::fromStdString(error));
    std::shared_ptr<VlcLibrary> library(new VlcLibrary);
    library->module_ = module;
    library->path_ = path;
    VlcApi& a = library->api_;
    resolve(module, "libvlc_new", a.libvlc_new);
    resolve(module, "libvlc_release", a.libvlc_release);
    resolve(module, "libvlc_media_new_path", a.libvlc_media_new_path);
    resolve(module, "libvlc_media_release", a.libvlc_media_release);
    resolve(module, "libvlc_media_player_new", a.libvlc_media_player_new);
    resolve(module, "libvlc_media_player_release", a.libvlc_media_player_release);
    resolve(module, "libvlc_media_player_set_media", a.libvlc_media_player_set_media);
    resolve(module, "libvlc_media_player_play", a.libvlc_media_player_play);
    resolve(module, "libvlc_media_player_pause", a.libvlc_media_player_pause);
    resolve(module, "libvlc_media_player_stop", a.libvlc_media_player_stop);
    resolve(module, "libvlc_media_player_is_playing", a.libvlc_media_player_is_playing);
    resolve(module, "libvlc_media_player_get_state", a.libvlc_media_player_get_state);
    resolve(module, "libvlc_media_player_get_length", a.libvlc_media_player_get_length);
    resolve(module, "libvlc_media_player_get_time", a.libvlc_media_player_get_time);
    resolve(module, "libvlc_media_player_set_time", a.libvlc_media_player_set_time);
    resolve(module, "libvlc_audio_set_volume", a.libvlc_audio_set_volume);
    resolve(module, "libvlc_audio_equalizer_new", a.libvlc_audio_equalizer_new);
    resolve(module, "libvlc_audio_equalizer_release", a.libvlc_audio_equalizer_release);
    resolve(module, "libvlc_audio_equalizer_set_preamp", a.libvlc_audio_equalizer_set_preamp);
    resolve(module, "libvlc_audio_equalizer_set_amp_at_index", a.libvlc_audio_equalizer_set_amp_at_index);
    resolve(module, "libvlc_media_player_set_equalizer", a.libvlc_media_player_set_equalizer);
    resolve(module, "libvlc_media_new_callbacks", a.libvlc_media_new_callbacks);
    resolve(module, "libvlc_media_add_option", a.libvlc_media_add_option);
    return library;
}

// ---- Instance

Instance::Instance(const QVariantList& options, std::shared_ptr<VlcLibrary> library) : library_(std::move(library))
{
    if (!library_)
        throw VlcError(QStringLiteral("Impossible d'initialiser libVLC/Velora Audio Engine"));
    std::vector<std::string> kept;
    for (const QVariant& option : options) {
        if (!option.isValid() || option.isNull())
            continue;
        const QString text = option.toString();
        if (text.isEmpty())
            continue;
        kept.push_back(text.toStdString());
    }
    std::vector<const char*> argv;
    for (const std::string& s : kept)
        argv.push_back(s.c_str());
    handle_ = library_->api().libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    if (handle_ == nullptr)
        throw VlcError(QStringLiteral("Impossible d'initialiser libVLC/Velora Audio Engine"));
}

Instance::~Instance()
{
    if (handle_ != nullptr) {
        try {
            library_->api().libvlc_release(handle_);
        } catch (...) {
        }
        handle_ = nullptr;
    }
}

std::shared_ptr<MediaPlayer> Instance::media_player_new() { return std::make_shared<MediaPlayer>(shared_from_this()); }

std::shared_ptr<Media> Instance::media_new(const QString& path)
{
    return std::make_shared<Media>(shared_from_this(), path);
}

std::shared_ptr<Media> Instance::media_new_stream(std::shared_ptr<StreamSource> source, const QString& label)
{
    return std::make_shared<Media>(shared_from_this(), std::move(source), label);
}

// ---- Stream callbacks, on libVLC's threads: nothing may be thrown across them

namespace {
// What libVLC holds between open and close: the source stays alive while a
// reader of it runs, whatever the program let go meanwhile.
struct _OpenStream {
    std::shared_ptr<StreamSource> source;
    std::unique_ptr<StreamReader> reader;
};

int _stream_open(void* opaque, void** datap, uint64_t* sizep)
{
    *datap = nullptr;
    *sizep = UINT64_MAX;  // unknown: the stream grows as parts are added
    try {
        auto* source = static_cast<std::shared_ptr<StreamSource>*>(opaque);
        auto open = std::make_unique<_OpenStream>();
        open->source = *source;
        open->reader = open->source->open();
        if (!open->reader)
            return -1;
        *datap = open.release();
        return 0;
    } catch (...) {
        return -1;
    }
}

std::ptrdiff_t _stream_read(void* data, unsigned char* buffer, size_t size)
{
    return static_cast<_OpenStream*>(data)->reader->read(buffer, size);
}

int _stream_seek(void* data, uint64_t offset)
{
    return static_cast<_OpenStream*>(data)->reader->seek(offset) ? 0 : -1;
}

void _stream_close(void* data) { delete static_cast<_OpenStream*>(data); }
}  // namespace

// ---- Media

Media::Media(std::shared_ptr<Instance> instance, const QString& path)
    : _instance(std::move(instance)), path_(path)
{
    handle_ = _instance->library()->api().libvlc_media_new_path(_instance->handle(),
#ifdef _WIN32
                                                                       path_.toUtf8().constData());
#else
                                                                       native_path(path_).constData());
#endif
    if (handle_ == nullptr)
        throw VlcError(QStringLiteral("Impossible de charger le média: %1").arg(path_));
}

Media::Media(std::shared_ptr<Instance> instance, std::shared_ptr<StreamSource> source, const QString& label)
    : _instance(std::move(instance)), path_(label), source_(std::move(source))
{
    const VlcApi& api = _instance->library()->api();
    // libVLC keeps the pointer until the media's last reference goes, which
    // may be after this object: it owns a copy of the handle on the source,
    // freed after that last reference (the destructor below).
    opaque_ = new std::shared_ptr<StreamSource>(source_);
    handle_ = api.libvlc_media_new_callbacks(_instance->handle(), _stream_open, _stream_read, _stream_seek,
                                             _stream_close, opaque_);
    if (handle_ == nullptr) {
        delete static_cast<std::shared_ptr<StreamSource>*>(opaque_);
        opaque_ = nullptr;
        throw VlcError(QStringLiteral("Impossible de charger le média: %1").arg(path_));
    }
    for (const QString& option : source_->options())
        api.libvlc_media_add_option(handle_, option.toUtf8().constData());
}

Media::~Media()
{
    if (handle_ != nullptr) {
        try {
            _instance->library()->api().libvlc_media_release(handle_);
        } catch (...) {
        }
        handle_ = nullptr;
    }
    // Every player let go of this media before it (they hold it), and each
    // stop of theirs closed its reader: no libVLC thread opens it any more.
    delete static_cast<std::shared_ptr<StreamSource>*>(opaque_);
}

// ---- AudioEqualizer

AudioEqualizer::AudioEqualizer(std::shared_ptr<VlcLibrary> library) : library_(std::move(library))
{
    if (library_)
        handle_ = library_->api().libvlc_audio_equalizer_new();
    if (handle_ == nullptr)
        throw VlcError(QStringLiteral("Impossible de créer l'equalizer libVLC"));
}

AudioEqualizer::~AudioEqualizer()
{
    if (handle_ != nullptr) {
        try {
            library_->api().libvlc_audio_equalizer_release(handle_);
        } catch (...) {
        }
        handle_ = nullptr;
    }
}

int AudioEqualizer::set_preamp(double value)
{
    return library_->api().libvlc_audio_equalizer_set_preamp(handle_, static_cast<float>(value));
}

int AudioEqualizer::set_amp_at_index(double value, int index)
{
    return library_->api().libvlc_audio_equalizer_set_amp_at_index(handle_, static_cast<float>(value),
                                                                   static_cast<unsigned>(index));
}

// ---- MediaPlayer

MediaPlayer::MediaPlayer(std::shared_ptr<Instance> instance) : _instance(std::move(instance))
{
    handle_ = _instance->library()->api().libvlc_media_player_new(_instance->handle());
    if (handle_ == nullptr)
        throw VlcError(QStringLiteral("Impossible de créer le lecteur libVLC"));
}

MediaPlayer::~MediaPlayer()
{
    if (handle_ != nullptr) {
        try {
            _instance->library()->api().libvlc_media_player_release(handle_);
        } catch (...) {
        }
        handle_ = nullptr;
    }
    // Members are let go after this body: media, equalizer, then instance.
}

void MediaPlayer::set_media(std::shared_ptr<Media> media)
{
    // The old media goes only after libVLC stopped reading it.
    const std::shared_ptr<Media> old = std::exchange(_media, std::move(media));
    _instance->library()->api().libvlc_media_player_set_media(handle_, _media ? _media->handle() : nullptr);
}

int MediaPlayer::play()
{
    if (volume_pending_)
        _renew_handle();
    return _instance->library()->api().libvlc_media_player_play(handle_);
}

void MediaPlayer::_renew_handle()
{
    // A stopped libVLC player has lost its audio output, and with it any
    // volume given since: its next start would play at 100 % until the
    // output appears. A fresh player has an output at once and takes the
    // volume before anything is heard; it gets the same media and equalizer.
    const VlcApi& api = _instance->library()->api();
    void* fresh = api.libvlc_media_player_new(_instance->handle());
    if (fresh == nullptr)
        return;  // keep the old player: better late volume than no sound
    api.libvlc_media_player_release(handle_);
    handle_ = fresh;
    if (_media)
        api.libvlc_media_player_set_media(handle_, _media->handle());
    if (_equalizer)
        api.libvlc_media_player_set_equalizer(handle_, _equalizer->handle());
    volume_pending_ = api.libvlc_audio_set_volume(handle_, wanted_volume_) != 0;
}

void MediaPlayer::pause() { _instance->library()->api().libvlc_media_player_pause(handle_); }

void MediaPlayer::stop() { _instance->library()->api().libvlc_media_player_stop(handle_); }

bool MediaPlayer::is_playing() { return _instance->library()->api().libvlc_media_player_is_playing(handle_) != 0; }

MediaPlayer::State MediaPlayer::state()
{
    const int s = _instance->library()->api().libvlc_media_player_get_state(handle_);
    return s >= 0 && s <= static_cast<int>(State::Error) ? static_cast<State>(s) : State::Error;
}

int64_t MediaPlayer::get_length()
{
    if (_media && _media->source())
        return _media->source()->part_length(get_stream_time());
    return _instance->library()->api().libvlc_media_player_get_length(handle_);
}

int64_t MediaPlayer::get_stream_time() { return _instance->library()->api().libvlc_media_player_get_time(handle_); }

int64_t MediaPlayer::get_time()
{
    const int64_t time = get_stream_time();
    return _media && _media->source() && time >= 0 ? _media->source()->part_time(time) : time;
}

void MediaPlayer::set_time(double value)
{
    int64_t ms = std::isfinite(value) ? static_cast<int64_t>(std::trunc(value)) : 0;
    if (_media && _media->source())
        ms = _media->source()->stream_time(ms, std::max<int64_t>(0, get_stream_time()));
    _instance->library()->api().libvlc_media_player_set_time(handle_, ms);
}

int MediaPlayer::audio_set_volume(double value)
{
    wanted_volume_ = whole(value);
    const int result = _instance->library()->api().libvlc_audio_set_volume(handle_, wanted_volume_);
    volume_pending_ = result != 0;
    return result;
}

int MediaPlayer::audio_set_equalizer(std::shared_ptr<AudioEqualizer> equalizer)
{
    _equalizer = std::move(equalizer);
    return _instance->library()->api().libvlc_media_player_set_equalizer(handle_,
                                                                         _equalizer ? _equalizer->handle() : nullptr);
}
