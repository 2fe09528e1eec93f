#pragma once
// Test-side handle on the fake libVLC: loads it as the engine binding and
// reaches its control functions (call log, failures, player clocks).
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/dynlib.h"
#include "engine/vlc_binding.h"

struct FakeVlc {
    void (*reset)() = nullptr;
    void (*clear_log)() = nullptr;
    const char* (*log)() = nullptr;
    void (*fail)(const char*) = nullptr;
    void (*set_player)(int, int64_t, int64_t, int) = nullptr;
    void (*drop_volume_after_stop)(int, int) = nullptr;
    void (*set_state)(int, int) = nullptr;
    std::shared_ptr<VlcLibrary> library;

    static FakeVlc& get()
    {
        static FakeVlc fake = [] {
            FakeVlc f;
            f.library = load_vlc_library(QStringLiteral(VELORA_FAKE_VLC));
            std::string error;
            void* module = dynlib::open(VELORA_FAKE_VLC, error);  // the same, already loaded
            if (module == nullptr)
                throw std::runtime_error(error);
            auto bind = [&](const char* name, auto& slot) {
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dynlib::symbol(module, name, error));
                if (slot == nullptr)
                    throw std::runtime_error(error);
            };
            bind("fake_vlc_reset", f.reset);
            bind("fake_vlc_clear_log", f.clear_log);
            bind("fake_vlc_log", f.log);
            bind("fake_vlc_fail", f.fail);
            bind("fake_vlc_set_player", f.set_player);
            bind("fake_vlc_drop_volume_after_stop", f.drop_volume_after_stop);
            bind("fake_vlc_set_state", f.set_state);
            return f;
        }();
        return fake;
    }

    // Deck `index` (1 = first made) plays from `from_ms` to `to_ms` of a
    // `length_ms` track, with a `poll()` every 250 ms of it, as a listener
    // hears it: what the poll counts as heard.
    template <class Poll>
    void listen(int index, int64_t from_ms, int64_t to_ms, int64_t length_ms, Poll&& poll)
    {
        for (int64_t at = from_ms;; at = std::min(to_ms, at + 250)) {
            set_player(index, at, length_ms, 1);
            poll();
            if (at >= to_ms)
                break;
        }
    }

    // Every recorded call, one per entry.
    QStringList calls() const { return QString::fromUtf8(log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // The calls without the state queries the poll makes.
    QStringList commands() const
    {
        QStringList out;
        for (const QString& c : calls()) {
            if (c.startsWith(QLatin1String("libvlc_media_player_is_playing")) ||
                c.startsWith(QLatin1String("libvlc_media_player_get_state")) ||
                c.startsWith(QLatin1String("libvlc_media_player_get_")))
                continue;
            out << c;
        }
        return out;
    }
};

// The lines a fresh equalizer with these values produces.
inline QStringList equalizer_calls(const QString& eq, double preamp, const QVector<double>& bands)
{
    QStringList out = {QStringLiteral("libvlc_audio_equalizer_new()->%1").arg(eq),
                       QStringLiteral("libvlc_audio_equalizer_set_preamp(%1,%2)").arg(eq).arg(preamp)};
    for (int i = 0; i < bands.size(); ++i)
        out << QStringLiteral("libvlc_audio_equalizer_set_amp_at_index(%1,%2,%3)").arg(eq).arg(bands[i]).arg(i);
    return out;
}

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
