#include <QFileInfo>
#include <QTimer>
#include <climits>
#include <utility>

#include "engine/vlc_binding.h"
#include "library/store/path_text.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"

void PlaybackController::play_track_by_id(qint64 track_id)
{
    const qsizetype at = shown_ids_.indexOf(track_id);
    if (at >= 0)
        _set_context(shown_ids_, static_cast<int>(at));
    else
        _set_context({track_id}, 0);
    _play_track(track_id, _Change::Command);
}

void PlaybackController::_play_track(qint64 track_id, _Change change, int fade_ms)
{
    const std::optional<PlayableTrack> track = tracks_.find ? tracks_.find(track_id) : std::nullopt;
    if (!track)
        return;
    if (const std::optional<QString> reason = unplayable_reason(track->path)) {
        _track_failed(track->path, *reason, change, fade_ms);
        return;
    }
    _cancel_advance();
    _cancel_gapless();
    start_.reset();
    paused_at_ms_ = -1;
    replayed_end_ = false;
    stop_at_end_ = false;
    resume_.reset();
    pending_seek_ms_ = -1;
    selected_track_id_ = track_id;

    _Deck deck;
    deck.track_id = track_id;
    if (tracks_.loudness)
        deck.loudness = tracks_.loudness(track_id);
    deck.gain_db = gain_for(deck.loudness);
    _listen_from(deck, change == _Change::EndMix && deck.loudness.sound ? deck.loudness.sound->start_ms : 0);
    // Both ways of starting ask for the engine first and return after its
    // warning; a media that cannot be made throws and ends the command here.
    if (change == _Change::EndMix)
        _play_with_crossfade(track->path, deck, std::max(1, fade_ms),
                             deck.loudness.sound ? deck.loudness.sound->start_ms : 0);
    else if (change != _Change::Again && crossfade_enabled_ && is_current_playing() && !current_path().isEmpty())
        _play_with_crossfade(track->path, deck);
    else
        _play_direct_on_active_deck(track->path, deck);

    // The poll watches that it sounds; the play counts once enough of it
    // was heard (_note_heard), not here.
    if (vlc_ready_ && current_path() == track->path) {
        _track_started(track_id);
        start_ = _Start{track_id, track->path, change, clock_()};
    }
    emit now_playing_changed(track_id);
    const QString title = track->title.isEmpty() ? shown_path(QFileInfo(track->path).completeBaseName()) : track->title;
    emit status_changed(std::exchange(skip_note_, QString()) + QStringLiteral("Lecture : ") + title);
}

void PlaybackController::_track_failed(const QString& path, const QString& reason, _Change change, int fade_ms)
{
    if (change == _Change::Command) {
        const bool missing = reason == QLatin1String(MISSING_FILE_REASON);
        emit warning({missing ? PlaybackWarning::Kind::FileMissing : PlaybackWarning::Kind::TrackFailed,
                      QStringLiteral("Lecture"),
                      missing ? QStringLiteral("Le fichier audio est introuvable.")
                              : QStringLiteral("Impossible de lire « %1 » : %2.").arg(shown_path(QFileInfo(path).fileName()), reason)});
        // Music that plays goes on; otherwise nothing may look as if it played.
        if (!is_current_playing())
            _clear_transport();
        return;
    }
    // The advance goes on past it, and past every next one that cannot
    // play either, up to the end of the context; the line names the last.
    // Each try moves on (a track that cannot play is not played again), and
    // a run of failures ends with the round, repeat or not.
    QString note = QStringLiteral("Titre ignoré : « %1 » (%2). ").arg(shown_path(QFileInfo(path).fileName()), reason);
    const qsizetype tries = queue_.context().size() + queue_.up_next().size();
    for (qsizetype tried = 0; tried < tries && !queue_.at_round_end(); ++tried) {
        const std::optional<qint64> next = queue_.next(false);
        if (!next)
            break;
        emit queue_changed();
        const std::optional<PlayableTrack> track = tracks_.find ? tracks_.find(*next) : std::nullopt;
        if (!track)
            continue;
        if (const std::optional<QString> why = unplayable_reason(track->path)) {
            note = QStringLiteral("Titre ignoré : « %1 » (%2). ").arg(shown_path(QFileInfo(track->path).fileName()), *why);
            continue;
        }
        skip_note_ = note;
        try {
            _play_track(*next, change, fade_ms);
        } catch (...) {
            skip_note_.clear();  // no start to put it before
            throw;
        }
        return;
    }
    emit status_changed(note + QStringLiteral("Fin de la file."));
    // What still plays ends the queue; with nothing playing, it ends now.
    if (is_current_playing())
        stop_at_end_ = true;
    else
        _clear_transport();
}

bool PlaybackController::_watch_start(const std::shared_ptr<MediaPlayer>& player, bool deck_playing)
{
    if (!start_)
        return false;
    if (start_->path != current_path()) {
        start_.reset();
        return false;
    }
    const qint64 length = player->get_length();
    if (deck_playing && (player->get_time() > 0 || length > 0)) {
        start_.reset();
        return false;
    }
    const MediaPlayer::State state = player->state();
    // A short file can open, play and end between two polls: it was heard.
    if (state == MediaPlayer::State::Ended && length > 0) {
        start_.reset();
        return false;
    }
    std::optional<QString> reason;
    if (state == MediaPlayer::State::Error || state == MediaPlayer::State::Ended)
        reason = QStringLiteral("le moteur audio ne peut pas le lire");
    else if (start_->since >= 0 && clock_() - start_->since > TRACK_SOUND_LIMIT_MS)
        reason = QStringLiteral("aucun son au bout de 2 s");
    if (!reason)
        return false;
    const _Start failed = *start_;
    start_.reset();
    try {
        player->stop();
    } catch (...) {
    }
    set_player_volume(player, 0.0);
    _release_deck(player);
    set_current_path(QString());
    loaded_track_id_.reset();
    active_deck_track_id_.reset();
    deck_seen_playing_ = nullptr;
    _track_failed(failed.path, *reason, failed.change);
    return true;
}

void PlaybackController::_track_started(qint64 track_id)
{
    loaded_track_id_ = active_deck_track_id_ = track_id;
    transport_cleared_ = false;
    gapless_refused_ = false;
    album_next_ = tracks_.album_successor ? tracks_.album_successor(track_id) : std::nullopt;
    if (tracks_.upcoming) {
        // The next one first, then this one, which goes before it.
        if (const std::optional<qint64> next = _queue_next())
            tracks_.upcoming(*next);
        tracks_.upcoming(track_id);
    }
}

std::optional<qint64> PlaybackController::_queue_next() const { return queue_.peek_next(true); }

bool PlaybackController::can_go_next() const
{
    // Before any context, « ▶ » starts one from the list shown.
    if (queue_.context().isEmpty() && queue_.up_next().isEmpty())
        return !shown_ids_.isEmpty();
    return queue_.peek_next(false).has_value();
}

void PlaybackController::play_all(const QVector<qint64>& ids)
{
    _set_context(ids, 0);
    if (const std::optional<qint64> first = queue_.current())
        _play_track(*first, _Change::Command);
}

bool PlaybackController::_ensure_context()
{
    if (!queue_.context().isEmpty() || !queue_.up_next().isEmpty())
        return true;
    if (shown_ids_.isEmpty())
        return false;
    const qsizetype at = selected_track_id_ ? shown_ids_.indexOf(*selected_track_id_) : -1;
    _set_context(shown_ids_, static_cast<int>(std::max<qsizetype>(0, at)));
    return true;
}

void PlaybackController::_advance()
{
    if (std::exchange(stop_at_end_, false)) {
        _clear_transport();
        return;
    }
    const std::optional<qint64> was = queue_.current();
    const std::optional<qint64> next = queue_.next(true);
    emit queue_changed();
    if (!next) {
        // The end of the context, with nothing to repeat: playback stops
        // there, and « Lecture » starts the context again from the list.
        _clear_transport();
        return;
    }
    const bool again = was == next && queue_.repeat() == RepeatMode::One;
    _play_track(*next, again ? _Change::Again : _Change::Advance);
}

void PlaybackController::toggle_play()
{
    if (!ensure_vlc_ready())
        return;
    auto player = current_player();
    if (is_current_playing()) {
        _cancel_advance();
        _cancel_gapless();
        paused_at_ms_ = player->get_time();
        player->pause();
        if (start_)
            start_->since = -1;
        deck_seen_playing_ = nullptr;
        emit play_button_text_changed(QStringLiteral("Lecture"));
        return;
    }
    if (resume_ && current_path().isEmpty()) {
        // The track left loaded at the last start, where it was.
        const _Resume resume = *resume_;
        resume_.reset();
        _play_track(resume.track_id, _Change::Command);
        if (current_path().isEmpty())
            return;
        pending_seek_ms_ = resume.position_ms > 0 ? resume.position_ms : -1;
        return;
    }
    if (selected_track_id_ && current_path().isEmpty()) {
        play_track_by_id(*selected_track_id_);
        return;
    }
    // A play asked for now wins over an advance the end of the track
    // scheduled a moment ago.
    _cancel_advance();
    // After "Stop" the deck was left at 0: it resumes at the listening volume.
    apply_audio_volume();
    _resume(player);
    if (!current_path().isEmpty()) {
        loaded_track_id_ = active_deck_track_id_;
        transport_cleared_ = false;
    }
    emit play_button_text_changed(QStringLiteral("Pause"));
}

bool PlaybackController::_reopen_needed(const std::shared_ptr<MediaPlayer>& player)
{
    if (paused_at_ms_ < 0 || !player->media())
        return false;
    const qint64 length = player->get_length();
    return player->state() == MediaPlayer::State::Ended || (length > 0 && paused_at_ms_ >= length - RESUME_REOPEN_MS);
}

void PlaybackController::_resume(const std::shared_ptr<MediaPlayer>& player)
{
    // libVLC ends a player paused within a second or so of its end (its
    // input reaches the end of the file while paused, up to seconds after
    // the pause), and play alone does not bring it back: near the end, or
    // once ended, the track is opened again where it was paused, so the rest
    // plays out and the advance follows.
    if (_reopen_needed(player)) {
        player->set_media(player->media());
        player->play();
        player->set_time(static_cast<double>(paused_at_ms_));
        replayed_end_ = true;
    } else {
        player->play();
    }
    paused_at_ms_ = -1;
    if (start_)
        start_->since = clock_();
}

void PlaybackController::next_track()
{
    if (!_ensure_context())
        return;
    const std::optional<qint64> next = queue_.next(false);
    if (!next)
        return;
    emit queue_changed();
    _play_track(*next, _Change::Command);
}

void PlaybackController::previous_track()
{
    if (!_ensure_context())
        return;
    const std::optional<qint64> back = queue_.previous();
    if (!back)
        return;
    emit queue_changed();
    _play_track(*back, _Change::Command);
}

void PlaybackController::seek_current(int position)
{
    if (!vlc_ready_)
        return;
    _cancel_advance();
    _cancel_gapless();
    try {
        if (auto player = current_player()) {
            player->set_time(position);
            // What the seek skipped was not heard.
            _Deck& deck = _deck_of(player);
            deck.heard_from_ms = position;
            deck.heard_at = clock_();
        }
    } catch (...) {
    }
}

void PlaybackController::_listen_from(_Deck& deck, qint64 from_ms)
{
    deck.heard_ms = 0;
    deck.heard_from_ms = from_ms;
    deck.heard_at = clock_();
    deck.counted = false;
}

void PlaybackController::_note_heard(_Deck& deck, qint64 position_ms, qint64 length_ms, bool ended)
{
    if (!deck.track_id)
        return;
    // A deck that ended by itself played out to its end.
    const qint64 to = ended && length_ms > 0 ? length_ms : position_ms;
    const qint64 now = clock_();
    deck.heard_ms += heard_step(deck.heard_from_ms, to, now - deck.heard_at);
    deck.heard_from_ms = to;
    deck.heard_at = now;
    if (deck.counted || deck.heard_ms < play_count_point(length_ms))
        return;
    deck.counted = true;
    if (tracks_.count_play)
        tracks_.count_play(*deck.track_id);
}

bool PlaybackController::advance_pending() const { return advance_timer_->isActive(); }

void PlaybackController::_cancel_advance()
{
    if (!advance_timer_->isActive())
        return;
    advance_timer_->stop();
    // The track was not left by its end: when it plays on into its end
    // window, that end schedules its own advance.
    end_guard_ = false;
}

void PlaybackController::_clear_transport()
{
    const bool loaded = !current_path().isEmpty();
    if (loaded)
        stop_playback();
    else
        _cancel_advance();
    loaded_track_id_.reset();
    transport_cleared_ = true;
    emit play_button_text_changed(QStringLiteral("Lecture"));
    emit position_reset();
    emit time_text_changed(QString());
}

void PlaybackController::update_time()
{
    QString text = QStringLiteral("00:00 / 00:00");
    if (vlc_ready_) {
        try {
            if (auto player = current_player())
                text = time_label_text(player->get_time(), player->get_length());
        } catch (...) {
            text = QStringLiteral("00:00 / 00:00");
        }
    }
    emit time_text_changed(text);
}

void PlaybackController::poll_audio_progress()
{
    if (!vlc_ready_)
        return;
    auto player = current_player();
    if (!player)
        return;
    try {
        _follow_stream(player);
        const bool deck_playing = player->is_playing();
        bool ended_unseen = false;
        if (start_) {
            if (_watch_start(player, deck_playing))
                return;  // it failed: stopped, and what follows it started
            ended_unseen = !start_ && !deck_playing;
        }
        // A deck reopened to play out its end is seen to end by its state.
        const bool ended_by_itself =
            !deck_playing && (deck_seen_playing_ == player.get() || ended_unseen ||
                              (replayed_end_ && player->state() == MediaPlayer::State::Ended));
        deck_seen_playing_ = deck_playing ? player.get() : nullptr;
        const bool playing = deck_playing || crossfade_running();
        _show_playing(playing);
        const qint64 length = std::max<qint64>(0, player->get_length());
        const qint64 position = std::max<qint64>(0, player->get_time());
        if (pending_seek_ms_ >= 0 && deck_playing && length > 0) {
            const qint64 to = std::min(pending_seek_ms_, length - 1);
            pending_seek_ms_ = -1;
            seek_current(static_cast<int>(to));
            return;
        }
        _note_heard(_deck_of(player), position, length, ended_by_itself);
        if (length > 0 && !transport_cleared_)
            emit position_changed(position, length);
        if (!transport_cleared_)
            update_time();
        // A length guessed from the bitrate is no end to time anything by.
        const bool end_guessed = _stream_end_guessed(player);
        if (!transport_cleared_ && !end_guessed) {
            _maybe_prepare_gapless(length, position, deck_playing);
            _maybe_end_mix(length, position, deck_playing);
        }
        // The queue ended on a skip: this track's end stops the transport.
        if (stop_at_end_ && ended_by_itself) {
            _cancel_advance();
            _advance();
            return;
        }
        // A prepared album track takes over at the end by itself, and so
        // does the next track of a stream.
        if (!gapless_ && !_stream_follows(player) && (!end_guessed || ended_by_itself) &&
            should_schedule_advance(length, position, end_guard_, deck_playing, ended_by_itself)) {
            end_guard_ = true;
            replayed_end_ = false;
            advance_waited_ms_ = 0;
            advance_timer_->start(END_ADVANCE_DELAY_MS);
        }
        if (should_clear_end_guard(length, position))
            end_guard_ = false;
    } catch (...) {
        // A failed poll ends quietly; the next one comes 250 ms later.
    }
}

void PlaybackController::_maybe_end_mix(qint64 length, qint64 position, bool deck_playing)
{
    // A track played again starts from 0 with no fade, after its end.
    if (!crossfade_enabled_ || !end_mix_ || end_guard_ || gapless_ || !deck_playing || crossfade_running() ||
        length <= 0 || queue_.repeat() == RepeatMode::One)
        return;
    const std::optional<qint64> next = _queue_next();
    if (!next)
        return;
    // The next album track follows without a fade.
    if (album_next_ && album_next_ == next && !gapless_refused_)
        return;
    const EndMixPoint point = end_mix_point(length, _deck_of(current_player()).loudness.sound, crossfade_ms_);
    if (position < point.start_ms)
        return;
    end_guard_ = true;
    queue_.next(true);
    emit queue_changed();
    _play_track(*next, _Change::EndMix, end_mix_fade_ms(point, position, crossfade_ms_));
}

void PlaybackController::_maybe_prepare_gapless(qint64 length, qint64 position, bool deck_playing)
{
    if (gapless_ || gapless_refused_ || gapless_old_deck_ || !album_next_ || !deck_playing || crossfade_running() ||
        length <= 0 || album_next_ != _queue_next() || _stream_follows(current_player()))
        return;
    const _Deck& deck = _deck_of(current_player());
    // The decoded length, when measured, is where the sound stops; libVLC's
    // own length is an estimate for some formats (a VBR MP3 without header).
    const qint64 end_ms =
        deck.loudness.sound && deck.loudness.sound->duration_ms > 0 ? deck.loudness.sound->duration_ms : length;
    if (end_ms - position > GAPLESS_PREPARE_MS)
        return;
    _prepare_gapless(*album_next_, end_ms);
}

std::optional<qint64> PlaybackController::gapless_track_id() const
{
    return gapless_ ? std::optional<qint64>(gapless_->track_id) : std::nullopt;
}

bool PlaybackController::gapless_ready() const { return gapless_ && gapless_->ready; }

void PlaybackController::_prepare_gapless(qint64 next_id, qint64 end_ms)
{
    const std::optional<PlayableTrack> track = tracks_.find ? tracks_.find(next_id) : std::nullopt;
    const std::shared_ptr<MediaPlayer> deck = standby_player();
    if (!track || !deck || !path_exists(track->path)) {
        // The usual end of track reports what is wrong.
        gapless_refused_ = true;
        return;
    }
    _Deck next;
    next.track_id = next_id;
    if (tracks_.loudness)
        next.loudness = tracks_.loudness(next_id);
    next.gain_db = gain_for(next.loudness);
    try {
        deck->stop();
        _set_media_and_play(deck, track->path, 0.0, next);
    } catch (const std::exception&) {
        _release_deck(deck);
        gapless_refused_ = true;
        throw;
    }
    set_standby_path(track->path);
    _Gapless g;
    g.track_id = next_id;
    g.path = track->path;
    g.title = track->title.isEmpty() ? shown_path(QFileInfo(track->path).completeBaseName()) : track->title;
    g.deck = deck;
    g.prepared_at = clock_();
    g.end_ms = end_ms;
    gapless_ = std::move(g);
    gapless_timer_->start(GAPLESS_FAST_TICK_MS);
}

void PlaybackController::gapless_tick()
{
    if (!gapless_) {
        gapless_timer_->stop();
        return;
    }
    _Gapless& g = *gapless_;
    const qint64 now = clock_();
    // Started silent; paused as soon as it plays, before more than a few
    // milliseconds of it went by unheard.
    if (!g.ready) {
        if (g.deck->is_playing()) {
            g.deck->pause();
            g.ready = true;
        } else if (now - g.prepared_at > GAPLESS_LOAD_LIMIT_MS) {
            _cancel_gapless();
            return;
        }
    }
    const std::shared_ptr<MediaPlayer> out = current_player();
    // libVLC moves the position on every quarter of a second or so, each
    // step exact: the moment of the last step and its value give the
    // moment of the end.
    const qint64 time = out->get_time();
    if (time != g.last_time) {
        if (g.last_time >= 0) {
            g.edge_at = now;
            g.edge_time = time;
        }
        g.last_time = time;
    }
    const bool ended = !out->is_playing();
    const qint64 due_at = g.edge_at >= 0 ? g.edge_at + (g.end_ms - g.edge_time) + GAPLESS_OUTPUT_LATENCY_MS : -1;
    if (!ended && (due_at < 0 || now < due_at)) {
        // Close to the end, every millisecond counts; before, a step is
        // found to within the slower tick.
        const bool close = due_at >= 0 && due_at - now <= GAPLESS_CLOSE_MS;
        const int interval = !g.ready || close ? GAPLESS_FAST_TICK_MS : GAPLESS_SLOW_TICK_MS;
        if (gapless_timer_->interval() != interval)
            gapless_timer_->setInterval(interval);
        return;
    }
    _hand_over_gapless();
}

void PlaybackController::_hand_over_gapless()
{
    _Gapless g = std::move(*gapless_);
    gapless_.reset();
    gapless_timer_->stop();
    const std::shared_ptr<MediaPlayer> old = current_player();
    set_player_volume(g.deck, master_volume_);
    // Paused at its start: resumed. Not started yet: it plays as soon as it
    // opens, now at the listening volume.
    if (g.ready)
        g.deck->pause();
    active_deck_ = active_deck_ == QLatin1String("A") ? QStringLiteral("B") : QStringLiteral("A");
    // The old deck's output still holds its last milliseconds.
    gapless_old_deck_ = old;
    gapless_release_timer_->start(GAPLESS_RELEASE_MS);
    deck_seen_playing_ = g.deck.get();
    end_guard_ = false;
    selected_track_id_ = g.track_id;
    // Prepared as the queue's next; a queue changed since keeps its own course.
    if (queue_.peek_next(true) == g.track_id) {
        queue_.next(true);
        emit queue_changed();
    }
    // Heard from its start, paused a few milliseconds in until now.
    _listen_from(_deck_of(g.deck), 0);
    _track_started(g.track_id);
    emit play_button_text_changed(QStringLiteral("Pause"));
    emit now_playing_changed(g.track_id);
    emit status_changed(QStringLiteral("Lecture : ") + g.title);
}

void PlaybackController::_cancel_gapless()
{
    if (!gapless_)
        return;
    const std::shared_ptr<MediaPlayer> deck = gapless_->deck;
    gapless_.reset();
    gapless_timer_->stop();
    try {
        deck->stop();
    } catch (...) {
    }
    set_player_volume(deck, 0.0);
    _release_deck(deck);
}
