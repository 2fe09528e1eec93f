// A stand-in for libVLC: exports the entry points the program binds,
// records every call with its arguments, and lets a test steer the players'
// clocks and the failures. Handles are named by kind and creation order
// (I1, M1, P1, P2, E1...), so expected call lists read plainly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Handle {
    char kind;
    int id;
    // players only
    bool playing = false;
    bool has_output = true;  // a stopped libVLC player loses its audio output
    int refusals_after_play = 0;
    int64_t time = 0;
    int64_t length = 0;
    bool paused = false;
    int forced_state = -1;  // a libvlc_state_t set by the test, until the next play
};

std::vector<std::string> g_log;
std::string g_joined;
std::map<char, int> g_counts;
std::set<std::string> g_failing;
std::vector<Handle*> g_players;
bool g_drop_volume_after_stop = false;
int g_refusals_after_play = 0;

std::string name(const void* h)
{
    if (h == nullptr)
        return "null";
    const auto* handle = static_cast<const Handle*>(h);
    return std::string(1, handle->kind) + std::to_string(handle->id);
}

Handle* make(char kind)
{
    auto* h = new Handle{kind, ++g_counts[kind]};
    if (kind == 'P')
        g_players.push_back(h);
    return h;
}

void record(const std::string& line) { g_log.push_back(line); }

// The release entry points free their handle, as libVLC does, so a leaked or
// reused handle shows up under the sanitizers. A released player leaves a
// null slot, keeping the index of the players made after it.
void release(const std::string& entry_point, void* h)
{
    record(entry_point + "(" + name(h) + ")");
    if (h == nullptr)
        return;
    auto* handle = static_cast<Handle*>(h);
    for (Handle*& p : g_players)
        if (p == handle)
            p = nullptr;
    delete handle;
}

std::string real(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}
}  // namespace

// ---- control, for the tests

FAKE_EXPORT void fake_vlc_reset()
{
    g_log.clear();
    g_counts.clear();
    g_failing.clear();
    g_players.clear();
    g_drop_volume_after_stop = false;
    g_refusals_after_play = 0;
}

FAKE_EXPORT void fake_vlc_clear_log() { g_log.clear(); }

FAKE_EXPORT const char* fake_vlc_log()
{
    g_joined.clear();
    for (const std::string& line : g_log)
        g_joined += line + "\n";
    return g_joined.c_str();
}

// Makes the named constructor entry point return null.
FAKE_EXPORT void fake_vlc_fail(const char* entry_point) { g_failing.insert(entry_point); }

// Player `index` (1 = first made): position, length and playing state.
FAKE_EXPORT void fake_vlc_set_player(int index, int64_t time, int64_t length, int playing)
{
    if (index < 1 || index > static_cast<int>(g_players.size()))
        return;
    Handle* p = g_players[static_cast<size_t>(index - 1)];
    if (p == nullptr)
        return;
    p->time = time;
    p->length = length;
    p->playing = playing != 0;
}

// Player `index`'s state as get_state reports it until its next play or
// stop (6: ended, 7: error); -1 goes back to the state its calls give.
FAKE_EXPORT void fake_vlc_set_state(int index, int state)
{
    if (index < 1 || index > static_cast<int>(g_players.size()) || g_players[static_cast<size_t>(index - 1)] == nullptr)
        return;
    Handle* p = g_players[static_cast<size_t>(index - 1)];
    p->forced_state = state;
    if (state >= 5)
        p->playing = false;
}

// Models libVLC 3 on PulseAudio: after stop the volume is refused until a
// new output exists, which is `refusals` volume calls after play.
FAKE_EXPORT void fake_vlc_drop_volume_after_stop(int on, int refusals)
{
    g_drop_volume_after_stop = on != 0;
    g_refusals_after_play = refusals;
}

// ---- the entry points

FAKE_EXPORT void* libvlc_new(int argc, const char* const* argv)
{
    std::string line = "libvlc_new(" + std::to_string(argc) + ",";
    if (argv == nullptr) {
        line += "null";
    } else {
        line += "[";
        for (int i = 0; i < argc; ++i)
            line += (i ? "," : "") + std::string(argv[i]);
        line += "]";
    }
    if (g_failing.count("libvlc_new")) {
        record(line + ")->null");
        return nullptr;
    }
    Handle* h = make('I');
    record(line + ")->" + name(h));
    return h;
}

FAKE_EXPORT void libvlc_release(void* instance) { release("libvlc_release", instance); }

FAKE_EXPORT void* libvlc_media_new_path(void* instance, const char* path)
{
    const std::string line = "libvlc_media_new_path(" + name(instance) + "," + path + ")";
    if (g_failing.count("libvlc_media_new_path")) {
        record(line + "->null");
        return nullptr;
    }
    Handle* h = make('M');
    record(line + "->" + name(h));
    return h;
}

FAKE_EXPORT void libvlc_media_release(void* media) { release("libvlc_media_release", media); }

FAKE_EXPORT void* libvlc_media_player_new(void* instance)
{
    const std::string line = "libvlc_media_player_new(" + name(instance) + ")";
    if (g_failing.count("libvlc_media_player_new")) {
        record(line + "->null");
        return nullptr;
    }
    Handle* h = make('P');
    record(line + "->" + name(h));
    return h;
}

FAKE_EXPORT void libvlc_media_player_release(void* player)
{
    release("libvlc_media_player_release", player);
}

FAKE_EXPORT void libvlc_media_player_set_media(void* player, void* media)
{
    record("libvlc_media_player_set_media(" + name(player) + "," + name(media) + ")");
    static_cast<Handle*>(player)->forced_state = -1;  // a fresh input
}

FAKE_EXPORT int libvlc_media_player_play(void* player)
{
    record("libvlc_media_player_play(" + name(player) + ")");
    auto* p = static_cast<Handle*>(player);
    // An ended or failed player does not resume by play alone: libVLC's
    // input is gone (a pause in the last second ends it).
    if (p->forced_state < 5)
        p->playing = true;
    p->paused = false;
    if (!p->has_output)
        p->refusals_after_play = g_refusals_after_play;
    return 0;
}

FAKE_EXPORT void libvlc_media_player_pause(void* player)
{
    record("libvlc_media_player_pause(" + name(player) + ")");
    auto* p = static_cast<Handle*>(player);
    if (p->forced_state >= 5)
        return;
    p->playing = !p->playing;
    p->paused = !p->playing;
}

FAKE_EXPORT void libvlc_media_player_stop(void* player)
{
    record("libvlc_media_player_stop(" + name(player) + ")");
    auto* p = static_cast<Handle*>(player);
    p->playing = false;
    p->paused = false;
    p->forced_state = -1;
    p->time = 0;
    if (g_drop_volume_after_stop) {
        p->has_output = false;
        p->refusals_after_play = -1;  // refused until played
    }
}

FAKE_EXPORT int libvlc_media_player_is_playing(void* player)
{
    record("libvlc_media_player_is_playing(" + name(player) + ")");
    return static_cast<Handle*>(player)->playing ? 1 : 0;
}

FAKE_EXPORT int libvlc_media_player_get_state(void* player)
{
    record("libvlc_media_player_get_state(" + name(player) + ")");
    const auto* p = static_cast<Handle*>(player);
    if (p->forced_state >= 0)
        return p->forced_state;
    return p->playing ? 3 : p->paused ? 4 : 0;
}

FAKE_EXPORT int64_t libvlc_media_player_get_length(void* player)
{
    record("libvlc_media_player_get_length(" + name(player) + ")");
    return static_cast<Handle*>(player)->length;
}

FAKE_EXPORT int64_t libvlc_media_player_get_time(void* player)
{
    record("libvlc_media_player_get_time(" + name(player) + ")");
    return static_cast<Handle*>(player)->time;
}

FAKE_EXPORT void libvlc_media_player_set_time(void* player, int64_t time)
{
    record("libvlc_media_player_set_time(" + name(player) + "," + std::to_string(time) + ")");
    static_cast<Handle*>(player)->time = time;
}

FAKE_EXPORT int libvlc_audio_set_volume(void* player, int volume)
{
    auto* p = static_cast<Handle*>(player);
    int result = 0;
    if (!p->has_output) {
        if (p->refusals_after_play > 0) {
            --p->refusals_after_play;
            result = -1;
        } else if (p->refusals_after_play < 0) {
            result = -1;
        } else {
            p->has_output = true;
        }
    }
    record("libvlc_audio_set_volume(" + name(player) + "," + std::to_string(volume) + ")" +
           (result ? "->-1" : ""));
    return result;
}

FAKE_EXPORT void* libvlc_audio_equalizer_new()
{
    if (g_failing.count("libvlc_audio_equalizer_new")) {
        record("libvlc_audio_equalizer_new()->null");
        return nullptr;
    }
    Handle* h = make('E');
    record("libvlc_audio_equalizer_new()->" + name(h));
    return h;
}

FAKE_EXPORT void libvlc_audio_equalizer_release(void* equalizer)
{
    release("libvlc_audio_equalizer_release", equalizer);
}

FAKE_EXPORT int libvlc_audio_equalizer_set_preamp(void* equalizer, float preamp)
{
    record("libvlc_audio_equalizer_set_preamp(" + name(equalizer) + "," + real(preamp) + ")");
    return 0;
}

FAKE_EXPORT int libvlc_audio_equalizer_set_amp_at_index(void* equalizer, float amp, unsigned band)
{
    record("libvlc_audio_equalizer_set_amp_at_index(" + name(equalizer) + "," + real(amp) + "," +
           std::to_string(band) + ")");
    return 0;
}

FAKE_EXPORT int libvlc_media_player_set_equalizer(void* player, void* equalizer)
{
    record("libvlc_media_player_set_equalizer(" + name(player) + "," + name(equalizer) + ")");
    return 0;
}

// A media read through callbacks: the fake opens it, reads it whole (as
// libVLC's input thread would, on a thread of its own) and closes it at once,
// so the binding's callbacks are run; the bytes read are counted in the log.
using OpenCb = int (*)(void*, void**, uint64_t*);
using ReadCb = std::ptrdiff_t (*)(void*, unsigned char*, size_t);
using SeekCb = int (*)(void*, uint64_t);
using CloseCb = void (*)(void*);

FAKE_EXPORT void* libvlc_media_new_callbacks(void* instance, OpenCb open, ReadCb read, SeekCb seek, CloseCb close,
                                             void* opaque)
{
    const std::string line = "libvlc_media_new_callbacks(" + name(instance) + ")";
    if (g_failing.count("libvlc_media_new_callbacks")) {
        record(line + "->null");
        return nullptr;
    }
    Handle* h = make('M');
    record(line + "->" + name(h));
    void* data = nullptr;
    uint64_t size = 0;
    if (open(opaque, &data, &size) != 0) {
        record("open(" + name(h) + ")->-1");
        return h;
    }
    std::ptrdiff_t total = 0;
    unsigned char buffer[4096];
    for (std::ptrdiff_t n; (n = read(data, buffer, sizeof buffer)) > 0;)
        total += n;
    const int sought = seek(data, 0);
    record("read(" + name(h) + ")->" + std::to_string(total) + ",seek->" + std::to_string(sought));
    close(data);
    return h;
}

FAKE_EXPORT void libvlc_media_add_option(void* media, const char* option)
{
    record("libvlc_media_add_option(" + name(media) + "," + option + ")");
}
