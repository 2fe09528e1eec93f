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

#include "playback/playback_context.h"

class QTimer;
class Instance;
class MediaPlayer;

// What playback needs of a catalogue track.
struct PlayableTrack {
    qint64 id = 0;
    QString path;   // the stored path text
    QString title;  // may be empty
};

// A warning for the user; the window shows it as a modal box.
struct PlaybackWarning {
    enum class Kind { EngineMissing, FileMissing };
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

    const QVector<qint64>& playlist_ids() const { return playlist_ids_; }
    int playlist_index() const { return playlist_index_; }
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

    // The timers; tests stop the poll and step both themselves.
    QTimer* progress_timer() const { return progress_timer_; }
    QTimer* crossfade_timer() const { return crossfade_timer_; }

public slots:
    // Transport and queue.
    void play_track_by_id(qint64 track_id);
    // Makes `ids` the queue and plays its first track (nothing when empty).
    void play_all(const QVector<qint64>& ids);
    // The queue follows the shown result; the position is kept.
    void set_queue(const QVector<qint64>& ids);
    // The selected track, and the queue position when it is in the queue.
    void select_track(qint64 track_id);
    void set_selected_track_id(qint64 track_id) { selected_track_id_ = track_id; }
    void toggle_play();
    void next_track();
    void previous_track();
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

    // Timer ticks, public so tests step them on the fake engine's clock.
    void poll_audio_progress();
    void crossfade_tick();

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
    void _set_media_and_play(const std::shared_ptr<MediaPlayer>& player, const QString& path, double volume = 1.0);
    void _play_direct_on_active_deck(const QString& path);
    void _play_with_crossfade(const QString& path);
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

    QVector<qint64> playlist_ids_;
    int playlist_index_ = 0;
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

    QTimer* progress_timer_ = nullptr;
    QTimer* advance_timer_ = nullptr;  // single shot, END_ADVANCE_DELAY_MS
    bool end_guard_ = false;
    bool shown_playing_ = false;  // what playing_changed last said
    // The deck the last poll saw playing, until a command stops, pauses or
    // reloads it: a deck that stops between two polls ended by itself.
    const MediaPlayer* deck_seen_playing_ = nullptr;
};
