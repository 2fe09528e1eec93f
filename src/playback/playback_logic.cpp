/*
 * Works out the numbers and texts playback decides by: volumes and fade levels, equalizer
 * settings, engine options, when a track ends or counts as played, and why a file cannot play. The
 * functions keep no playback state: positions, lengths and the end guard come in as arguments, and
 * the caller holds the guard between calls. Only the fixed preset and name tables persist, built
 * on first use. The file check alone reads the disk.
 */
#include "playback/playback_logic.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "library/store/path_text.h"
#include "playback/duration_text.h"

int volume_percent(double value_0_1)
{
    // Tested first because clamp lets NaN through, and converting NaN to int is undefined.
    if (std::isnan(value_0_1))
        return 0;
    const double clamped = std::clamp(value_0_1, 0.0, 1.0);
    // Truncated, not rounded: 0.759 gives 75.
    return static_cast<int>(std::trunc(clamped * 100.0));
}

int crossfade_ticks(int crossfade_ms) { return std::max(12, crossfade_ms / CROSSFADE_TICK_MS); }

// A linear fade whose two volumes add up to the master volume. Step 3 of 12 at 0.8 gives ratio
// 0.25, old 0.6, new 0.2. The ratio is capped only from above, so `step` must not be negative.
CrossfadeLevels crossfade_levels(int step, int steps, double master_volume)
{
    CrossfadeLevels levels;
    levels.ratio = std::min(1.0, static_cast<double>(step) / std::max(1, steps));
    const double target = std::clamp(master_volume, 0.0, 1.0);
    levels.old_volume = target * (1.0 - levels.ratio);
    levels.new_volume = target * levels.ratio;
    return levels;
}

namespace {
struct _NamedPreset {
    const char* name;
    EqPreset preset;
};

// The presets in the order of the preset list; the first is "Flat".
const std::vector<_NamedPreset>& _presets()
{
    // Flat must stay first: eq_preset falls back on the front entry.
    static const std::vector<_NamedPreset> table = {
        {"Flat", {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"Hardcore", {3, {4, 5, 4, 1, -1, 1, 3, 4, 2, 1}}},
        {"Metal", {2, {3, 4, 2, 0, -2, 1, 3, 4, 3, 2}}},
        {"Bass Boost", {1, {6, 5, 4, 2, 0, 0, 0, 1, 1, 0}}},
        {"Night Mode", {-5, {-2, -2, -1, 0, 1, 1, 0, -1, -2, -3}}},
        {"Old MP3 Repair", {2, {1, 2, 2, 1, 0, 1, 2, 3, 2, -1}}},
    };
    return table;
}
}  // namespace

const QStringList& eq_preset_names()
{
    static const QStringList names = [] {
        QStringList out;
        for (const _NamedPreset& p : _presets())
            out << QString::fromLatin1(p.name);
        return out;
    }();
    return names;
}

const QStringList& eq_band_names()
{
    static const QStringList names = {QStringLiteral("31"),  QStringLiteral("62"), QStringLiteral("125"),
                                      QStringLiteral("250"), QStringLiteral("500"), QStringLiteral("1k"),
                                      QStringLiteral("2k"),  QStringLiteral("4k"), QStringLiteral("8k"),
                                      QStringLiteral("16k")};
    return names;
}

// The match is exact, case included; an unknown name gets the first preset.
EqPreset eq_preset(const QString& name)
{
    for (const _NamedPreset& p : _presets())
        if (name == QLatin1String(p.name))
            return p.preset;
    return _presets().front().preset;
}

QStringList vlc_engine_options(const QString& plugin_path)
{
    QStringList options = {QStringLiteral("--no-video"), QStringLiteral("--quiet")};
    if (!plugin_path.isEmpty())
        options << QStringLiteral("--plugin-path=") + plugin_path;
#ifdef _WIN32
    // Windows' default output sets one session volume shared by every player
    // of the process, which would flatten a crossfade made by volume;
    // DirectSound keeps a volume per player.
    options << QStringLiteral("--aout=directsound");
#endif
    return options;
}

int wrap_index(int index, int n)
{
    if (n <= 0)
        return 0;
    // In C++ the remainder keeps the dividend's sign: -1 % 5 is -1, which becomes 4.
    const int r = index % n;
    return r < 0 ? r + n : r;
}

bool should_schedule_advance(qint64 length_ms, qint64 position_ms, bool guard, bool still_playing,
                             bool ended_since_last_poll)
{
    if (length_ms <= 0 || guard)
        return false;
    // Position counts only while the deck plays, so one paused near its end does not advance; a
    // deck that ended advances wherever its last position was.
    return ended_since_last_poll || (still_playing && position_ms >= length_ms - END_ADVANCE_WINDOW_MS);
}

bool should_clear_end_guard(qint64 length_ms, qint64 position_ms)
{
    // Half the length takes over on short tracks, where the constant alone would put the threshold
    // at 0 and the guard would stay set.
    return position_ms < std::max<qint64>(0, length_ms - std::min(END_GUARD_CLEAR_MS, length_ms / 2));
}

qint64 play_count_point(qint64 length_ms)
{
    if (length_ms <= 0)
        return PLAY_COUNT_CAP_MS;
    // Rounded up, and at least a millisecond: nothing counts unheard.
    return std::clamp<qint64>((length_ms + 1) / 2, 1, PLAY_COUNT_CAP_MS);
}

qint64 heard_step(qint64 from_ms, qint64 to_ms, qint64 allowed_ms)
{
    const qint64 step = to_ms - from_ms;
    // A backward move or a jump beyond the limit, such as a seek, adds nothing rather than a
    // clipped amount.
    return step > 0 && step <= std::max(allowed_ms, HEARD_STEP_FLOOR_MS) ? step : 0;
}

QString time_label_text(qint64 position_ms, qint64 length_ms)
{
    return format_duration(std::max<qint64>(0, position_ms) / 1000.0) + QStringLiteral(" / ") +
           format_duration(std::max<qint64>(0, length_ms) / 1000.0);
}

EndMixPoint end_mix_point(qint64 length_ms, const std::optional<SoundSpan>& sound, int crossfade_ms)
{
    qint64 end = std::max<qint64>(0, length_ms);
    qint64 start = 0;
    if (sound) {
        end = std::clamp<qint64>(sound->end_ms, 0, end);
        start = std::clamp<qint64>(sound->start_ms, 0, end);
    }
    // The fade never starts before the middle of the sound. With sound from 0 to 6000 and a 5000
    // ms crossfade, it starts at 3000, not 1000.
    const qint64 half_way = start + (end - start) / 2;
    return {std::max<qint64>(end - std::max(0, crossfade_ms), half_way), end};
}

int end_mix_fade_ms(const EndMixPoint& point, qint64 position_ms, int crossfade_ms)
{
    // A fade that starts late is shortened to the sound left: end 190000, position 187000 gives
    // 3000 ms; past the end, 0.
    return static_cast<int>(std::clamp<qint64>(point.sound_end_ms - position_ms, 0, std::max(0, crossfade_ms)));
}

std::optional<QString> unplayable_reason(const QString& path)
{
#ifndef _WIN32
    // Asked with the system's name: a name that is not UTF-8 is no QFileInfo's.
    const QByteArray native = native_path(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return QString::fromLatin1(MISSING_FILE_REASON);
    // Checked before access and size, since a folder can pass both.
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("le chemin est un dossier");
    if (::access(native.constData(), R_OK) != 0)
        return QStringLiteral("accès refusé");
    if (st.st_size == 0)
        return QStringLiteral("fichier vide");
    return std::nullopt;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QString::fromLatin1(MISSING_FILE_REASON);
    if (info.isDir())
        return QStringLiteral("le chemin est un dossier");
    if (!info.isReadable())
        return QStringLiteral("accès refusé");
    if (info.size() == 0)
        return QStringLiteral("fichier vide");
    return std::nullopt;
#endif
}

double deck_preamp_db(double eq_preamp, double gain_db)
{
    // Clamped after the sum, so a boost and a cut can offset each other first.
    return std::clamp(EQ_ENGINE_MAKEUP_DB + eq_preamp + gain_db, -EQ_PREAMP_LIMIT_DB, EQ_PREAMP_LIMIT_DB);
}
