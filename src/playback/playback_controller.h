#pragma once
// The player: two decks and the master volume, the Auto Mix crossfade, the
// play queue, the equalizer, the 250 ms poll and the end-of-track advance.
// Commands come in as slots; state goes out as signals. No widget here.
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "playback/loudness_gain.h"
#include "playback/play_queue.h"
#include "playback/player_session.h"
#include "playback/playback_context.h"

class QTimer;
class AlbumStream;
class Instance;
class Media;
class MediaPlayer;

// What playback needs of a catalogue track.
struct PlayableTrack {
    qint64 id = 0;
    QString path;   // the stored path text
    QString title;  // may be empty
};

// A warning for the user; the window shows it as a modal box.
struct PlaybackWarning {
    enum class Kind { EngineMissing, FileMissing, TrackFailed };
    Kind kind;
    QString title;
    QString text;
};

class PlaybackController : public QObject {
    Q_OBJECT
public:
    // Where tracks come from and where plays are counted; both may throw,
    // which ends the command that called them.
    struct TrackAccess {
        std::function<std::optional<PlayableTrack>(qint64)> find;
        std::function<void(qint64)> count_play;
        // The levels a track starts with; none known when left empty.
        std::function<TrackLoudness(qint64)> loudness;
        // The track that follows this one on its album, if any.
        std::function<std::optional<qint64>(qint64)> album_successor;
        // A track about to play, or expected next: its levels are wanted soon.
        std::function<void(qint64)> upcoming;
        // For album shuffle: each track's album (equal numbers for one album)
        // and its place there (disc, then track), one of each per id.
        std::function<void(const QVector<qint64>& ids, QVector<int>& albums, QVector<int>& ranks)> album_slots;
    };

    // Starts the engine (when one loaded) and the 250 ms poll.
    explicit PlaybackController(const PlaybackContext& context, QObject* parent = nullptr);
    ~PlaybackController() override;

    void set_track_access(TrackAccess access) { tracks_ = std::move(access); }

    bool vlc_ready() const { return vlc_ready_; }
    const QString& vlc_error() const { return vlc_error_; }
    bool ensure_vlc_ready();
    bool is_current_playing() const;
    // Time and length of the active deck in ms; -1 when not known (no
    // engine, no media yet, an engine failure).
    qint64 current_time_ms() const;
    qint64 current_length_ms() const;

    std::shared_ptr<MediaPlayer> current_player() const;
    std::shared_ptr<MediaPlayer> standby_player() const;
    QString current_path() const;
    const QString& active_deck() const { return active_deck_; }
    const std::shared_ptr<MediaPlayer>& player_b() const { return player_b_; }
    const QString& current_path_a() const { return current_path_a_; }
    const QString& current_path_b() const { return current_path_b_; }

    // The track on the active deck, from its start until a stop: what the
    // now-playing panel shows while it is there, whatever the selection.
    std::optional<qint64> loaded_track_id() const { return loaded_track_id_; }

    // The context: the list the user started playing from, as it was listed
    // then, and where in it playback stands. A later search or filter change
    // leaves it alone.
    const QVector<qint64>& playlist_ids() const { return queue_.context(); }
    int playlist_index() const { return std::max(0, queue_.context_index()); }
    // What the grid lists now: the context of the next play started from it.
    const QVector<qint64>& shown_ids() const { return shown_ids_; }
    const PlayQueue& play_queue() const { return queue_; }
    ShuffleMode shuffle_mode() const { return queue_.shuffle(); }
    RepeatMode repeat_mode() const { return queue_.repeat(); }
    // « À suivre », then the next `count` tracks of the context in the order
    // they will play.
    const QVector<qint64>& up_next() const { return queue_.up_next(); }
    QVector<qint64> upcoming_context(int count) const { return queue_.upcoming_context(count); }
    QVector<int> upcoming_positions(int count) const { return queue_.upcoming_positions(count); }
    // False at the end of the context with nothing to repeat.
    bool can_go_next() const;
    // What the player would pick up at the next start (the preset's name is
    // the window's).
    PlayerSession session() const;
    // A track left loaded at the last start: shown, silent until « Lecture »,
    // which starts it where it was.
    std::optional<qint64> resume_track_id() const { return resume_ ? std::optional(resume_->track_id) : std::nullopt; }
    std::optional<qint64> selected_track_id() const { return selected_track_id_; }

    double master_volume() const { return master_volume_; }
    bool crossfade_enabled() const { return crossfade_enabled_; }
    int crossfade_ms() const { return crossfade_ms_; }
    bool crossfade_running() const;
    int crossfade_step() const { return crossfade_step_; }
    int crossfade_steps() const { return crossfade_steps_; }
    const std::shared_ptr<MediaPlayer>& crossfade_old_player() const { return crossfade_old_player_; }
    // True from the moment an end-of-track advance is scheduled until the
    // position is well before the end again.
    bool end_guard() const { return end_guard_; }
    // True while an end-of-track advance waits to start the next track.
    bool advance_pending() const;
    const QVector<double>& eq_bands() const { return eq_bands_; }
    double eq_preamp() const { return eq_preamp_; }

    // "Volume égal": each deck plays its track at the Auto Mix loudness.
    bool equal_loudness() const { return equal_loudness_; }
    // "Fondu en fin de titre": with Auto Mix on, the automatic advance fades
    // before the outgoing track's last sound.
    bool end_mix() const { return end_mix_; }
    // The gain a track gets when it starts now.
    double gain_for(const TrackLoudness& loudness) const;
    // The gain of the deck playing this track (the active one, or the one
    // fading out), if a deck holds it.
    std::optional<double> gain_in_use(qint64 track_id) const;

    // Two tracks that follow each other on an album play one into the other
    // with no gap: as one decoded stream on the active deck (stream_deck.cpp)
    // or, for a file FFmpeg cannot read, on two decks: the next is loaded on
    // the standby deck ahead of the end, paused at its start, and set going
    // when the outgoing one ends.
    static constexpr qint64 GAPLESS_PREPARE_MS = 2500;
    // How long a scheduled advance waits, at most, for a stream deck that
    // still plays, checking every ADVANCE_RECHECK_MS. libVLC's position runs
    // ahead of what is heard, by more under load: a short file was cut.
    static constexpr int ADVANCE_WAIT_LIMIT_MS = 3000;
    static constexpr int ADVANCE_RECHECK_MS = 40;
    // libVLC reports a position that runs ahead of what is heard by about
    // its output's buffer (40 ms asked of PulseAudio); the standby deck,
    // its buffer already full, is heard as soon as it resumes.
    static constexpr qint64 GAPLESS_OUTPUT_LATENCY_MS = 34;
    // The hand-over's ticks: fast while the deck starts and near the end.
    static constexpr int GAPLESS_FAST_TICK_MS = 1;
    static constexpr int GAPLESS_SLOW_TICK_MS = 20;
    static constexpr qint64 GAPLESS_CLOSE_MS = 600;
    // A next track that does not start within this is given up.
    static constexpr qint64 GAPLESS_LOAD_LIMIT_MS = 3000;
    // How long the old deck is left to empty its output.
    static constexpr int GAPLESS_RELEASE_MS = 300;
    // The next track waiting on the standby deck, once prepared.
    std::optional<qint64> gapless_track_id() const;
    // True once that deck has started and was paused at its start.
    bool gapless_ready() const;
    QTimer* gapless_timer() const { return gapless_timer_; }
    // Milliseconds on a steady clock; the gapless hand-over times itself on it.
    void set_clock(std::function<qint64()> now_ms) { clock_ = std::move(now_ms); }

    // The timers; tests stop the poll and step both themselves.
    QTimer* progress_timer() const { return progress_timer_; }
    QTimer* crossfade_timer() const { return crossfade_timer_; }

public slots:
    // Transport and queue.
    // Plays a track picked in the list: the list as shown becomes the
    // context, from that track (the track alone when it is not listed).
    void play_track_by_id(qint64 track_id);
    // Makes `ids` the context and plays its first track (nothing when empty).
    void play_all(const QVector<qint64>& ids);
    // What the grid lists now. The context stays as it is: what plays next
    // does not change with a search.
    void set_queue(const QVector<qint64>& ids) { shown_ids_ = ids; }
    // The selected track (what « Lecture » starts when nothing is loaded).
    void select_track(qint64 track_id) { selected_track_id_ = track_id; }
    void set_selected_track_id(qint64 track_id) { selected_track_id_ = track_id; }
    void toggle_play();
    void next_track();
    void previous_track();
    // Shuffle and repeat; the cycles go off, then each mode in turn, as
    // their buttons do.
    void set_shuffle_mode(ShuffleMode mode);
    void set_repeat_mode(RepeatMode mode);
    void cycle_shuffle_mode();
    void cycle_repeat_mode();
    // « À suivre ».
    void play_next(qint64 track_id);
    void add_to_queue(qint64 track_id);
    void remove_queued(int index);
    void move_queued(int from, int to);
    // Empties « À suivre »; gives what it held, for an undo.
    QVector<qint64> clear_queue();
    void restore_queue(const QVector<qint64>& ids);
    // Plays the queued track at `index` now, taking it out of « À suivre ».
    void play_queued(int index);
    // Plays context position `position` now (the queue panel's list).
    void play_context_position(int position);
    // Puts back what plays next as it was saved; false when a part of it
    // did not hold together and was drawn again.
    bool restore_queue_state(const PlayQueueState& state);
    // Shows `track_id` as loaded, paused at `position_ms`, with no sound:
    // « Lecture » starts it there.
    void load_paused(qint64 track_id, qint64 position_ms);
    void stop_playback();
    void seek_current(int position);
    // Voice pause: toggles pausing of the current deck directly, without the
    // play button's logic.
    void voice_pause_current_deck();

    // Volume, Auto Mix, equalizer.
    void set_master_volume(int value);
    void toggle_automix();
    void update_crossfade_duration(int ms);
    void apply_eq_preset(const QString& name);
    // All ten bands and the preamp back to 0, whatever preset was shown.
    void reset_eq();
    void on_eq_slider_changed(int index, int value);
    void set_equal_loudness(bool on);
    void set_end_mix(bool on);
    // A track's figures were measured: a deck that holds it knows where its
    // sound ends from now on. Its gain stays as it started, so nothing jumps.
    void loudness_measured(qint64 track_id);

    // Timer ticks, public so tests step them on the fake engine's clock.
    void poll_audio_progress();
    void crossfade_tick();
    void gapless_tick();

signals:
    void warning(const PlaybackWarning& warning);
    void status_changed(const QString& text);
    void play_button_text_changed(const QString& text);  // "Lecture" or "Pause"
    void playing_changed(bool playing);                  // what the meters show, on a change
    void master_volume_changed(double volume_0_1);
    // Position and length of the active deck, when its length is known.
    void position_changed(qint64 position_ms, qint64 length_ms);
    void position_reset();
    void time_text_changed(const QString& text);
    void now_playing_changed(qint64 track_id);
    void automix_changed(bool enabled);
    void eq_changed(const QVector<double>& bands);
    // A gain in use, or what playback knows of a loaded track's levels, changed.
    void levels_changed();
    void shuffle_changed(ShuffleMode mode);
    void repeat_changed(RepeatMode mode);
    // The context, « À suivre » or where playback stands in them changed.
    void queue_changed();

private:
    void init_vlc_engine();
    void set_current_path(const QString& path);
    void set_standby_path(const QString& path);
    void set_player_volume(const std::shared_ptr<MediaPlayer>& player, double value_0_1);
    void apply_audio_volume();
    void apply_vlc_equalizer();
    void update_time();
    void _show_playing(bool playing);
    // A reading of the active deck, -1 when it has no media or the engine fails.
    qint64 _current_ms(int64_t (MediaPlayer::*reading)()) const;
    // A track on a deck: which one, what is known of its levels, the gain it got.
    struct _Deck {
        std::optional<qint64> track_id;
        TrackLoudness loudness;
        double gain_db = 0.0;  // what the deck's equalizer applies
        // An album played as one stream: the part heard, and its own gain
        // (the stream scales it against gain_db) once past the first.
        std::shared_ptr<AlbumStream> stream;
        int part = 0;
        std::optional<double> part_gain_db;
        // How much of its track (of the part heard, in a stream) was heard,
        // from the poll's readings: the last one and when it was taken, and
        // whether the play was counted.
        qint64 heard_ms = 0;
        qint64 heard_from_ms = 0;
        qint64 heard_at = 0;
        bool counted = false;
    };
    // The media for a track starting on a deck: one stream with the next
    // album track after it when that one follows in the queue, else the file.
    std::shared_ptr<Media> _media_for(const QString& path, _Deck& deck);
    // The active deck's stream reached a part: that track is now the one
    // playing. The album's next track joins the stream, or leaves it when
    // the queue no longer follows the album.
    void _follow_stream(const std::shared_ptr<MediaPlayer>& player);
    void _extend_stream(_Deck& deck);
    // « Volume égal » changed under a stream: the part heard takes its new
    // gain through the equalizer, the parts to come through the stream.
    void _regain_stream(_Deck& deck);
    // The tracks still to come in a deck's stream take the gains their
    // figures give now (measured since they were added).
    void _regain_coming(_Deck& deck);
    // The deck's track is heard afresh from `from_ms`: nothing heard yet.
    void _listen_from(_Deck& deck, qint64 from_ms);
    // A poll's reading of the deck playing: what it adds to the time heard,
    // and the play counted once that reaches play_count_point().
    void _note_heard(_Deck& deck, qint64 position_ms, qint64 length_ms, bool ended);
    // True while the deck's stream holds the track that follows its own.
    bool _stream_follows(const std::shared_ptr<MediaPlayer>& player) const;
    // True while the track heard on the deck's stream has only a length
    // guessed from its bitrate: its end is where the deck stops.
    bool _stream_end_guessed(const std::shared_ptr<MediaPlayer>& player) const;
    _Deck& _deck_of(const std::shared_ptr<MediaPlayer>& player);
    const _Deck& _deck_of(const std::shared_ptr<MediaPlayer>& player) const;
    double _preamp_of(const std::shared_ptr<MediaPlayer>& player) const;
    void _set_media_and_play(const std::shared_ptr<MediaPlayer>& player, const QString& path, double volume,
                             const _Deck& deck);
    void _play_direct_on_active_deck(const QString& path, const _Deck& deck);
    void _play_with_crossfade(const QString& path, const _Deck& deck, int fade_ms = 0, qint64 start_ms = 0);
    // Command: picked or moved to by hand (fades with Auto Mix when
    // something plays); Advance: the automatic advance at the end; EndMix:
    // the fade before the last sound; Again: « Répéter le titre », from 0
    // with no fade.
    enum class _Change { Command, Advance, EndMix, Again };
    void _play_track(qint64 track_id, _Change change, int fade_ms = 0);
    // What every start of a track on the active deck shares.
    void _track_started(qint64 track_id);
    // The end of a track moves on: what the queue gives (the track again
    // with « Répéter le titre »), or a clean stop at the end of the context.
    void _advance();
    // The scheduled advance: a deck playing our stream is not cut while it
    // still plays (its end is the file's, and libVLC ends it once its last
    // sound is out), up to ADVANCE_WAIT_LIMIT_MS more.
    void _advance_when_heard();
    // A track that cannot play: by hand, a box says why; in the automatic
    // advance, the status line does and the next track of the queue is tried,
    // up to the queue's end, where the transport stops.
    void _track_failed(const QString& path, const QString& reason, _Change change, int fade_ms = 0);
    // Checks a start not heard yet: confirmed once it sounds, failed when the
    // engine gives up on it or after TRACK_SOUND_LIMIT_MS of silence.
    // True when it failed; the poll then stops there.
    bool _watch_start(const std::shared_ptr<MediaPlayer>& player, bool deck_playing);
    // Play on a paused or stopped active deck.
    void _resume(const std::shared_ptr<MediaPlayer>& player);
    // A deck paused by hand that play alone would not bring back.
    bool _reopen_needed(const std::shared_ptr<MediaPlayer>& player);
    // A deck let go: no track of its own any more.
    void _release_deck(const std::shared_ptr<MediaPlayer>& player);
    void _maybe_end_mix(qint64 length, qint64 position, bool deck_playing);
    void _maybe_prepare_gapless(qint64 length, qint64 position, bool deck_playing);
    std::optional<qint64> _queue_next() const;
    // A context from the shown list when none was started yet, for « ▶ »
    // and « ◀ » on a fresh start. False when there is nothing to play.
    bool _ensure_context();
    void _set_context(const QVector<qint64>& ids, int start);
    void _fill_albums();
    void _prepare_gapless(qint64 next_id, qint64 end_ms);
    void _hand_over_gapless();
    // A prepared next track is dropped: its deck stops and the end of the
    // track plays out as if nothing had been prepared.
    void _cancel_gapless();
    // Stop, pause, seek and a track picked by hand call off a pending advance.
    void _cancel_advance();
    // After a play that could not start with nothing else playing: both decks
    // stopped, the button on "Lecture", the bar at 0 and the time label
    // empty until the next start.
    void _clear_transport();

    PlaybackContext context_;
    TrackAccess tracks_;

    bool vlc_ready_ = false;
    QString vlc_error_;
    std::shared_ptr<Instance> vlc_instance_;
    std::shared_ptr<MediaPlayer> player_a_;
    std::shared_ptr<MediaPlayer> player_b_;
    QString active_deck_ = QStringLiteral("A");
    QString current_path_a_;
    QString current_path_b_;
    double master_volume_ = 0.75;

    std::optional<qint64> loaded_track_id_;
    std::optional<qint64> active_deck_track_id_;  // what the active deck holds, stopped or not
    bool transport_cleared_ = false;  // the time label stays empty until a start

    // Peeking at the next track may draw the next shuffle round ahead.
    mutable PlayQueue queue_;
    struct _Resume {
        qint64 track_id = 0;
        qint64 position_ms = 0;
    };
    std::optional<_Resume> resume_;
    // A position to go to once the deck that just started knows its length.
    qint64 pending_seek_ms_ = -1;
    QVector<qint64> shown_ids_;
    std::optional<qint64> selected_track_id_;

    QVector<double> eq_bands_ = QVector<double>(10, 0.0);
    double eq_preamp_ = 0.0;

    bool crossfade_enabled_ = false;
    int crossfade_ms_ = 5000;
    QTimer* crossfade_timer_ = nullptr;
    int crossfade_step_ = 0;
    int crossfade_steps_ = 1;
    std::shared_ptr<MediaPlayer> crossfade_old_player_;
    std::shared_ptr<MediaPlayer> crossfade_new_player_;

    bool equal_loudness_ = true;
    bool end_mix_ = true;
    _Deck deck_a_;
    _Deck deck_b_;
    // The album track after the active deck's, read when it started.
    std::optional<qint64> album_next_;
    // Preparing it failed for the track on the active deck: its end plays as usual.
    bool gapless_refused_ = false;
    // A track the stream could not take: not asked again.
    std::optional<qint64> stream_refused_;
    struct _Gapless {
        qint64 track_id = 0;
        QString path;
        QString title;
        std::shared_ptr<MediaPlayer> deck;
        bool ready = false;
        qint64 prepared_at = 0;
        qint64 end_ms = 0;       // where the outgoing track ends
        qint64 last_time = -1;   // its last reported position
        qint64 edge_at = -1;     // when that position last moved on, by clock_
        qint64 edge_time = -1;   // and to what
    };
    std::optional<_Gapless> gapless_;
    QTimer* gapless_timer_ = nullptr;
    // The deck a hand-over left, still emptying its output; stopped shortly after.
    std::shared_ptr<MediaPlayer> gapless_old_deck_;
    QTimer* gapless_release_timer_ = nullptr;
    std::function<qint64()> clock_;

    // A start not heard yet; `since` is -1 while the user holds it paused.
    struct _Start {
        qint64 track_id = 0;
        QString path;
        _Change change = _Change::Command;
        qint64 since = 0;
    };
    std::optional<_Start> start_;
    // Where the user paused the active deck; -1 when not paused by hand.
    qint64 paused_at_ms_ = -1;
    // Resumed by reloading at that place: libVLC reports its end by state only.
    bool replayed_end_ = false;
    // An automatic skip reached the end of the queue: the track playing ends it.
    bool stop_at_end_ = false;
    // What the automatic advance skipped, put before the next "Lecture : …".
    QString skip_note_;

    QTimer* progress_timer_ = nullptr;
    QTimer* advance_timer_ = nullptr;  // single shot, END_ADVANCE_DELAY_MS
    int advance_waited_ms_ = 0;        // past it, for a stream still playing
    bool end_guard_ = false;
    bool shown_playing_ = false;  // what playing_changed last said
    // The deck the last poll saw playing, until a command stops, pauses or
    // reloads it: a deck that stops between two polls ended by itself.
    const MediaPlayer* deck_seen_playing_ = nullptr;
};
