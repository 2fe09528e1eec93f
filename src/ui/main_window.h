#pragma once
// The program's one window: it builds the widgets and wires them to the
// three controllers, which own the state. Signals from the controllers set
// widgets; signals from widgets call controller slots.
#include <QMainWindow>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>

#include "library/library_controller.h"
#include "library/loudness/loudness_pass.h"
#include "library/playlists/playlist_import.h"
#include "playback/playback_controller.h"
#include "playback/run_action.h"
#include "ui/browse_card.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/window_context.h"
#include "voice/voice_controller.h"

class AlbumIndex;
class AlbumPage;
class CardGridView;
class FolderTree;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class PlaylistView;
class PlaylistsSection;
class QueuePanel;
class QTimer;
class SessionSaver;
class QProgressDialog;
class QPushButton;
class QScrollArea;
class QSlider;
class VeloraLiveEQSpectrum;
class VeloraStereoVUMeter;

// Playback's view of the catalogue: tracks read from the library, plays
// counted there, levels and album order read there; with a loudness pass,
// tracks about to play are measured first.
PlaybackController::TrackAccess library_track_access(LibraryController& library, LoudnessPass* loudness = nullptr);
// The levels the library knows, as playback takes them.
TrackLoudness playback_loudness(const TrackLevels& levels);

class VeloraMusicRizad : public QMainWindow {
    Q_OBJECT
public:
    VeloraMusicRizad(const WindowContext& context, std::unique_ptr<PlaybackController> playback,
                     std::unique_ptr<LibraryController> library, std::unique_ptr<VoiceController> voice);
    ~VeloraMusicRizad() override;

    PlaybackController& playback() { return *playback_; }
    LibraryController& library() { return *library_; }
    LoudnessPass& loudness() { return *loudness_; }
    VoiceController& voice() { return *voice_; }

    Dialogs& dialogs() { return *dialogs_; }
    void set_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }

    // ---- construction, navigation
    void build_ui();
    // Below this window height the now-playing panel is compact: the full
    // panel (about 700 px once nothing in it overlaps) would leave the grid
    // less than one whole row of cards.
    static constexpr int FULL_LAYOUT_MIN_HEIGHT = 1100;
    static bool wants_compact_layout(QSize window_size);
    bool compact_layout() const { return compact_layout_; }
    void update_nav_styles();
    void set_filter(const QString& key, bool clear_search = false);
    const QString& active_filter() const { return active_filter_; }

    // ---- src/ui/window_wiring.cpp: user actions that need a box or the shown result
    void scan_folder();
    // The library's folders box: remove one (its tracks kept unless the user
    // says otherwise) or read one again in full.
    void manage_library_folders();
    void diagnose_library();
    void play_all_visible();
    void toggle_favorite_by_id(qint64 track_id);

    // ---- src/ui/grid.cpp: track card grid and selection
    // Shows the tracks of the search and filter. A new search or filter
    // (`from_top`) starts the grid at the top; the same list read again
    // after a change keeps its place.
    void load_tracks(bool from_top = false);
    // Selects a track: the playback queue's position and the card's mark.
    // The now-playing panel shows it unless another track is loaded.
    void select_track(qint64 track_id);
    // Shows in the now-playing panel the loaded track, or the selected one
    // when nothing is loaded.
    void show_now_playing();
    void set_big_cover(const QString& path);
    void open_folder_by_id(qint64 track_id);
    void open_current_folder();
    // Height of one card row in the current layout, measured once per
    // layout from a sample card.
    int _card_row_height();
    // The card surface `grid` holds while the result is not empty; only the
    // cards in and near the viewport exist. Made by the first result that is
    // not empty, then kept: hidden and off the grid while the result is empty.
    CardGridView* card_view = nullptr;

    // ---- src/ui/browse.cpp: the views of the library and the way back
    // The centre shows one view at a time: a track grid (a side-bar filter,
    // or an artist's « Tous les titres »), the album, artist and genre grids,
    // an album page, an artist's or a genre's albums, or a folder's level.
    enum class View { Tracks, Albums, Album, Artists, Artist, ArtistTracks, Genres, Genre, Folders, Playlist };
    struct Place {
        View view = View::Tracks;
        int index = -1;      // the album, artist or genre shown
        QString name;        // the artist's or genre's name, to find it again
        qint64 anchor = 0;   // a track of the album, to find it again
        QString folder;      // the folder shown (empty: the remembered folders)
        qint64 playlist = 0; // the playlist shown
        QString search;      // kept for the way back
        int scroll = 0;
        qint64 cursor = -1;  // the keyboard's card
    };
    View current_view() const { return place_.view; }
    const Place& current_place() const { return place_; }
    qsizetype history_depth() const { return history_.size(); }
    // Opens a view over the current one: « Retour » comes back to it as it
    // was, scroll position and search text included. A new view starts at
    // the top with an empty search.
    void open_place(Place place);
    void open_album(int index);
    // A playlist as the list of its entries, in its order (playlist_wiring.cpp).
    void open_playlist(qint64 playlist_id);
    PlaylistView* playlist_view = nullptr;
    void open_artist(int index);
    void open_genre(int index);
    void open_folder(const QString& folder);
    void open_artist_tracks();
    // Back to the previous view; false when there is none.
    bool go_back();
    // Shows the current view again: `from_top` for a new search, otherwise
    // keeping its scroll position (the library changed under it).
    void show_view(bool from_top, int scroll_value = -1);
    void refresh_view() { show_view(false); }
    // The library's tracks changed: the folder tree and the covers are read
    // again when next needed, and the view is shown again in place.
    void library_changed();
    // The track ids the view lists, in its order: what « Tout lire » plays.
    QVector<qint64> listed_track_ids();
    // The groupings the views read (null until the library gave them).
    std::shared_ptr<const AlbumIndex> album_index() const { return albums_; }
    void set_album_index(std::shared_ptr<const AlbumIndex> index);
    // The keyed-card grid of the album, artist, genre and folder views.
    CardGridView* browse_view = nullptr;
    AlbumPage* album_page = nullptr;
    QPushButton* back_btn = nullptr;       // « Retour »
    QLabel* view_title = nullptr;
    QWidget* crumbs = nullptr;              // the folder view's breadcrumb
    QPushButton* view_play_btn = nullptr;  // « Lire ce dossier »
    QPushButton* all_titles_btn = nullptr;  // « Tous les titres » on an artist's page

    // ---- src/ui/visuals.cpp: meters
    void toggle_pro_visual(bool checked);

    // ---- widgets, made by build_ui
    QLineEdit* search = nullptr;
    QFrame* hero = nullptr;      // the now-playing panel
    QLabel* now_small = nullptr; // its "NOW PLAYING" heading
    QWidget* studio = nullptr;   // equalizer row, spectrum and VU meter
    QPushButton* studio_btn = nullptr;  // opens the studio in the compact panel
    QVector<QPair<QString, QPushButton*>> nav_buttons;  // navigation order
    QPushButton* voice_button = nullptr;
    ElidedLabel* voice_status = nullptr;
    ElidedLabel* status = nullptr;  // the status line
    ElidedLabel* now_title = nullptr;
    ElidedLabel* now_details = nullptr;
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
    QCheckBox* equal_loudness_check = nullptr;  // "Volume égal"
    QCheckBox* end_mix_check = nullptr;         // "Fondu en fin de titre"
    QVector<QSlider*> eq_sliders;
    QVector<QLabel*> eq_value_labels;
    VeloraLiveEQSpectrum* eq_visualizer = nullptr;
    VeloraStereoVUMeter* vu_meter = nullptr;
    QLabel* cover_big = nullptr;
    QLabel* count = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* cards_root = nullptr;
    QGridLayout* grid = nullptr;
    QPushButton* scan_btn = nullptr;
    QPushButton* play_all_btn = nullptr;
    QPushButton* voice_top_btn = nullptr;
    QPushButton* diag_btn = nullptr;
    QPushButton* folder_btn = nullptr;
    QPushButton* install_btn = nullptr;
    QPushButton* show_all_btn = nullptr;
    QPushButton* library_folders_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* reset_eq_btn = nullptr;
    // Shuffle, repeat and the queue panel (queue_wiring.cpp).
    QPushButton* shuffle_btn = nullptr;
    QPushButton* repeat_btn = nullptr;
    QPushButton* queue_btn = nullptr;
    QueuePanel* queue_panel = nullptr;
    PlaylistsSection* playlists_section = nullptr;  // the side bar's « Playlists »
    // « Annuler » on the status line, for a few seconds after « Vider ».
    QPushButton* undo_btn = nullptr;
    // The last card menu opened; kept so tests can pick its entries.
    QMenu* card_menu = nullptr;
    void toggle_queue_panel();
    void refresh_queue_panel();
    // The card menu of a track: « Lire maintenant », « Lire ensuite »,
    // « Ajouter à la file », « Ouvrir le dossier ».
    void show_card_menu(qint64 track_id, const QPoint& global_pos);
    // Empties « À suivre », with « Annuler » on the status line a moment.
    void clear_up_next();
    // Writes what changed in the player's state now (session_wiring.cpp).
    void save_session();
    // The model download's progress box, while one runs.
    QProgressDialog* download_progress = nullptr;

    static const QString VOICE_HELP;

    // ---- src/ui/playlist_wiring.cpp: playlist files
    // « Importer une playlist… »: asks for a file, then imports it.
    void choose_playlist_import();
    // Imports these playlist files one after the other, off the GUI thread,
    // each as a new saved playlist named after its file, then shows what was
    // found. Before the window is first shown they wait for it.
    void import_playlists(const QStringList& files);
    PlaylistImporter& playlist_importer() { return *importer_; }
    // « Exporter… »: asks where (M3U8 or XSPF by the filter chosen), how to
    // write paths that leave the file's folder, and before replacing a file.
    void export_playlist(qint64 playlist_id);
    // Plays a playlist from its start, which becomes the active one.
    void play_playlist(qint64 playlist_id);
    // « Renommer… » and « Supprimer… » (after a Oui/Non question).
    void rename_playlist(qint64 playlist_id);
    void delete_playlist(qint64 playlist_id);
    // « Nouvelle playlist intelligente »: a name and rules, in the editor box.
    qint64 new_smart_playlist();
    // A playlist's menu in the side bar; kept so tests can pick its entries.
    QMenu* playlist_menu = nullptr;
    void show_playlist_menu(qint64 playlist_id, const QPoint& global_pos);
    // A new saved playlist, its name asked (from `suggested`), holding these
    // tracks; its id, or 0 when the user cancelled.
    qint64 new_playlist_with(const QVector<qint64>& track_ids, const QString& suggested = QString());
    // « Enregistrer la file comme playlist »: the track playing, then « À suivre ».
    qint64 save_queue_as_playlist();

signals:
    // An import ended and its box was answered; the new playlist's id, or 0
    // when none was made.
    void playlist_import_done(qint64 playlist_id);
    // The grid was rebuilt for the search text and filter; `shown` tracks.
    void tracks_loaded(qsizetype shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A playlist file dropped on the window is imported.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _wire_controllers();
    QSize _default_size() const;
    void _apply_layout(bool compact, bool force = false);
    void _arrange_transport();
    void _fit_hero();
    std::optional<qint64> _panel_track_id() const;
    void _install_shortcuts();
    void _show_eq(const QVector<double>& bands);
    void _run_voice_command(VoiceAction action, const QString& argument);
    // A warning box shown once control is back in the event loop, after the
    // command that raised it has answered; repeats are merged into one.
    void _warn_later(const QString& title, const QString& text);
    void _show_pending_warnings();
    QWidget* _make_card(const TrackRow& row);
    void _build_queue_controls(QHBoxLayout* transport, QHBoxLayout* body, QVBoxLayout* side);
    void _wire_queue();
    // The queue panel lies over the grid's right edge, below the top bar: it
    // takes no width from the window's layout, so opening it never resizes.
    void _place_queue_panel();
    void _show_modes();
    QString _queue_text(qint64 track_id);
    QVector<qint64> undo_up_next_;
    void _restore_session();
    void _start_saving_session();
    void _stop_saving_session();
    std::unique_ptr<SessionSaver> session_saver_;
    QTimer* session_timer_ = nullptr;
    QHash<QString, QVariant> saved_session_;  // what was last handed to the saver
    bool shown_once_ = false;
    // The panel's details for a track: its row, then its levels and gain.
    QString _panel_text(const TrackRow& row);

    void _build_heading(QVBoxLayout* content);
    void _show_surface(QWidget* surface);
    void _show_empty(const QString& text);
    void _restore_scroll(int value);
    void _show_browse(QVector<qint64> keys, bool from_top, int scroll_value = -1);
    void _show_album_page();
    void _show_folder_level(bool from_top, int scroll_value = -1);
    void _update_heading();
    void _open_key(qint64 key);
    bool _handle_view_key(int key);
    QWidget* _make_browse_card(qint64 key);
    bool _fill_browse_card(QWidget* card, qint64 key);
    BrowseCardContent _browse_content(qint64 key);
    QVector<qint64> _track_view_ids();
    QStringList _album_covers(const QVector<int>& albums, int most);
    QString _album_cover(int album);
    const FolderTree& _folder_tree();
    QSet<qint64> _matching_tracks();
    Place place_;
    QVector<Place> history_;
    std::shared_ptr<const AlbumIndex> albums_;
    QHash<int, QString> album_covers_;  // album -> stored cover path, read when first shown
    std::unique_ptr<FolderTree> folder_tree_;
    QStringList folder_entries_;        // the folder level shown: its subfolders...
    QVector<qint64> folder_tracks_;     // ...then its tracks
    QLabel* empty_browse_ = nullptr;
    QVector<qint64> listed_keys_;       // the keys of the cards listed
    void _install_browse_keys();
    // « Ajouter à une playlist ▸ »: the saved playlists, then « Nouvelle… ».
    void _add_playlist_menu(QMenu* menu, const QVector<qint64>& track_ids);
    void _wire_playlists();
    void _show_playlist();
    void _fit_playlist_view();
    void _start_next_import();
    void _finish_import(const PlaylistImportResult& result);
    std::unique_ptr<PlaylistImporter> importer_;
    QStringList pending_imports_;
    QString last_playlist_dir_;

    WindowContext context_;
    std::unique_ptr<PlaybackController> playback_;
    std::unique_ptr<LibraryController> library_;
    std::unique_ptr<VoiceController> voice_;
    std::unique_ptr<LoudnessPass> loudness_;
    std::unique_ptr<Dialogs> dialogs_;
    QString active_filter_ = QStringLiteral("all");
    QLabel* empty_label_ = nullptr;  // "Aucun titre trouvé", made when first needed
    // Where the folder chooser opens next (kept for this run only).
    QString last_chosen_folder_;
    QVBoxLayout* content_layout = nullptr;
    QHBoxLayout* hero_layout = nullptr;
    QVBoxLayout* hero_text = nullptr;
    QGridLayout* transport_grid = nullptr;
    QHBoxLayout* transport_row = nullptr;
    QHBoxLayout* mix_row = nullptr;
    QWidget* preset_box = nullptr;  // "Preset", its list and "PRO VISUAL"
    QGridLayout* preset_layout = nullptr;
    QHBoxLayout* eq_row_ = nullptr;  // the ten bands and "Reset EQ"
    QGridLayout* studio_layout = nullptr;
    QWidget* eq_box = nullptr;
    bool compact_layout_ = false;
    bool studio_open_ = false;
    int card_row_heights_[2] = {0, 0};  // full, compact
    QVector<QPair<QString, QString>> pending_warnings_;        // title, text
    std::optional<QPair<QString, QString>> warning_on_screen_;
    // The last background pass's summary: kept at the head of the status
    // line while the loudness pass measures what it found.
    QString library_note_;
};
