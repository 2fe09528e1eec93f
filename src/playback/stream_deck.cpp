// Every track FFmpeg reads plays on its deck as our stream, and an album's
// consecutive tracks as one: the track change is a point in the stream that
// the poll finds from libVLC's position.
#include <QFileInfo>
#include <QTimer>

#include "engine/vlc_binding.h"
#include "library/store/path_text.h"
#include "playback/pcm_stream.h"
#include "playback/playback_controller.h"
#include "playback/playback_logic.h"

std::shared_ptr<Media> PlaybackController::_media_for(const QString& path, _Deck& deck)
{
    deck.stream.reset();
    deck.part = 0;
    deck.part_gain_db.reset();
    // Every track FFmpeg reads plays as our stream: a seek there is exact
    // (libVLC estimates some formats' positions from their bitrate), and the
    // album's next track joins it when it follows in the queue. A file
    // FFmpeg cannot read goes to libVLC as it is.
    if (deck.track_id) {
        const int64_t measured = deck.loudness.sound ? deck.loudness.sound->duration_ms : 0;
        if (std::shared_ptr<AlbumStream> stream = AlbumStream::create(path, *deck.track_id, deck.gain_db, measured)) {
            deck.stream = stream;
            stream_refused_.reset();
            _extend_stream(deck);
            return vlc_instance_->media_new_stream(stream, path);
        }
    }
    return vlc_instance_->media_new(path);
}

bool PlaybackController::_stream_follows(const std::shared_ptr<MediaPlayer>& player) const
{
    const _Deck& deck = _deck_of(player);
    return deck.stream && deck.part + 1 < deck.stream->part_count();
}

void PlaybackController::_extend_stream(_Deck& deck)
{
    if (!deck.stream || !deck.track_id)
        return;
    const std::optional<qint64> wanted = _queue_next();
    if (deck.part + 1 < deck.stream->part_count()) {
        // The queue changed under the album: its end plays as usual.
        if (deck.stream->part_track(deck.part + 1) != wanted)
            deck.stream->drop_after(deck.part);
        return;
    }
    const std::optional<qint64> next =
        tracks_.album_successor ? tracks_.album_successor(*deck.track_id) : std::nullopt;
    if (!next || next != wanted || stream_refused_ == next)
        return;
    const std::optional<PlayableTrack> track = tracks_.find ? tracks_.find(*next) : std::nullopt;
    const TrackLoudness loudness = tracks_.loudness ? tracks_.loudness(*next) : TrackLoudness{};
    const double gain = gain_for(loudness);
    const int64_t measured = loudness.sound ? loudness.sound->duration_ms : 0;
    // A missing or unreadable next track is left to the end of this one,
    // which reports it.
    if (!track || !path_exists(track->path) || !deck.stream->append(track->path, *next, gain, measured))
        stream_refused_ = next;
}

void PlaybackController::_follow_stream(const std::shared_ptr<MediaPlayer>& player)
{
    _Deck& deck = _deck_of(player);
    if (!deck.stream || player != current_player())
        return;
    const int64_t at = player->get_stream_time();
    const int heard = at >= 0 ? deck.stream->part_at(at) : deck.part;
    while (deck.part < heard) {
        ++deck.part;
        const qint64 id = deck.stream->part_track(deck.part);
        const std::optional<PlayableTrack> track = tracks_.find ? tracks_.find(id) : std::nullopt;
        deck.track_id = id;
        deck.loudness = tracks_.loudness ? tracks_.loudness(id) : TrackLoudness{};
        deck.part_gain_db = deck.stream->part_gain(deck.part);
        // A play after a stop starts again at this track.
        deck.stream->start_at(deck.part);
        end_guard_ = false;
        selected_track_id_ = id;
        // The queue moves on with the stream, whose next track was its next.
        if (queue_.peek_next(true) == id) {
            queue_.next(true);
            emit queue_changed();
        }
        if (track)
            set_current_path(track->path);
        // Each track of the stream counts on its own, heard from its start.
        _listen_from(deck, 0);
        _track_started(id);
        emit now_playing_changed(id);
        emit levels_changed();
        if (track)
            emit status_changed(QStringLiteral("Lecture : ") +
                                (track->title.isEmpty() ? shown_path(QFileInfo(track->path).completeBaseName()) : track->title));
    }
    _extend_stream(deck);
}

void PlaybackController::_regain_stream(_Deck& deck)
{
    // What is decoded keeps its scale: the equalizer moves the track heard
    // to its new gain, and the tracks still to come are scaled against it.
    const double heard_before = deck.part_gain_db.value_or(deck.gain_db);
    const double heard_now = gain_for(deck.loudness);
    deck.gain_db += heard_now - heard_before;
    if (deck.part > 0)
        deck.part_gain_db = heard_now;
    _regain_coming(deck);
}

void PlaybackController::_regain_coming(_Deck& deck)
{
    deck.stream->regain(deck.gain_db, deck.part + 1, [this](qint64 id) {
        return gain_for(tracks_.loudness ? tracks_.loudness(id) : TrackLoudness{});
    });
}

void PlaybackController::_advance_when_heard()
{
    const std::shared_ptr<MediaPlayer> player = current_player();
    if (player && _deck_of(player).stream && !_stream_follows(player) && player->is_playing() &&
        advance_waited_ms_ < ADVANCE_WAIT_LIMIT_MS) {
        advance_waited_ms_ += ADVANCE_RECHECK_MS;
        advance_timer_->start(ADVANCE_RECHECK_MS);
        return;
    }
    _advance();
}

bool PlaybackController::_stream_end_guessed(const std::shared_ptr<MediaPlayer>& player) const
{
    const _Deck& deck = _deck_of(player);
    return deck.stream && deck.stream->part_length_guessed(std::max<int64_t>(0, player->get_stream_time()));
}
