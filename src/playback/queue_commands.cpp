// Shuffle, repeat and « À suivre »: the commands that change what plays next
// without playing anything themselves (but for the « play now » ones).
#include <cmath>

#include "playback/duration_text.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"

// In the other shuffle modes both lists go in empty; _fill_albums supplies them if album shuffle
// is chosen later.
void PlaybackController::_set_context(const QVector<qint64>& ids, int start)
{
    // Album shuffle draws its round from the albums: they come first.
    QVector<int> albums, ranks;
    if (queue_.shuffle() == ShuffleMode::Albums && tracks_.album_slots && !ids.isEmpty())
        tracks_.album_slots(ids, albums, ranks);
    queue_.set_context(ids, start, albums, ranks);
    emit queue_changed();
}

// Looks up the albums of a context that was set without them, and does nothing when the queue
// already has them.
void PlaybackController::_fill_albums()
{
    if (!tracks_.album_slots || queue_.has_albums() || queue_.context().isEmpty())
        return;
    QVector<int> albums, ranks;
    tracks_.album_slots(queue_.context(), albums, ranks);
    queue_.set_albums(albums, ranks);
}

// Choosing the mode already set changes nothing and keeps a prepared deck. Otherwise the albums
// must be in the queue before set_shuffle, which may draw from them, and the prepared track is
// dropped because the next one may differ.
void PlaybackController::set_shuffle_mode(ShuffleMode mode)
{
    if (mode == queue_.shuffle())
        return;
    if (mode == ShuffleMode::Albums)
        _fill_albums();
    _cancel_gapless();
    queue_.set_shuffle(mode);
    emit shuffle_changed(mode);
    emit queue_changed();
}

// Repeat can change what follows the current track, so a prepared one is dropped here too.
void PlaybackController::set_repeat_mode(RepeatMode mode)
{
    if (mode == queue_.repeat())
        return;
    _cancel_gapless();
    queue_.set_repeat(mode);
    emit repeat_changed(mode);
    emit queue_changed();
}

// Goes round Off, Tracks, Albums and back to Off, through the setter so that its checks and
// signals apply.
void PlaybackController::cycle_shuffle_mode()
{
    switch (queue_.shuffle()) {
    case ShuffleMode::Off:
        set_shuffle_mode(ShuffleMode::Tracks);
        break;
    case ShuffleMode::Tracks:
        set_shuffle_mode(ShuffleMode::Albums);
        break;
    case ShuffleMode::Albums:
        set_shuffle_mode(ShuffleMode::Off);
        break;
    }
}

// Goes round Off, All, One and back to Off.
void PlaybackController::cycle_repeat_mode()
{
    switch (queue_.repeat()) {
    case RepeatMode::Off:
        set_repeat_mode(RepeatMode::All);
        break;
    case RepeatMode::All:
        set_repeat_mode(RepeatMode::One);
        break;
    case RepeatMode::One:
        set_repeat_mode(RepeatMode::Off);
        break;
    }
}

void PlaybackController::play_next(qint64 track_id)
{
    // A prepared album track was the old next: the new one goes first.
    _cancel_gapless();
    queue_.play_next(track_id);
    emit queue_changed();
}

void PlaybackController::add_to_queue(qint64 track_id)
{
    // With tracks already waiting, the head of the queue stays the next one and the prepared deck
    // remains right.
    if (queue_.up_next().isEmpty())
        _cancel_gapless();
    queue_.add_to_queue(track_id);
    emit queue_changed();
}

void PlaybackController::remove_queued(int index)
{
    if (index == 0)
        _cancel_gapless();
    if (queue_.remove_queued(index))
        emit queue_changed();
}

void PlaybackController::move_queued(int from, int to)
{
    // Only a move that touches the head changes what plays next: from 3 to 1 leaves the prepared
    // track alone.
    if (from == 0 || to == 0)
        _cancel_gapless();
    if (queue_.move_queued(from, to))
        emit queue_changed();
}

// Hands back the removed ids, in the form restore_queue takes. An already empty queue emits
// nothing.
QVector<qint64> PlaybackController::clear_queue()
{
    if (queue_.up_next().isEmpty())
        return {};
    _cancel_gapless();
    QVector<qint64> removed = queue_.clear_queue();
    emit queue_changed();
    return removed;
}

void PlaybackController::restore_queue(const QVector<qint64>& ids)
{
    _cancel_gapless();
    queue_.restore_queue(ids);
    emit queue_changed();
}

// Brings the chosen entry to the head, then takes it through the queue's own step so that queue
// and playback agree. _play_track drops any prepared deck itself.
void PlaybackController::play_queued(int index)
{
    if (index < 0 || index >= queue_.up_next().size())
        return;
    queue_.move_queued(index, 0);
    if (const std::optional<qint64> id = queue_.next(false)) {
        emit queue_changed();
        _play_track(*id, _Change::Command);
    }
}

void PlaybackController::play_context_position(int position)
{
    if (const std::optional<qint64> id = queue_.jump_to(position)) {
        emit queue_changed();
        _play_track(*id, _Change::Command);
    }
}

// The signals go out even when the state was not restored whole, so listeners show what the queue
// really holds.
bool PlaybackController::restore_queue_state(const PlayQueueState& state)
{
    const bool whole = queue_.restore(state);
    emit shuffle_changed(queue_.shuffle());
    emit repeat_changed(queue_.repeat());
    emit queue_changed();
    return whole;
}

// Opens nothing in the engine: toggle_play later finds resume_, starts the track and leaves the
// position to a pending seek. The length is not known yet, so the time text stops after the slash.
void PlaybackController::load_paused(qint64 track_id, qint64 position_ms)
{
    resume_ = _Resume{track_id, std::max<qint64>(0, position_ms)};
    selected_track_id_ = track_id;
    emit now_playing_changed(track_id);
    emit play_button_text_changed(QStringLiteral("Lecture"));
    emit time_text_changed(format_duration(resume_->position_ms / 1000.0) + QStringLiteral(" / "));
}

PlayerSession PlaybackController::session() const
{
    PlayerSession s;
    s.volume_percent = volume_percent(master_volume_);
    QVector<int> bands;
    // Bands are saved as whole dB, rounded to nearest with halves away from zero: 2.5 becomes 3
    // and -2.5 becomes -3.
    for (double band : eq_bands_)
        bands.append(static_cast<int>(std::lround(band)));
    s.eq_bands = bands;
    s.automix = crossfade_enabled_;
    s.crossfade_ms = crossfade_ms_;
    s.equal_loudness = equal_loudness_;
    s.end_mix = end_mix_;
    s.queue = queue_.state();
    // A track open on the deck comes first. Otherwise a restored one that was not yet resumed is
    // saved again, so leaving without playing keeps its place.
    if (loaded_track_id_ && !current_path().isEmpty()) {
        s.track = loaded_track_id_;
        s.position_ms = std::max<qint64>(0, current_time_ms());
    } else if (resume_) {
        s.track = resume_->track_id;
        s.position_ms = resume_->position_ms;
    }
    return s;
}
