#pragma once
// Widget-free rules of playback: volume percents, crossfade ticks, presets,
// engine options, queue moves and the end-of-track decisions.
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>
#include <utility>

#include "playback/loudness_gain.h"

// Whole percent sent to the engine: clamp(v, 0, 1) x 100, truncated, in double.
int volume_percent(double value_0_1);

constexpr int CROSSFADE_TICK_MS = 80;
// Ticks a fade of `crossfade_ms` takes: truncated ms / 80, at least 12.
int crossfade_ticks(int crossfade_ms);

struct CrossfadeLevels {
    double ratio = 0.0;
    double old_volume = 0.0;  // 0..1, before truncation to percents
    double new_volume = 0.0;
};
// Volumes after tick `step` of `steps`, with the master volume read at that tick.
CrossfadeLevels crossfade_levels(int step, int steps, double master_volume);

struct EqPreset {
    double preamp = 0.0;
    QVector<double> bands;  // ten values, dB
};
// Preset names in the order of the preset list.
const QStringList& eq_preset_names();
// The ten band labels, lowest first: "31" … "16k".
const QStringList& eq_band_names();
// The preset's values; an unknown name gives "Flat".
EqPreset eq_preset(const QString& name);

// Engine options at start: "--no-video", "--quiet" and, when the plug-in path
// is not empty, "--plugin-path=<path>". Windows adds its audio output choice.
QStringList vlc_engine_options(const QString& plugin_path);

// Mathematical modulo: the result lies in 0..n-1 (n > 0).
int wrap_index(int index, int n);

constexpr qint64 END_ADVANCE_WINDOW_MS = 350;
constexpr qint64 END_GUARD_CLEAR_MS = 1200;
constexpr int END_ADVANCE_DELAY_MS = 450;
// The poll schedules the next track, when no advance is pending and the
// length is known, if the deck still plays with its position in the end
// window, or if it stopped by itself since the last poll. The engine can
// reach the end between two polls, and the position it reports then may lag
// the end by a poll or more: the window alone would miss that end, and the
// queue would stop there.
bool should_schedule_advance(qint64 length_ms, qint64 position_ms, bool guard, bool still_playing,
                             bool ended_since_last_poll);
// The poll clears the guard when the position lies well before the end:
// END_GUARD_CLEAR_MS before it, or in the first half of a track too short
// for that (a jingle), whose own end must lead on too.
bool should_clear_end_guard(qint64 length_ms, qint64 position_ms);

// A play counts once the track was heard for half its length or for four
// minutes, whichever comes first; a length not known waits the four minutes.
constexpr qint64 PLAY_COUNT_CAP_MS = 240000;
qint64 play_count_point(qint64 length_ms);
// What one poll adds to the time heard: the progress since the last reading.
// A move back adds nothing; so does a move on further than the time gone by
// allows (a seek): the skipped part was not heard. `allowed_ms` never drops
// below HEARD_STEP_FLOOR_MS, so late polls and coarse engine clocks lose none.
constexpr qint64 HEARD_STEP_FLOOR_MS = 2000;
qint64 heard_step(qint64 from_ms, qint64 to_ms, qint64 allowed_ms);

// The time label: "position / length", each with format_duration.
QString time_label_text(qint64 position_ms, qint64 length_ms);

// Mixing at the end of a track: where the automatic advance starts its fade.
struct EndMixPoint {
    qint64 start_ms = 0;      // the fade starts once the position reaches this
    qint64 sound_end_ms = 0;  // and ends at the last sound
};
// `crossfade_ms` before the last sound (the nominal end when the track was
// not measured), but never in the first half of the sound, so a track
// shorter than two fades is still heard before it fades.
EndMixPoint end_mix_point(qint64 length_ms, const std::optional<SoundSpan>& sound, int crossfade_ms);
// The fade that starts at `position_ms`: up to the last sound, at most
// `crossfade_ms`.
int end_mix_fade_ms(const EndMixPoint& point, qint64 position_ms, int crossfade_ms);

// Why the file at `path` cannot be played, in French, before the engine is
// asked: missing, a folder, unreadable, empty. Nothing when it may play.
std::optional<QString> unplayable_reason(const QString& path);
constexpr const char* MISSING_FILE_REASON = "fichier introuvable";
// A pause this close to the end is resumed by opening the track again there.
constexpr qint64 RESUME_REOPEN_MS = 2000;
// A started track that gives no sound within this has failed.
constexpr qint64 TRACK_SOUND_LIMIT_MS = 2000;

// libVLC's equalizer takes a preamplification from -20 to +20 dB.
constexpr double EQ_PREAMP_LIMIT_DB = 20.0;
// libVLC's equalizer scales its input by a quarter (-12.04 dB) and its own
// presets add this much preamplification to make up for it: with it, a flat
// equalizer plays the file at its own level (-0.04 dB).
constexpr double EQ_ENGINE_MAKEUP_DB = 12.0;
// The preamplification a deck sends: the make-up, the preset's and the
// deck's own gain, within the engine's range. What is heard against the file
// therefore lies between -32 and +8 dB before the bands.
double deck_preamp_db(double eq_preamp, double gain_db);
