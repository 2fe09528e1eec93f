#pragma once
// The program's one window. It owns all run-time state; its operations are
// defined in the folder of the subsystem they belong to.
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "library/database.h"
#include "library/track_store.h"
#include "ui/dialogs.h"
#include "voice/voice_queue.h"

class CardGridView;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class VeloraLiveEQSpectrum;
class VeloraStereoVUMeter;
class Instance;
class MediaPlayer;
class AudioEqualizer;
class VoskModel;

class VeloraMusicRizad : public QMainWindow {
    Q_OBJECT
public:
    VeloraMusicRizad();
    ~VeloraMusicRizad() override;

    // ---- src/ui/main_window.cpp: construction, navigation, resize and close
    void build_ui();
    void update_nav_styles();
    void set_filter(const QString& key, bool clear_search = false);
    Dialogs& dialogs() { return *dialogs_; }
    void set_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }
    // Runs one user action; a failure ends that action only, with one line on
    // standard error, and never crosses the Qt event loop.
    template <class F>
    void run_action(const char* name, F&& action) noexcept
    {
        try {
            action();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Velora: %s : %s\n", name, e.what());
        } catch (...) {
            std::fprintf(stderr, "Velora: %s : erreur inconnue\n", name);
        }
    }

    // ---- src/library/store_actions.cpp: track store
    void open_database();
    void setup_database();
    QVector<TrackRow> fetch_rows();
    void toggle_favorite_by_id(qint64 track_id);

    // ---- src/library/scan_actions.cpp: folder scan
    void scan_folder();

    // ---- src/library/diagnostic.cpp: library diagnostic
    void diagnose_library();

    // ---- src/playback/decks.cpp: deck pair and volume
    void init_vlc_engine();
    bool ensure_vlc_ready();
    std::shared_ptr<MediaPlayer> current_player() const;
    std::shared_ptr<MediaPlayer> standby_player() const;
    QString current_path() const;
    void set_current_path(const QString& path);
    void set_standby_path(const QString& path);
    void set_player_volume(const std::shared_ptr<MediaPlayer>& player, double value_0_1);
    void apply_audio_volume();
    void set_master_volume(int value);
    void stop_playback();
    void _set_media_and_play(const std::shared_ptr<MediaPlayer>& player, const QString& path, double volume = 1.0);
    void _play_direct_on_active_deck(const QString& path);
    bool is_current_playing() const;

    // ---- src/playback/crossfade.cpp: Auto Mix crossfade
    void toggle_automix();
    void update_crossfade_duration();
    void _play_with_crossfade(const QString& path);
    void _crossfade_tick();

    // ---- src/playback/transport.cpp: transport and play queue
    void play_track_by_id(qint64 track_id);
    void play_all_visible();
    void toggle_play();
    void next_track();
    void previous_track();
    void seek_current(int position);
    void update_time();
    void poll_audio_progress();

    // ---- src/playback/equalizer.cpp: equalizer
    void apply_eq_preset(const QString& name);
    void on_eq_slider_changed(int index, int value);
    void apply_vlc_equalizer();

    // ---- src/ui/grid.cpp: track card grid and selection
    void load_tracks();
    void clear_grid();
    void select_track(qint64 track_id);
    void set_big_cover(const QString& path);
    void open_folder_by_id(qint64 track_id);
    void open_current_folder();
    // Height of one card row, measured once from a sample card.
    int _card_row_height();
    // The card surface `grid` holds while the result is not empty; only the
    // cards in and near the viewport exist (null while the grid is empty).
    CardGridView* card_view = nullptr;
    int card_row_height = 0;

    // ---- src/ui/visuals.cpp: meters
    void toggle_pro_visual(bool checked);

    // ---- src/voice/provisioning_actions.cpp: speech model provisioning
    bool install_voice_stack();
    bool download_vosk_model();
    QString find_vosk_model_dir() const;

    // ---- src/voice/voice_actions.cpp: voice capture and command grammar
    void toggle_voice_mode();
    void process_voice_queue();
    std::optional<QString> extract_wake_command(const QString& text) const;
    void handle_voice_command(const QString& text);
    void _voice_pause_current_deck();
    void _set_voice_look(bool active);
    // Ends the current worker: its stop token falls, then the stream gets up
    // to `wait_ms` to close (used at window close).
    void _stop_voice_worker(int wait_ms);
    // Loads a model folder; tests put a stand-in recogniser behind it.
    std::function<std::shared_ptr<VoskModel>(const QString&)> voice_model_loader;
    QTimer* voice_drain_timer = nullptr;  // one pending drain at a time

    // ---- fields, in constructor order
    QString active_filter = QStringLiteral("all");
    std::optional<qint64> selected_track_id;
    QVector<qint64> playlist_ids;
    int playlist_index = 0;
    std::atomic<bool> voice_enabled{false};
    std::shared_ptr<class VoiceWorker> voice_thread;
    std::shared_ptr<VoiceQueue> voice_queue = std::make_shared<VoiceQueue>();
    std::shared_ptr<VoskModel> voice_model;
    QStringList wake_variants;
    bool vlc_ready = false;
    QString vlc_error;
    std::shared_ptr<Instance> vlc_instance;
    std::shared_ptr<MediaPlayer> player_a;
    std::shared_ptr<MediaPlayer> player_b;
    QString active_deck = QStringLiteral("A");
    QString current_path_a;
    QString current_path_b;
    double master_volume = 0.75;
    QVector<double> eq_bands = QVector<double>(10, 0.0);
    double eq_preamp = 0.0;
    bool crossfade_enabled = false;
    int crossfade_ms = 5000;
    QTimer* crossfade_timer = nullptr;
    int crossfade_step = 0;
    int crossfade_steps = 1;
    std::shared_ptr<MediaPlayer> crossfade_old_player;
    std::shared_ptr<MediaPlayer> crossfade_new_player;
    QTimer* progress_timer = nullptr;
    bool _end_guard = false;
    // The deck the last poll saw playing, until a command stops, pauses or
    // reloads it: a deck that stops between two polls ended by itself.
    const MediaPlayer* _deck_seen_playing = nullptr;

    Database conn;

    // ---- widgets, made by build_ui
    QLineEdit* search = nullptr;
    QVector<QPair<QString, QPushButton*>> nav_buttons;  // navigation order
    QPushButton* voice_button = nullptr;
    QLabel* voice_status = nullptr;
    QLabel* status = nullptr;
    QLabel* now_title = nullptr;
    QLabel* now_details = nullptr;
    QSlider* progress = nullptr;
    QPushButton* prev_btn = nullptr;
    QPushButton* play_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QLabel* time_label = nullptr;
    QSlider* volume = nullptr;
    QPushButton* automix_btn = nullptr;
    QComboBox* crossfade_combo = nullptr;
    QComboBox* eq_combo = nullptr;
    QCheckBox* pro_visual_check = nullptr;
    QVector<QSlider*> eq_sliders;
    QVector<QLabel*> eq_value_labels;
    VeloraLiveEQSpectrum* eq_visualizer = nullptr;
    VeloraStereoVUMeter* vu_meter = nullptr;
    QLabel* cover_big = nullptr;
    QLabel* count = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* cards_root = nullptr;
    QGridLayout* grid = nullptr;
    // Named widgets without a field of their own in the window's state,
    // kept so tests and later handlers can reach them.
    QPushButton* scan_btn = nullptr;
    QPushButton* play_all_btn = nullptr;
    QPushButton* voice_top_btn = nullptr;
    QPushButton* diag_btn = nullptr;
    QPushButton* folder_btn = nullptr;
    QPushButton* install_btn = nullptr;
    QPushButton* show_all_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* reset_eq_btn = nullptr;

    static const QStringList BAND_NAMES;
    static const QStringList PRESET_NAMES;
    static const QString VOICE_HELP;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Dialogs> dialogs_;
};
