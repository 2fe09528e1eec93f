#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "playback/playback_logic.h"
#include "ui/live_eq_bars.h"
#include "ui/style.h"
#include "ui/track_text.h"
#include "ui/vu_meter.h"
#include "voice/model_download.h"

const QString VeloraMusicRizad::VOICE_HELP = QStringLiteral(
    "Mode vocal Velora\n\nDites « Velora » puis une commande :\n• lecture / pause / stop\n• suivant / précédent\n"
    "• cherche Metallica\n• favoris / albums / artistes");

VeloraMusicRizad::VeloraMusicRizad(const WindowContext& context, std::unique_ptr<PlaybackController> playback,
                                   std::unique_ptr<LibraryController> library, std::unique_ptr<VoiceController> voice)
    : QMainWindow(nullptr),
      context_(context),
      playback_(std::move(playback)),
      library_(std::move(library)),
      voice_(std::move(voice))
{
    setWindowTitle(context_.title);
    if (QFileInfo::exists(context_.icon_file))
        setWindowIcon(QIcon(context_.icon_file));
    resize(1440, 860);
    dialogs_ = std::make_unique<QtDialogs>(this);

    build_ui();
    _wire_controllers();
    load_tracks();
}

VeloraMusicRizad::~VeloraMusicRizad() = default;

namespace {
QLabel* styled_label(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

QPushButton* named_button(const QString& text, const QString& object_name = QString())
{
    auto* button = new QPushButton(text);
    if (!object_name.isEmpty())
        button->setObjectName(object_name);
    return button;
}
}  // namespace

void VeloraMusicRizad::build_ui()
{
    auto* root = new QWidget;
    setCentralWidget(root);
    auto* main = new QVBoxLayout(root);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // Top bar.
    auto* top = new QFrame;
    top->setObjectName(QStringLiteral("TopBar"));
    top->setFixedHeight(72);
    auto* top_layout = new QHBoxLayout(top);
    top_layout->setContentsMargins(18, 10, 18, 10);
    top_layout->addWidget(styled_label(QStringLiteral("♪"), QStringLiteral("color:#7a3cff; font-size:30pt; font-weight:900;")));
    auto* brand = new QVBoxLayout;
    brand->addWidget(styled_label(QStringLiteral("VELORA MUSIC"), QStringLiteral("font-size:15pt; font-weight:800;")));
    brand->addWidget(styled_label(QStringLiteral("offline music • automix • safe covers"),
                                  QStringLiteral("color:#aaaaaa; font-size:8pt;")));
    top_layout->addLayout(brand);
    top_layout->addSpacing(22);
    search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Rechercher titre, artiste, album..."));
    top_layout->addWidget(search, 1);
    scan_btn = named_button(QStringLiteral("Scanner musique"), QStringLiteral("Primary"));
    play_all_btn = named_button(QStringLiteral("Tout lire"), QStringLiteral("Gold"));
    voice_top_btn = named_button(QStringLiteral("🎙"));
    voice_top_btn->setToolTip(VOICE_HELP);
    top_layout->addWidget(scan_btn);
    top_layout->addWidget(play_all_btn);
    top_layout->addWidget(voice_top_btn);
    main->addWidget(top);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    main->addLayout(body, 1);

    // Side bar.
    auto* side = new QFrame;
    side->setObjectName(QStringLiteral("SideBar"));
    side->setFixedWidth(255);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(14, 18, 14, 14);
    side_layout->setSpacing(6);
    side_layout->addWidget(styled_label(QStringLiteral("Bibliothèque"), QStringLiteral("color:#aaaaaa; font-weight:700;")));
    const QList<QPair<QString, QString>> nav = {
        {QStringLiteral("🏠  Accueil"), QStringLiteral("all")},
        {QStringLiteral("▶  Récents"), QStringLiteral("recent")},
        {QStringLiteral("♥  Favoris"), QStringLiteral("favorites")},
        {QStringLiteral("🎤  Artistes"), QStringLiteral("artists")},
        {QStringLiteral("💿  Albums"), QStringLiteral("albums")},
        {QStringLiteral("🕒  Jamais lus"), QStringLiteral("never")},
    };
    nav_buttons.clear();
    for (const auto& [text, key] : nav) {
        QPushButton* button = named_button(text, QStringLiteral("Nav"));
        side_layout->addWidget(button);
        nav_buttons.append({key, button});
    }
    side_layout->addStretch();
    side_layout->addWidget(styled_label(QStringLiteral("Outils"),
                                        QStringLiteral("color:#777777; font-weight:700; font-size:8.5pt;")));
    auto* tools_row = new QHBoxLayout;
    tools_row->setSpacing(6);
    diag_btn = named_button(QStringLiteral("🛠"), QStringLiteral("SideIcon"));
    diag_btn->setToolTip(QStringLiteral("Diagnostic bibliothèque"));
    folder_btn = named_button(QStringLiteral("📂"), QStringLiteral("SideIcon"));
    folder_btn->setToolTip(QStringLiteral("Ouvrir dossier"));
    install_btn = named_button(QStringLiteral("🎙"), QStringLiteral("SideIconPrimary"));
    install_btn->setToolTip(QStringLiteral("Installer vocal"));
    tools_row->addWidget(diag_btn);
    tools_row->addWidget(folder_btn);
    tools_row->addWidget(install_btn);
    side_layout->addLayout(tools_row);
    show_all_btn = named_button(QStringLiteral("Tout afficher"), QStringLiteral("SideTiny"));
    side_layout->addWidget(show_all_btn);
    voice_button = named_button(QStringLiteral("🎙 Vocal"), QStringLiteral("SideTiny"));
    voice_button->setToolTip(VOICE_HELP);
    side_layout->addWidget(voice_button);
    voice_status = new QLabel(QStringLiteral("Vocal inactif · wake word : Velora"));
    voice_status->setObjectName(QStringLiteral("VoiceStatus"));
    voice_status->setWordWrap(true);
    side_layout->addWidget(voice_status);
    status = styled_label(QStringLiteral("Prêt."), QStringLiteral("color:#aaaaaa; font-size:9pt;"));
    status->setWordWrap(true);
    side_layout->addWidget(status);
    body->addWidget(side);

    // Content area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ContentRoot"));
    // Inline rules are scoped to the widget itself: a bare declaration would
    // cascade onto every card and button inside and hide their own looks.
    content->setStyleSheet(QStringLiteral("#ContentRoot { background:#0f0f10; }"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(20, 20, 20, 20);
    content_layout->setSpacing(16);
    body->addWidget(content, 1);

    // Now-playing panel.
    auto* hero = new QFrame;
    hero->setObjectName(QStringLiteral("Hero"));
    hero->setFixedHeight(560);
    auto* hero_layout = new QHBoxLayout(hero);
    hero_layout->setContentsMargins(22, 18, 22, 18);
    auto* hero_text = new QVBoxLayout;
    hero_layout->addLayout(hero_text, 1);

    hero_text->addWidget(styled_label(QStringLiteral("NOW PLAYING"),
                                      QStringLiteral("color:#7a3cff; font-size:10pt; font-weight:800;")));
    now_title = styled_label(QStringLiteral("Sélectionne un titre"), QStringLiteral("font-size:22pt; font-weight:900;"));
    now_title->setWordWrap(true);
    hero_text->addWidget(now_title);
    now_details = styled_label(QStringLiteral("Scanne un dossier pour remplir ta bibliothèque locale."),
                               QStringLiteral("color:#aaaaaa; font-size:10pt;"));
    now_details->setWordWrap(true);
    hero_text->addWidget(now_details);
    progress = new QSlider(Qt::Horizontal);
    progress->setRange(0, 0);
    hero_text->addWidget(progress);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    prev_btn = named_button(QStringLiteral("◀"));
    play_btn = named_button(QStringLiteral("Lecture"), QStringLiteral("Primary"));
    next_btn = named_button(QStringLiteral("▶"));
    stop_btn = named_button(QStringLiteral("Stop"));
    time_label = styled_label(QStringLiteral("00:00 / 00:00"), QStringLiteral("color:#aaaaaa;"));
    controls->addWidget(prev_btn);
    controls->addWidget(play_btn);
    controls->addWidget(next_btn);
    controls->addWidget(stop_btn);
    controls->addWidget(time_label, 1);
    controls->addWidget(styled_label(QStringLiteral("Volume"), QStringLiteral("color:#aaaaaa;")));
    volume = new QSlider(Qt::Horizontal);
    volume->setRange(0, 100);
    volume->setValue(75);
    volume->setMaximumWidth(150);
    controls->addWidget(volume);
    hero_text->addLayout(controls);

    auto* mix_row = new QHBoxLayout;
    mix_row->setSpacing(8);
    automix_btn = named_button(QStringLiteral("Auto Mix OFF"), QStringLiteral("AutoMixOff"));
    automix_btn->setToolTip(QStringLiteral("Active un vrai crossfade entre deux morceaux avec deux decks internes."));
    mix_row->addWidget(automix_btn);
    mix_row->addWidget(new QLabel(QStringLiteral("Crossfade")));
    crossfade_combo = new QComboBox;
    for (int ms : {3000, 5000, 8000, 12000})
        crossfade_combo->addItem(QStringLiteral("%1 s").arg(ms / 1000), ms);
    crossfade_combo->setCurrentIndex(1);
    mix_row->addWidget(crossfade_combo);
    mix_row->addWidget(new QLabel(QStringLiteral("Preset")));
    eq_combo = new QComboBox;
    eq_combo->addItems(eq_preset_names());
    eq_combo->setCurrentIndex(0);
    eq_combo->setToolTip(QStringLiteral("Vrai equalizer VLC 10 bandes avec presets Velora."));
    mix_row->addWidget(eq_combo);
    pro_visual_check = new QCheckBox(QStringLiteral("PRO VISUAL"));
    pro_visual_check->setChecked(true);
    pro_visual_check->setToolTip(QStringLiteral("Active/désactive le spectre EQ vivant et les animations premium."));
    mix_row->addWidget(pro_visual_check);
    mix_row->addStretch();
    hero_text->addLayout(mix_row);

    auto* eq_row = new QHBoxLayout;
    eq_row->setSpacing(12);
    eq_row->addWidget(styled_label(QStringLiteral("EQ 10 bandes"), QStringLiteral("color:#cbbcff; font-weight:800;")));
    eq_sliders.clear();
    eq_value_labels.clear();
    for (const QString& band : eq_band_names()) {
        auto* band_box = new QVBoxLayout;
        band_box->setSpacing(2);
        QLabel* lab = styled_label(band, QStringLiteral("color:#aaaaaa; font-size:7.5pt;"));
        lab->setAlignment(Qt::AlignCenter);
        auto* slider = new QSlider(Qt::Vertical);
        slider->setRange(-20, 20);
        slider->setValue(0);
        slider->setFixedHeight(138);
        slider->setMinimumWidth(32);
        slider->setToolTip(band + QStringLiteral(" Hz/kHz · vrai réglage VLC"));
        QLabel* value_lab = styled_label(QStringLiteral("0"), QStringLiteral("color:#d7a24a; font-size:7.5pt;"));
        value_lab->setAlignment(Qt::AlignCenter);
        band_box->addWidget(lab);
        band_box->addWidget(slider, 0, Qt::AlignCenter);
        band_box->addWidget(value_lab);
        eq_row->addLayout(band_box);
        eq_sliders.append(slider);
        eq_value_labels.append(value_lab);
    }
    reset_eq_btn = named_button(QStringLiteral("Reset EQ"));
    eq_row->addWidget(reset_eq_btn);
    eq_row->addStretch();
    hero_text->addLayout(eq_row);

    eq_visualizer = new VeloraLiveEQSpectrum();
    eq_visualizer->set_eq_bands(playback_->eq_bands());
    eq_visualizer->set_master_volume(playback_->master_volume());
    hero_text->addWidget(eq_visualizer);
    vu_meter = new VeloraStereoVUMeter();
    vu_meter->setToolTip(QStringLiteral("Vu-mètre stéréo animé Velora · réagit à la lecture et au mode Auto Mix."));
    hero_text->addWidget(vu_meter);
    hero_text->addStretch();

    cover_big = new QLabel(QStringLiteral("NO COVER"));
    cover_big->setAlignment(Qt::AlignCenter);
    cover_big->setFixedSize(210, 210);
    cover_big->setStyleSheet(QStringLiteral(
        "background:#0d0d0d; border:1px solid #333; border-radius:18px; color:#aaaaaa; font-weight:700;"));
    hero_layout->addWidget(cover_big);
    content_layout->addWidget(hero);

    // Heading row.
    auto* head = new QHBoxLayout;
    head->addWidget(styled_label(QStringLiteral("Votre musique"), QStringLiteral("font-size:17pt; font-weight:800;")));
    count = styled_label(QStringLiteral("0 titre"), QStringLiteral("color:#aaaaaa;"));
    head->addWidget(count);
    head->addStretch();
    content_layout->addLayout(head);

    // Card grid.
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->viewport()->setStyleSheet(QStringLiteral("#qt_scrollarea_viewport { background:#0f0f10; }"));
    cards_root = new QWidget;
    cards_root->setObjectName(QStringLiteral("CardsRoot"));
    cards_root->setStyleSheet(QStringLiteral("#CardsRoot { background:#0f0f10; }"));
    grid = new QGridLayout(cards_root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(18);
    scroll->setWidget(cards_root);
    content_layout->addWidget(scroll, 1);

    // Signals, connected only now that every widget holds its initial value.
    PlaybackController* pb = playback_.get();
    connect(search, &QLineEdit::textChanged, this, [this] { run_action("load_tracks", [&] { load_tracks(); }); });
    connect(scan_btn, &QPushButton::clicked, this, [this] { run_action("scan_folder", [&] { scan_folder(); }); });
    connect(play_all_btn, &QPushButton::clicked, this,
            [this] { run_action("play_all_visible", [&] { play_all_visible(); }); });
    connect(voice_top_btn, &QPushButton::clicked, this,
            [this] { run_action("toggle_voice_mode", [&] { voice_->toggle_voice_mode(); }); });
    for (const auto& [key, button] : nav_buttons) {
        const QString k = key;
        connect(button, &QPushButton::clicked, this, [this, k] { run_action("set_filter", [&] { set_filter(k); }); });
    }
    connect(diag_btn, &QPushButton::clicked, this,
            [this] { run_action("diagnose_library", [&] { diagnose_library(); }); });
    connect(folder_btn, &QPushButton::clicked, this,
            [this] { run_action("open_current_folder", [&] { open_current_folder(); }); });
    connect(install_btn, &QPushButton::clicked, this,
            [this] { run_action("install_voice_stack", [&] { voice_->install_voice_stack(); }); });
    connect(show_all_btn, &QPushButton::clicked, this,
            [this] { run_action("set_filter", [&] { set_filter(QStringLiteral("all"), true); }); });
    connect(voice_button, &QPushButton::clicked, this,
            [this] { run_action("toggle_voice_mode", [&] { voice_->toggle_voice_mode(); }); });
    connect(progress, &QSlider::sliderMoved, this,
            [pb](int pos) { run_action("seek_current", [&] { pb->seek_current(pos); }); });
    connect(prev_btn, &QPushButton::clicked, this, [pb] { run_action("previous_track", [&] { pb->previous_track(); }); });
    connect(play_btn, &QPushButton::clicked, this, [pb] { run_action("toggle_play", [&] { pb->toggle_play(); }); });
    connect(next_btn, &QPushButton::clicked, this, [pb] { run_action("next_track", [&] { pb->next_track(); }); });
    connect(stop_btn, &QPushButton::clicked, this, [pb] { run_action("stop_playback", [&] { pb->stop_playback(); }); });
    connect(volume, &QSlider::valueChanged, this,
            [pb](int v) { run_action("set_master_volume", [&] { pb->set_master_volume(v); }); });
    connect(automix_btn, &QPushButton::clicked, this,
            [pb] { run_action("toggle_automix", [&] { pb->toggle_automix(); }); });
    connect(crossfade_combo, &QComboBox::currentIndexChanged, this, [this, pb] {
        run_action("update_crossfade_duration",
                   [&] { pb->update_crossfade_duration(crossfade_combo->currentData().toInt()); });
    });
    connect(eq_combo, &QComboBox::currentTextChanged, this,
            [pb](const QString& name) { run_action("apply_eq_preset", [&] { pb->apply_eq_preset(name); }); });
    connect(pro_visual_check, &QCheckBox::toggled, this,
            [this](bool on) { run_action("toggle_pro_visual", [&] { toggle_pro_visual(on); }); });
    for (int i = 0; i < eq_sliders.size(); ++i) {
        connect(eq_sliders[i], &QSlider::valueChanged, this,
                [pb, i](int v) { run_action("on_eq_slider_changed", [&] { pb->on_eq_slider_changed(i, v); }); });
    }
    connect(reset_eq_btn, &QPushButton::clicked, this, [this] { eq_combo->setCurrentText(QStringLiteral("Flat")); });

    update_nav_styles();
}

void VeloraMusicRizad::update_nav_styles()
{
    for (const auto& [key, button] : nav_buttons)
        set_style_name(button, key == active_filter_ ? QStringLiteral("NavActive") : QStringLiteral("Nav"));
}

void VeloraMusicRizad::set_filter(const QString& key, bool clear_search)
{
    active_filter_ = key;
    if (clear_search)
        search->clear();
    update_nav_styles();
    load_tracks();
}

void VeloraMusicRizad::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (grid)
        run_action("load_tracks", [&] { load_tracks(); });
}

void VeloraMusicRizad::closeEvent(QCloseEvent* event)
{
    voice_->shutdown(500);  // let the worker release the microphone before exit
    library_->close();
    QMainWindow::closeEvent(event);
}

void VeloraMusicRizad::_show_eq(const QVector<double>& bands)
{
    for (int i = 0; i < 10 && i < eq_sliders.size() && i < bands.size(); ++i) {
        const int value = static_cast<int>(std::lround(bands[i]));
        if (eq_sliders[i]->value() != value) {
            const QSignalBlocker blocker(eq_sliders[i]);  // restores the previous state
            eq_sliders[i]->setValue(value);
        }
        if (i < eq_value_labels.size() && eq_value_labels[i])
            eq_value_labels[i]->setText(QString::number(value));
    }
    eq_visualizer->set_eq_bands(bands);
}

PlaybackController::TrackAccess library_track_access(LibraryController& library)
{
    LibraryController* lib = &library;
    return {[lib](qint64 id) -> std::optional<PlayableTrack> {
                const std::optional<TrackRow> row = lib->read_track(id);
                if (!row)
                    return std::nullopt;
                return PlayableTrack{row->id, row->path, row->title};
            },
            [lib](qint64 id) { lib->count_play(id); }};
}

void VeloraMusicRizad::_wire_controllers()
{
    PlaybackController* pb = playback_.get();
    LibraryController* lib = library_.get();
    pb->set_track_access(library_track_access(*lib));
    connect(pb, &PlaybackController::warning, this,
            [this](const PlaybackWarning& w) { dialogs().warning(w.title, w.text); });
    connect(pb, &PlaybackController::status_changed, status, &QLabel::setText);
    connect(pb, &PlaybackController::play_button_text_changed, play_btn, &QPushButton::setText);
    connect(pb, &PlaybackController::playing_changed, this, [this](bool playing) {
        vu_meter->set_playing(playing);
        eq_visualizer->set_playing(playing);
    });
    connect(pb, &PlaybackController::master_volume_changed, this,
            [this](double v) { eq_visualizer->set_master_volume(v); });
    connect(pb, &PlaybackController::position_changed, this, [this](qint64 position, qint64 length) {
        progress->setRange(0, static_cast<int>(std::min<qint64>(length, INT_MAX)));
        if (!progress->isSliderDown())
            progress->setValue(static_cast<int>(std::min(position, length)));
    });
    connect(pb, &PlaybackController::position_reset, this, [this] { progress->setValue(0); });
    connect(pb, &PlaybackController::time_text_changed, time_label, &QLabel::setText);
    connect(pb, &PlaybackController::now_playing_changed, this, [this](qint64 id) { select_track(id); });
    connect(pb, &PlaybackController::automix_changed, this, [this](bool on) {
        automix_btn->setText(on ? QStringLiteral("🔥 AUTO MIX ON") : QStringLiteral("Auto Mix OFF"));
        set_style_name(automix_btn, on ? QStringLiteral("AutoMixOn") : QStringLiteral("AutoMixOff"));
    });
    connect(pb, &PlaybackController::eq_changed, this, &VeloraMusicRizad::_show_eq);

    connect(lib, &LibraryController::scan_progress, this, [this](qsizetype i, qsizetype total, const QString& name) {
        status->setText(QStringLiteral("Scan %1/%2 : %3").arg(i).arg(total).arg(name));
    });
    connect(lib, &LibraryController::scan_nothing_found, this, [this] {
        dialogs().information(QStringLiteral("Scan musique"), QStringLiteral("Aucun fichier audio trouvé."));
    });
    connect(lib, &LibraryController::scan_finished, this, [this](int added, int updated) {
        load_tracks();
        dialogs().information(QStringLiteral("Scan terminé"),
                              QStringLiteral("%1 titre(s) ajouté(s)\n%2 titre(s) mis à jour").arg(added).arg(updated));
    });

    VoiceController* vc = voice_.get();
    vc->ask = [this](const QString& title, const QString& text) { return dialogs().question(title, text); };
    connect(vc, &VoiceController::warning, this, [this](const VoiceWarning& w) { dialogs().warning(w.title, w.text); });
    connect(vc, &VoiceController::status_changed, voice_status, &QLabel::setText);
    connect(vc, &VoiceController::active_changed, this, [this](bool active) {
        set_style_name(voice_button, active ? QStringLiteral("VoiceActive") : QStringLiteral("SideTiny"));
    });
    connect(vc, &VoiceController::command, this, [this](VoiceAction action, const QString& argument) {
        run_action("handle_voice_command", [&] { _run_voice_command(action, argument); });
    });
    connect(vc, &VoiceController::download_started, this, [this, vc] {
        // The window stays alive while the archive arrives: a modal box shows
        // the bytes received, and its button cancels.
        download_progress = new QProgressDialog(QStringLiteral("Téléchargement du modèle vocal…"),
                                                QStringLiteral("Annuler"), 0, 0, this);
        download_progress->setWindowTitle(QStringLiteral("Modèle vocal"));
        download_progress->setWindowModality(Qt::ApplicationModal);
        download_progress->setMinimumDuration(0);
        download_progress->setAutoClose(false);
        download_progress->setAutoReset(false);
        connect(download_progress, &QProgressDialog::canceled, vc, &VoiceController::cancel_download);
        download_progress->show();
    });
    connect(vc, &VoiceController::download_progress, this, [this](qint64 received, qint64 total) {
        if (!download_progress)
            return;
        // Text first: setValue on a modal dialog processes events, and a
        // newer figure may be shown from inside it.
        if (total > 0) {
            download_progress->setLabelText(QStringLiteral("Téléchargement du modèle vocal…\n%1 reçus sur %2")
                                                .arg(format_download_size(received), format_download_size(total)));
            download_progress->setMaximum(1000);
            download_progress->setValue(static_cast<int>(received * 1000 / total));
        } else {
            download_progress->setLabelText(
                QStringLiteral("Téléchargement du modèle vocal…\n%1 reçus").arg(format_download_size(received)));
        }
    });
    connect(vc, &VoiceController::download_extracting, this, [this] {
        if (!download_progress)
            return;
        download_progress->setCancelButton(nullptr);
        download_progress->setLabelText(QStringLiteral("Décompression du modèle vocal…"));
    });
    connect(vc, &VoiceController::download_ended, this, [this] {
        delete download_progress;
        download_progress = nullptr;
    });
}

void VeloraMusicRizad::_run_voice_command(VoiceAction action, const QString& argument)
{
    switch (action) {
    case VoiceAction::None:
    case VoiceAction::Unknown:
        break;
    case VoiceAction::Pause:
        playback_->voice_pause_current_deck();
        break;
    case VoiceAction::TogglePlay:
        playback_->toggle_play();
        break;
    case VoiceAction::Stop:
        playback_->stop_playback();
        break;
    case VoiceAction::Next:
        playback_->next_track();
        break;
    case VoiceAction::Previous:
        playback_->previous_track();
        break;
    case VoiceAction::Search:
        search->setText(argument);
        break;
    case VoiceAction::ClearSearch:
        search->clear();
        break;
    case VoiceAction::FilterFavorites:
        set_filter(QStringLiteral("favorites"));
        break;
    case VoiceAction::FilterAlbums:
        set_filter(QStringLiteral("albums"));
        break;
    case VoiceAction::FilterArtists:
        set_filter(QStringLiteral("artists"));
        break;
    case VoiceAction::FilterRecent:
        set_filter(QStringLiteral("recent"));
        break;
    case VoiceAction::FilterAll:
        set_filter(QStringLiteral("all"), true);
        break;
    case VoiceAction::Diagnose:
        diagnose_library();
        break;
    }
}

void VeloraMusicRizad::scan_folder()
{
    // TagLib is linked into this build, so the tag reader is always there and
    // there is nothing to offer to install.
    const QString folder = dialogs().choose_folder(QStringLiteral("Choisir un dossier contenant de la musique"), QString());
    if (folder.isEmpty())
        return;
    library_->scan_folder(folder);
}

void VeloraMusicRizad::diagnose_library()
{
    const LibraryHealth health = library_->diagnose_library();
    dialogs().information(QStringLiteral("Diagnostic bibliothèque"), health_report_text(health));
}

void VeloraMusicRizad::play_all_visible()
{
    QVector<qint64> ids;
    for (const TrackRow& row : library_->fetch_rows(search->text(), active_filter_))
        ids.append(row.id);
    playback_->play_all(ids);
}

void VeloraMusicRizad::toggle_favorite_by_id(qint64 track_id)
{
    if (!library_->toggle_favorite_by_id(track_id))
        return;
    playback_->set_selected_track_id(track_id);
    load_tracks();
}
