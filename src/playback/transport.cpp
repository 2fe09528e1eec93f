#include <QFileInfo>
#include <QTimer>
#include <climits>

#include "engine/vlc_binding.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"

void PlaybackController::play_track_by_id(qint64 track_id)
{
    const std::optional<PlayableTrack> track = tracks_.find ? tracks_.find(track_id) : std::nullopt;
    if (!track)
        return;
    if (!QFileInfo::exists(track->path)) {
        emit warning({PlaybackWarning::Kind::FileMissing, QStringLiteral("Lecture"),
                      QStringLiteral("Le fichier audio est introuvable.")});
        // Music that plays goes on; otherwise nothing may look as if it played.
        if (!is_current_playing())
            _clear_transport();
        return;
    }
    _cancel_advance();
    selected_track_id_ = track_id;
    const qsizetype position = playlist_ids_.indexOf(track_id);
    if (position >= 0)
        playlist_index_ = static_cast<int>(position);

    // Both ways of starting ask for the engine first and return after its
    // warning; a media that cannot be made throws and ends the command here.
    if (crossfade_enabled_ && is_current_playing() && !current_path().isEmpty())
        _play_with_crossfade(track->path);
    else
        _play_direct_on_active_deck(track->path);

    if (vlc_ready_ && current_path() == track->path) {
        loaded_track_id_ = active_deck_track_id_ = track_id;
        transport_cleared_ = false;
    }
    if (tracks_.count_play)
        tracks_.count_play(track_id);
    emit now_playing_changed(track_id);
    const QString title = track->title.isEmpty() ? QFileInfo(track->path).completeBaseName() : track->title;
    emit status_changed(QStringLiteral("Lecture : ") + title);
}

void PlaybackController::play_all(const QVector<qint64>& ids)
{
    playlist_ids_ = ids;
    if (playlist_ids_.isEmpty())
        return;
    playlist_index_ = 0;
    play_track_by_id(playlist_ids_.first());
}

void PlaybackController::set_queue(const QVector<qint64>& ids) { playlist_ids_ = ids; }

void PlaybackController::select_track(qint64 track_id)
{
    selected_track_id_ = track_id;
    const qsizetype position = playlist_ids_.indexOf(track_id);
    if (position >= 0)
        playlist_index_ = static_cast<int>(position);
}

void PlaybackController::toggle_play()
{
    if (!ensure_vlc_ready())
        return;
    auto player = current_player();
    if (is_current_playing()) {
        _cancel_advance();
        player->pause();
        deck_seen_playing_ = nullptr;
        emit play_button_text_changed(QStringLiteral("Lecture"));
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
    player->play();
    if (!current_path().isEmpty()) {
        loaded_track_id_ = active_deck_track_id_;
        transport_cleared_ = false;
    }
    emit play_button_text_changed(QStringLiteral("Pause"));
}

void PlaybackController::next_track()
{
    if (playlist_ids_.isEmpty())
        return;
    playlist_index_ = wrap_index(playlist_index_ + 1, static_cast<int>(playlist_ids_.size()));
    play_track_by_id(playlist_ids_[playlist_index_]);
}

void PlaybackController::previous_track()
{
    if (playlist_ids_.isEmpty())
        return;
    playlist_index_ = wrap_index(playlist_index_ - 1, static_cast<int>(playlist_ids_.size()));
    play_track_by_id(playlist_ids_[playlist_index_]);
}

void PlaybackController::seek_current(int position)
{
    if (!vlc_ready_)
        return;
    _cancel_advance();
    try {
        if (auto player = current_player())
            player->set_time(position);
    } catch (...) {
    }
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
        const bool deck_playing = player->is_playing();
        const bool ended_by_itself = !deck_playing && deck_seen_playing_ == player.get();
        deck_seen_playing_ = deck_playing ? player.get() : nullptr;
        const bool playing = deck_playing || crossfade_running();
        _show_playing(playing);
        const qint64 length = std::max<qint64>(0, player->get_length());
        const qint64 position = std::max<qint64>(0, player->get_time());
        if (length > 0 && !transport_cleared_)
            emit position_changed(position, length);
        if (!transport_cleared_)
            update_time();
        if (should_schedule_advance(length, position, end_guard_, deck_playing, ended_by_itself)) {
            end_guard_ = true;
            advance_timer_->start();
        }
        if (should_clear_end_guard(length, position))
            end_guard_ = false;
    } catch (...) {
        // A failed poll ends quietly; the next one comes 250 ms later.
    }
}
