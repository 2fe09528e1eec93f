/*
 * Drives two libVLC players as decks, one heard and one on standby, with active_deck_ deciding
 * which is which. The constructor wires the timers and then starts the engine; starting a track
 * checks the engine, silences the standby, records the track on its deck and only then plays. Each
 * deck's record holds its track and gain, which reach the sound through the equalizer, while fades
 * and the master volume use the player volumes. Stopping or pausing first cancels any planned
 * advance or hand-over, so that neither fires on a deck whose state has changed.
 */
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "engine/vlc_binding.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"
#include "playback/run_action.h"

namespace {
const QString ENGINE_WARNING_TITLE = QStringLiteral("Moteur audio Velora manquant");
const QString ENGINE_WARNING_TEXT = QStringLiteral(
    "Le moteur audio professionnel Velora est manquant ou incomplet.\n\n"
    "Le client n'a rien à installer : ce composant doit être livré avec Velora Music Rizad.\n\n"
    "Solution : reconstruire/réinstaller le package Velora avec le dossier local :\n"
    "velora_audio_engine/libvlc.dll, velora_audio_engine/libvlccore.dll et velora_audio_engine/plugins/.\n\n"
    "Détail technique : ");
}  // namespace

PlaybackController::PlaybackController(const PlaybackContext& context, QObject* parent)
    : QObject(parent), context_(context), vlc_error_(context.engine_error)
{
    // The end of the list goes round to its first track, as it always has;
    // « Répéter » off makes it stop there.
    queue_.set_repeat(RepeatMode::All);
    crossfade_timer_ = new QTimer(this);
    connect(crossfade_timer_, &QTimer::timeout, this, [this] { run_action("_crossfade_tick", [&] { crossfade_tick(); }); });
    progress_timer_ = new QTimer(this);
    connect(progress_timer_, &QTimer::timeout, this,
            [this] { run_action("poll_audio_progress", [&] { poll_audio_progress(); }); });
    // The poll runs from construction on, whether or not a track is loaded or the engine started.
    progress_timer_->start(250);
    advance_timer_ = new QTimer(this);
    advance_timer_->setSingleShot(true);
    advance_timer_->setInterval(END_ADVANCE_DELAY_MS);
    connect(advance_timer_, &QTimer::timeout, this, [this] { run_action("next_track", [&] { _advance_when_heard(); }); });
    // The hand-over to a prepared album track is timed to the millisecond.
    gapless_timer_ = new QTimer(this);
    gapless_timer_->setTimerType(Qt::PreciseTimer);
    connect(gapless_timer_, &QTimer::timeout, this, [this] { run_action("gapless_tick", [&] { gapless_tick(); }); });
    gapless_release_timer_ = new QTimer(this);
    gapless_release_timer_->setSingleShot(true);
    connect(gapless_release_timer_, &QTimer::timeout, this, [this] {
        run_action("gapless_release", [&] {
            // Taking the pointer out empties the member first, so the deck is handled once even if
            // the timer is started again.
            const std::shared_ptr<MediaPlayer> old = std::move(gapless_old_deck_);
            gapless_old_deck_.reset();
            // If this player has become the active deck by now, stopping it would cut the track
            // being heard.
            if (!old || old == current_player())
                return;
            try {
                old->stop();
            } catch (...) {
            }
            set_player_volume(old, 0.0);
            _release_deck(old);
        });
    });
    // The lambda shares ownership of the timer, so it lives as long as clock_ or a copy of it
    // does. Readings are milliseconds since construction, meaningful only as differences.
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    clock_ = [steady] { return steady->elapsed(); };
    init_vlc_engine();
}

PlaybackController::~PlaybackController() = default;

void PlaybackController::init_vlc_engine()
{
    // vlc_error_ still holds the context's engine error here, and ensure_vlc_ready shows it on the
    // first attempt to play.
    if (!context_.engine) {
        vlc_ready_ = false;
        return;
    }
    try {
        QVariantList options;
        for (const QString& option : vlc_engine_options(qEnvironmentVariable("VLC_PLUGIN_PATH")))
            options << option;
        vlc_instance_ = std::make_shared<Instance>(options, context_.engine);
        player_a_ = vlc_instance_->media_player_new();
        player_b_ = vlc_instance_->media_player_new();
        // Must be set before the equalizer call below, which returns at once while the engine is
        // not ready.
        vlc_ready_ = true;
        apply_audio_volume();
        // Nothing listens yet; an equalizer failure here is reported by the
        // equalizer itself once it can be, and the engine counts as started
        // since the instance and both players exist.
        apply_vlc_equalizer();
    } catch (const std::exception& e) {
        // A player may already exist when a later step throws, so a non-null player does not prove
        // a working engine; vlc_ready_ does.
        vlc_ready_ = false;
        vlc_error_ = QString::fromUtf8(e.what());
    }
}

// Emits the warning on each call while the engine is down, and does not try to start it again.
bool PlaybackController::ensure_vlc_ready()
{
    if (vlc_ready_)
        return true;
    const QString detail = vlc_error_.isEmpty() ? QStringLiteral("moteur audio Velora embarqué introuvable") : vlc_error_;
    emit warning({PlaybackWarning::Kind::EngineMissing, ENGINE_WARNING_TITLE, ENGINE_WARNING_TEXT + detail});
    return false;
}

// Any value of active_deck_ other than "A" selects deck B. The result is null when the engine
// never created its players.
std::shared_ptr<MediaPlayer> PlaybackController::current_player() const
{
    return active_deck_ == QLatin1String("A") ? player_a_ : player_b_;
}

std::shared_ptr<MediaPlayer> PlaybackController::standby_player() const
{
    return active_deck_ == QLatin1String("A") ? player_b_ : player_a_;
}

QString PlaybackController::current_path() const
{
    return active_deck_ == QLatin1String("A") ? current_path_a_ : current_path_b_;
}

void PlaybackController::set_current_path(const QString& path)
{
    (active_deck_ == QLatin1String("A") ? current_path_a_ : current_path_b_) = path;
}

void PlaybackController::set_standby_path(const QString& path)
{
    (active_deck_ == QLatin1String("A") ? current_path_b_ : current_path_a_) = path;
}

// Takes a level from 0 to 1. A missing player or a failing call is ignored, so callers can set
// volumes while tearing a deck down.
void PlaybackController::set_player_volume(const std::shared_ptr<MediaPlayer>& player, double value_0_1)
{
    if (!player)
        return;
    try {
        player->audio_set_volume(volume_percent(value_0_1));
    } catch (...) {
    }
}

void PlaybackController::apply_audio_volume()
{
    set_player_volume(current_player(), std::clamp(master_volume_, 0.0, 1.0));
    // During a crossfade the standby is audible and its level belongs to the fade; at other times
    // it must stay silent.
    if (!crossfade_running())
        set_player_volume(standby_player(), 0.0);
}

void PlaybackController::set_master_volume(int value)
{
    // A value of 65 gives 0.65, and 130 is held at 1.0. Listeners get the clamped level, before
    // the decks do.
    master_volume_ = std::clamp(value / 100.0, 0.0, 1.0);
    emit master_volume_changed(master_volume_);
    apply_audio_volume();
}

void PlaybackController::stop_playback()
{
    // Pending work is dropped before the players stop, so that no timer or remembered seek acts on
    // the stopped decks. -1 stands for no position.
    loaded_track_id_.reset();
    resume_.reset();
    pending_seek_ms_ = -1;
    _cancel_advance();
    _cancel_gapless();
    start_.reset();
    paused_at_ms_ = -1;
    replayed_end_ = false;
    stop_at_end_ = false;
    gapless_release_timer_->stop();
    gapless_old_deck_.reset();
    crossfade_timer_->stop();
    deck_seen_playing_ = nullptr;
    for (const auto& player : {player_a_, player_b_}) {
        if (!player)
            continue;
        try {
            player->stop();
        } catch (...) {
        }
        set_player_volume(player, 0.0);
    }
    // The active deck keeps its track (play resumes it, from its start,
    // heard afresh); the other has none.
    _listen_from(_deck_of(current_player()), 0);
    _release_deck(standby_player());
    emit play_button_text_changed(QStringLiteral("Lecture"));
    _show_playing(false);
    emit position_reset();
    update_time();
}

void PlaybackController::_set_media_and_play(const std::shared_ptr<MediaPlayer>& player, const QString& path,
                                             double volume, const _Deck& deck)
{
    // The deck takes this copy only once the media is set, so a throw from either step leaves its
    // former record in place.
    _Deck held = deck;
    player->set_media(_media_for(path, held));
    _deck_of(player) = held;
    if (deck_seen_playing_ == player.get())
        deck_seen_playing_ = nullptr;
    // This player is in use again: without the reset, a release timer still running could stop the
    // new track.
    if (gapless_old_deck_ == player)
        gapless_old_deck_.reset();
    // Comes after the deck record is stored, since the preamplification is computed from its gain,
    // and before play, so the first sound has the right level.
    apply_vlc_equalizer();
    set_player_volume(player, volume);
    player->play();
}

void PlaybackController::_play_direct_on_active_deck(const QString& path, const _Deck& deck)
{
    if (!ensure_vlc_ready())
        return;
    crossfade_timer_->stop();
    if (auto standby = standby_player()) {
        try {
            standby->stop();
        } catch (...) {
        }
        set_player_volume(standby, 0.0);
        _release_deck(standby);
    }
    // A media that cannot be made throws: the command ends here and the
    // action's entry point writes the failure text to standard error.
    _set_media_and_play(current_player(), path, master_volume_, deck);
    // Reached only when the start did not throw; otherwise the path and the button text stay as
    // they were.
    set_current_path(path);
    emit play_button_text_changed(QStringLiteral("Pause"));
}

// Shared body of the two readings below. -1 means no answer: engine not ready, no player, no path,
// an exception or a negative reading.
qint64 PlaybackController::_current_ms(int64_t (MediaPlayer::*reading)()) const
{
    try {
        auto player = current_player();
        return vlc_ready_ && player && !current_path().isEmpty() ? std::max<qint64>(-1, ((*player).*reading)()) : -1;
    } catch (...) {
        return -1;
    }
}

qint64 PlaybackController::current_time_ms() const { return _current_ms(&MediaPlayer::get_time); }

qint64 PlaybackController::current_length_ms() const { return _current_ms(&MediaPlayer::get_length); }

void PlaybackController::_show_playing(bool playing)
{
    // The poll asks every 250 ms; listeners hear only of a change.
    if (playing == shown_playing_)
        return;
    shown_playing_ = playing;
    emit playing_changed(playing);
}

bool PlaybackController::is_current_playing() const
{
    try {
        auto player = current_player();
        return player && player->is_playing();
    } catch (...) {
        return false;
    }
}

// Works as a toggle: pauses a playing deck, otherwise resumes it, reopening the media first when
// that is needed.
void PlaybackController::voice_pause_current_deck()
{
    const std::shared_ptr<MediaPlayer> player = current_player();
    if (!player)
        return;  // the engine never started: nothing to pause, no warning
    // Read before anything changes, as it picks the branch and, at the end, the button text.
    const bool was_playing = is_current_playing();
    _cancel_advance();
    _cancel_gapless();
    if (was_playing) {
        // The position is noted before the pause, and the start's clock is halted with -1 until
        // playback resumes.
        paused_at_ms_ = player->get_time();
        player->pause();
        if (start_)
            start_->since = -1;
    } else if (_reopen_needed(player)) {
        _resume(player);
    } else {
        // libVLC's pause is a toggle, so the same call resumes here; the start's clock counts
        // again from now.
        player->pause();
        paused_at_ms_ = -1;
        if (start_)
            start_->since = clock_();
    }
    deck_seen_playing_ = nullptr;
    // The button reads as it would after its own press.
    emit play_button_text_changed(was_playing ? QStringLiteral("Lecture") : QStringLiteral("Pause"));
}

// Null or an unknown player gives deck A, so the reference is valid even without an engine.
PlaybackController::_Deck& PlaybackController::_deck_of(const std::shared_ptr<MediaPlayer>& player)
{
    return player && player == player_b_ ? deck_b_ : deck_a_;
}

const PlaybackController::_Deck& PlaybackController::_deck_of(const std::shared_ptr<MediaPlayer>& player) const
{
    return player && player == player_b_ ? deck_b_ : deck_a_;
}

void PlaybackController::_release_deck(const std::shared_ptr<MediaPlayer>& player)
{
    // Without this check a null player would clear deck A's record.
    if (player)
        _deck_of(player) = {};
}

// With equal loudness on, a track measured at -9 LUFS gets -5 dB; with it off, every track gets 0.
double PlaybackController::gain_for(const TrackLoudness& loudness) const
{
    return equal_loudness_ ? auto_mix_gain_db(loudness) : 0.0;
}

// Looks at the active deck first, so it wins when both hold the track. A stream part's own gain
// goes before the deck's; no value means neither deck has the track.
std::optional<double> PlaybackController::gain_in_use(qint64 track_id) const
{
    for (const _Deck* deck : {&_deck_of(current_player()), &_deck_of(standby_player())})
        if (deck->track_id == track_id)
            return deck->part_gain_db.value_or(deck->gain_db);
    return std::nullopt;
}

void PlaybackController::set_equal_loudness(bool on)
{
    if (on == equal_loudness_)
        return;
    equal_loudness_ = on;
    // Heard at once: each deck takes its track's gain, or none.
    for (_Deck* deck : {&deck_a_, &deck_b_})
        if (deck->stream)
            _regain_stream(*deck);
        else if (deck->track_id)
            deck->gain_db = gain_for(deck->loudness);
    // Has to follow the loop: this is what carries the new deck gains to the players.
    apply_vlc_equalizer();
    emit levels_changed();
    emit status_changed(on ? QStringLiteral("Volume égal activé : chaque titre est joué à −14 LUFS.")
                           : QStringLiteral("Volume égal désactivé."));
}

void PlaybackController::set_end_mix(bool on)
{
    if (on == end_mix_)
        return;
    end_mix_ = on;
    emit status_changed(on ? QStringLiteral("Fondu en fin de titre activé : le fondu commence avant le dernier son.")
                           : QStringLiteral("Fondu en fin de titre désactivé."));
}

void PlaybackController::loudness_measured(qint64 track_id)
{
    if (!tracks_.loudness)
        return;
    bool held = false;
    for (_Deck* deck : {&deck_a_, &deck_b_}) {
        // Done whatever track was measured, because a stream can hold other tracks than the one
        // the deck names.
        if (deck->stream)
            _regain_coming(*deck);
        if (deck->track_id != track_id)
            continue;
        // Only the figures are replaced here, not gain_db, so a plain deck keeps its level in
        // mid-track.
        deck->loudness = tracks_.loudness(track_id);
        held = true;
    }
    if (held)
        emit levels_changed();
}
