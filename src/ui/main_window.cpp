#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "library/store/folder_tree.h"
#include "playback/playback_logic.h"
#include "ui/live_eq_bars.h"
#include "library/store/session_store.h"
#include "ui/playlists_section.h"
#include "ui/queue_panel.h"
#include "ui/card_grid_view.h"
#include "ui/elided_label.h"
#include "ui/seek_slider.h"
#include "ui/style.h"
#include "ui/track_card.h"
#include "ui/vu_meter.h"

const QString VeloraMusicRizad::VOICE_HELP = QStringLiteral(
    "Mode vocal Velora\n\nDites « Velora » puis une commande :\n• lecture / pause / stop\n• suivant / précédent\n"
    "• cherche Metallica\n• favoris / albums / artistes\n• aléatoire / répète");

VeloraMusicRizad::VeloraMusicRizad(const WindowContext& context, std::unique_ptr<PlaybackController> playback,
                                   std::unique_ptr<LibraryController> library, std::unique_ptr<VoiceController> voice)
    : QMainWindow(nullptr),
      context_(context),
      playback_(std::move(playback)),
      library_(std::move(library)),
      voice_(std::move(voice)),
      loudness_(std::make_unique<LoudnessPass>(*library_))
{
    setWindowTitle(context_.title);
    if (QFileInfo::exists(context_.icon_file))
        setWindowIcon(QIcon(context_.icon_file));
    resize(_default_size());
    dialogs_ = std::make_unique<QtDialogs>(this);
    importer_ = std::make_unique<PlaylistImporter>(library_->database_file());
    connect(importer_.get(), &PlaylistImporter::progress, this, [this](const QString& file, int done, int total) {
        const QString name = QFileInfo(file).fileName();
        status->setText(total > 0 ? QStringLiteral("Import de « %1 » : %2/%3").arg(name).arg(done).arg(total)
                                  : QStringLiteral("Import de « %1 »…").arg(name));
    });
    connect(importer_.get(), &PlaylistImporter::finished, this, &VeloraMusicRizad::_finish_import);
    setAcceptDrops(true);

    build_ui();
    _wire_controllers();
    _install_shortcuts();
    _wire_playlists();
    _apply_layout(wants_compact_layout(size()));
    load_tracks();
    if (context_.remember_session) {
        _restore_session();
        _start_saving_session();
    }
    // The grid has the keyboard at start, not the search box: Space plays.
    scroll->setFocus(Qt::OtherFocusReason);
}

QSize VeloraMusicRizad::_default_size() const
{
    QSize wanted(1440, 860);
    // On a smaller screen the window starts inside it, decorations included.
    // The offscreen platform's screen is a stand-in, not a place to fit.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        wanted = wanted.boundedTo(room);
    }
    return wanted;
}

VeloraMusicRizad::~VeloraMusicRizad() = default;

namespace {
const QString FULL_TITLE_STYLE = QStringLiteral("font-size:22pt; font-weight:900;");
const QString COMPACT_TITLE_STYLE = QStringLiteral("font-size:16pt; font-weight:900;");
// The full panel's height, which its content may only raise.
constexpr int FULL_PANEL_HEIGHT = 560;
constexpr int COMPACT_COVER_SIDE = 116;
constexpr int SIDE_BAR_WIDTH = 255;

// The label starts without a parent, so the caller must add it to a layout that ends up on a
// widget; that widget then owns and deletes it.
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

// A button whose text or look changes keeps the size of its largest look
// (each text with its style name), so nothing beside or below it moves.
void fit_to_largest_look(QPushButton* button, const QList<QPair<QString, QString>>& looks, bool width, bool height)
{
    const QString text = button->text();
    const QString name = button->objectName();
    QSize largest;
    for (const auto& [look_text, look_name] : looks) {
        set_style_name(button, look_name);
        button->setText(look_text);
        largest = largest.expandedTo(button->sizeHint());
    }
    button->setProperty(KEPT_SIZE_PROPERTY, QSize(width ? largest.width() : 0, height ? largest.height() : 0));
    set_style_name(button, name);
    button->setText(text);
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
    queue_btn = named_button(QStringLiteral("☰ File"));
    top_layout->addWidget(queue_btn);
    top_layout->addWidget(voice_top_btn);
    main->addWidget(top);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    main->addLayout(body, 1);

    // Side bar.
    auto* side = new QFrame;
    side->setObjectName(QStringLiteral("SideBar"));
    side->setFixedWidth(SIDE_BAR_WIDTH);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(14, 10, 14, 10);
    // Tight enough for eight entries, the playlists and the tools at 1366 × 768.
    side_layout->setSpacing(4);
    side_layout->addWidget(styled_label(QStringLiteral("Bibliothèque"), QStringLiteral("color:#aaaaaa; font-weight:700;")));
    const QList<QPair<QString, QString>> nav = {
        {QStringLiteral("🏠  Accueil"), QStringLiteral("all")},
        {QStringLiteral("▶  Récents"), QStringLiteral("recent")},
        {QStringLiteral("♥  Favoris"), QStringLiteral("favorites")},
        {QStringLiteral("🕒  Jamais lus"), QStringLiteral("never")},
        {QStringLiteral("💿  Albums"), QStringLiteral("albums")},
        {QStringLiteral("🎤  Artistes"), QStringLiteral("artists")},
        {QStringLiteral("🎸  Genres"), QStringLiteral("genres")},
        {QStringLiteral("📁  Dossiers"), QStringLiteral("folders")},
    };
    nav_buttons.clear();
    for (const auto& [text, key] : nav) {
        QPushButton* button = named_button(text, QStringLiteral("Nav"));
        side_layout->addWidget(button);
        nav_buttons.append({key, button});
    }
    playlists_section = new PlaylistsSection;
    side_layout->addWidget(playlists_section, 1);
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
    library_folders_btn = named_button(QStringLiteral("Dossiers de la bibliothèque…"), QStringLiteral("SideTiny"));
    library_folders_btn->setToolTip(QStringLiteral("Les dossiers que la bibliothèque suit · en retirer un, tout relire"));
    side_layout->addWidget(library_folders_btn);
    voice_button = named_button(QStringLiteral("🎙 Vocal"), QStringLiteral("SideTiny"));
    voice_button->setToolTip(VOICE_HELP);
    // Its look changes with voice mode; its height does not.
    fit_to_largest_look(voice_button, {{voice_button->text(), QStringLiteral("SideTiny")},
                                       {voice_button->text(), QStringLiteral("VoiceActive")}},
                        false, true);
    side_layout->addWidget(voice_button);
    // Both lines keep their height whatever they say, so the buttons above
    // them never move; a longer text ends with « … » and shows whole in the
    // tooltip.
    voice_status = new ElidedLabel(QStringLiteral("Vocal inactif · wake word : Velora"));
    voice_status->setObjectName(QStringLiteral("VoiceStatus"));
    voice_status->set_lines(3, 3);
    side_layout->addWidget(voice_status);
    status = new ElidedLabel(QStringLiteral("Prêt."));
    status->setStyleSheet(QStringLiteral("color:#aaaaaa; font-size:9pt;"));
    status->set_lines(2, 2);
    side_layout->addWidget(status);
    body->addWidget(side);

    // Content area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ContentRoot"));
    // Inline rules are scoped to the widget itself: a bare declaration would
    // cascade onto every card and button inside and hide their own looks.
    content->setStyleSheet(QStringLiteral("#ContentRoot { background:#0f0f10; }"));
    content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(20, 20, 20, 20);
    content_layout->setSpacing(16);
    body->addWidget(content, 1);

    // Now-playing panel. Its widgets are arranged in one of two ways
    // (_apply_layout): the full panel on tall windows, a compact one with
    // the equalizer and meters in a drawer elsewhere.
    hero = new QFrame;
    hero->setObjectName(QStringLiteral("Hero"));
    hero_layout = new QHBoxLayout(hero);
    hero_layout->setContentsMargins(22, 18, 22, 18);
    hero_text = new QVBoxLayout;
    hero_layout->addLayout(hero_text, 1);

    now_small = styled_label(QStringLiteral("NOW PLAYING"), QStringLiteral("color:#7a3cff; font-size:10pt; font-weight:800;"));
    hero_text->addWidget(now_small);
    // One line of title and two of details, whatever the track: the
    // controls below stay in place, and a longer text ends with « … ».
    now_title = new ElidedLabel(QStringLiteral("Sélectionne un titre"));
    now_title->setStyleSheet(FULL_TITLE_STYLE);
    now_title->set_lines(1, 1);
    hero_text->addWidget(now_title);
    now_details = new ElidedLabel(QStringLiteral("Scanne un dossier pour remplir ta bibliothèque locale."));
    now_details->setStyleSheet(QStringLiteral("color:#aaaaaa; font-size:10pt;"));
    now_details->set_lines(1, 2);
    hero_text->addWidget(now_details);
    progress = new SeekSlider(Qt::Horizontal);
    progress->setRange(0, 0);
    hero_text->addWidget(progress);

    auto* controls = transport_row = new QHBoxLayout;
    controls->setSpacing(8);
    prev_btn = named_button(QStringLiteral("◀"));
    play_btn = named_button(QStringLiteral("Lecture"), QStringLiteral("Primary"));
    next_btn = named_button(QStringLiteral("▶"));
    stop_btn = named_button(QStringLiteral("Stop"));
    time_label = styled_label(QStringLiteral("00:00 / 00:00"), QStringLiteral("color:#aaaaaa;"));
    // As wide as the longest time it shows, so the rows keep their width
    // from one track to the next.
    time_label->ensurePolished();
    time_label->setMinimumWidth(time_label->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00:00:00")) + 2);
    controls->addWidget(prev_btn);
    controls->addWidget(play_btn);
    controls->addWidget(next_btn);
    controls->addWidget(stop_btn);
    _build_queue_controls(controls, body, side_layout);
    controls->addWidget(time_label, 1);
    controls->addWidget(styled_label(QStringLiteral("Volume"), QStringLiteral("color:#aaaaaa;")));
    volume = new QSlider(Qt::Horizontal);
    volume->setRange(0, 100);
    volume->setValue(75);
    volume->setMaximumWidth(150);
    controls->addWidget(volume);
    transport_grid = new QGridLayout;
    transport_grid->setContentsMargins(0, 0, 0, 0);
    transport_grid->setHorizontalSpacing(18);
    transport_grid->setVerticalSpacing(6);
    transport_grid->addLayout(controls, 0, 0);
    hero_text->addLayout(transport_grid);

    mix_row = new QHBoxLayout;
    mix_row->setSpacing(8);
    automix_btn = named_button(QStringLiteral("Auto Mix OFF"), QStringLiteral("AutoMixOff"));
    automix_btn->setToolTip(QStringLiteral("Active un vrai crossfade entre deux morceaux avec deux decks internes."));
    fit_to_largest_look(play_btn, {{QStringLiteral("Lecture"), QStringLiteral("Primary")},
                                   {QStringLiteral("Pause"), QStringLiteral("Primary")}},
                        true, true);
    fit_to_largest_look(automix_btn, {{QStringLiteral("Auto Mix OFF"), QStringLiteral("AutoMixOff")},
                                      {QStringLiteral("🔥 AUTO MIX ON"), QStringLiteral("AutoMixOn")}},
                        true, true);
    mix_row->addWidget(automix_btn);
    mix_row->addWidget(new QLabel(QStringLiteral("Crossfade")));
    crossfade_combo = new QComboBox;
    for (int ms : {3000, 5000, 8000, 12000})
        crossfade_combo->addItem(QStringLiteral("%1 s").arg(ms / 1000), ms);
    crossfade_combo->setCurrentIndex(1);
    mix_row->addWidget(crossfade_combo);
    equal_loudness_check = new QCheckBox(QStringLiteral("Volume égal"));
    equal_loudness_check->setChecked(playback_->equal_loudness());
    equal_loudness_check->setToolTip(
        QStringLiteral("Chaque titre est joué au même volume (−14 LUFS), d'après la mesure de son volume."));
    mix_row->addWidget(equal_loudness_check);
    end_mix_check = new QCheckBox(QStringLiteral("Fondu en fin de titre"));
    end_mix_check->setChecked(playback_->end_mix());
    // It acts on the Auto Mix's advance only.
    end_mix_check->setEnabled(playback_->crossfade_enabled());
    end_mix_check->setToolTip(QStringLiteral("Avec l'Auto Mix, le fondu commence avant le dernier son du titre, "
                                             "et le suivant démarre à son premier son."));
    mix_row->addWidget(end_mix_check);
    studio_btn = named_button(QStringLiteral("EQ"));
    studio_btn->setCheckable(true);
    studio_btn->setToolTip(QStringLiteral("Égaliseur et vu-mètres"));
    mix_row->addWidget(studio_btn);
    mix_row->addStretch();
    transport_grid->addLayout(mix_row, 1, 0);

    // The preset and the look of the meters: beside the mix in the full
    // panel, in the drawer with the equalizer in the compact one.
    preset_box = new QWidget;
    preset_layout = new QGridLayout(preset_box);
    preset_layout->setContentsMargins(0, 0, 0, 0);
    preset_layout->setHorizontalSpacing(8);
    preset_layout->setVerticalSpacing(4);
    preset_layout->addWidget(new QLabel(QStringLiteral("Preset")), 0, 0);
    eq_combo = new QComboBox;
    eq_combo->addItems(eq_preset_names());
    eq_combo->setCurrentIndex(0);
    eq_combo->setToolTip(QStringLiteral("Vrai equalizer VLC 10 bandes avec presets Velora."));
    preset_layout->addWidget(eq_combo, 0, 1);
    pro_visual_check = new QCheckBox(QStringLiteral("PRO VISUAL"));
    pro_visual_check->setChecked(true);
    pro_visual_check->setToolTip(QStringLiteral("Active/désactive le spectre EQ vivant et les animations premium."));
    preset_layout->addWidget(pro_visual_check, 0, 2);
    preset_layout->setColumnStretch(3, 1);
    transport_grid->addWidget(preset_box, 2, 0);

    // The equalizer and the two meters, in one block that the compact panel
    // opens as a drawer.
    studio = new QWidget;
    studio_layout = new QGridLayout(studio);
    studio_layout->setContentsMargins(0, 0, 0, 0);
    studio_layout->setHorizontalSpacing(16);
    studio_layout->setVerticalSpacing(6);
    auto* eq_row = eq_row_ = new QHBoxLayout;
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
    eq_box = new QWidget;
    eq_box->setLayout(eq_row);
    eq_row->setContentsMargins(0, 0, 0, 0);

    eq_visualizer = new VeloraLiveEQSpectrum();
    eq_visualizer->set_eq_bands(playback_->eq_bands());
    eq_visualizer->set_master_volume(playback_->master_volume());
    vu_meter = new VeloraStereoVUMeter();
    vu_meter->setToolTip(QStringLiteral("Vu-mètre stéréo animé Velora · réagit à la lecture et au mode Auto Mix."));
    hero_text->addWidget(studio);
    hero_text->addStretch();

    cover_big = new QLabel(QStringLiteral("NO COVER"));
    cover_big->setAlignment(Qt::AlignCenter);
    cover_big->setStyleSheet(QStringLiteral(
        "background:#0d0d0d; border:1px solid #333; border-radius:18px; color:#aaaaaa; font-weight:700;"));
    hero_layout->addWidget(cover_big);
    content_layout->addWidget(hero);

    // Heading row: « Retour », the view's name and count, its own buttons.
    _build_heading(content_layout);

    // Card grid.
    scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::StrongFocus);
    // The grid gives way first when the equalizer drawer opens on a small
    // screen: the window itself never grows past it.
    scroll->setMinimumHeight(40);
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
    connect(search, &QLineEdit::textChanged, this, [this] { run_action("show_view", [&] { show_view(true); }); });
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
    connect(library_folders_btn, &QPushButton::clicked, this,
            [this] { run_action("manage_library_folders", [&] { manage_library_folders(); }); });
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
    connect(equal_loudness_check, &QCheckBox::toggled, this,
            [pb](bool on) { run_action("set_equal_loudness", [&] { pb->set_equal_loudness(on); }); });
    connect(end_mix_check, &QCheckBox::toggled, this,
            [pb](bool on) { run_action("set_end_mix", [&] { pb->set_end_mix(on); }); });
    connect(eq_combo, &QComboBox::currentTextChanged, this,
            [pb](const QString& name) { run_action("apply_eq_preset", [&] { pb->apply_eq_preset(name); }); });
    connect(pro_visual_check, &QCheckBox::toggled, this,
            [this](bool on) { run_action("toggle_pro_visual", [&] { toggle_pro_visual(on); }); });
    connect(studio_btn, &QPushButton::toggled, this, [this](bool open) {
        studio_open_ = open;
        _apply_layout(compact_layout_, true);
    });
    for (int i = 0; i < eq_sliders.size(); ++i) {
        connect(eq_sliders[i], &QSlider::valueChanged, this,
                [pb, i](int v) { run_action("on_eq_slider_changed", [&] { pb->on_eq_slider_changed(i, v); }); });
    }
    // The list shows "Flat" and the bands go back to 0, even when "Flat" was
    // already shown over bands moved by hand.
    connect(reset_eq_btn, &QPushButton::clicked, this, [this, pb] {
        {
            const QSignalBlocker blocker(eq_combo);
            eq_combo->setCurrentIndex(0);
        }
        run_action("reset_eq", [&] { pb->reset_eq(); });
    });

    update_nav_styles();
    _apply_layout(false, true);
}

void VeloraMusicRizad::_apply_layout(bool compact, bool force)
{
    if (compact == compact_layout_ && !force)
        return;
    compact_layout_ = compact;
    // Full panel: today's look, every part in one column beside the big
    // cover. Compact panel: a small cover on the left, one line of title,
    // the transport and mix rows side by side when there is room, and the
    // equalizer with its meters in a drawer the 🎚 button opens.
    hero_layout->removeWidget(cover_big);
    hero_layout->insertWidget(compact ? 0 : 1, cover_big, 0, Qt::AlignVCenter);
    hero_layout->setContentsMargins(compact ? 14 : 22, compact ? 10 : 18, compact ? 14 : 22, compact ? 10 : 18);
    hero_layout->setSpacing(compact ? 16 : 6);
    const int cover_side = compact ? COMPACT_COVER_SIDE : 210;
    cover_big->setFixedSize(cover_side, cover_side);
    if (const std::optional<qint64> shown = _panel_track_id())
        if (const std::optional<TrackRow> row = library_->read_track(*shown))
            set_big_cover(row->cover_path);
    now_title->setStyleSheet(compact ? COMPACT_TITLE_STYLE : FULL_TITLE_STYLE);
    hero_text->setSpacing(compact ? 3 : 6);
    content_layout->setContentsMargins(compact ? 14 : 20, compact ? 12 : 20, compact ? 14 : 20, compact ? 12 : 20);
    content_layout->setSpacing(compact ? 10 : 16);
    studio_btn->setVisible(compact);

    // The studio block: one column in the full panel; in the drawer, the
    // equalizer beside the spectrum and the meters below.
    for (QWidget* part : {eq_box, preset_box, static_cast<QWidget*>(eq_visualizer), static_cast<QWidget*>(vu_meter)})
        studio_layout->removeWidget(part);
    transport_grid->removeWidget(preset_box);
    // The equalizer row keeps its own width in the drawer; the preset and
    // the spectrum below it take the rest of its height. The drawer fits
    // the panel of a 1366 px wide window: the bands sit closer, and
    // "PRO VISUAL" goes under the preset's list.
    eq_box->setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Preferred);
    eq_row_->setSpacing(compact ? 8 : 12);
    preset_layout->removeWidget(pro_visual_check);
    if (compact)
        preset_layout->addWidget(pro_visual_check, 1, 1);
    else
        preset_layout->addWidget(pro_visual_check, 0, 2);
    if (compact) {
        studio_layout->addWidget(eq_box, 0, 0, 2, 1);
        studio_layout->addWidget(preset_box, 0, 1);
        studio_layout->addWidget(eq_visualizer, 1, 1);
        studio_layout->addWidget(vu_meter, 2, 0, 1, 2);
    } else {
        studio_layout->addWidget(eq_box, 0, 0);
        studio_layout->addWidget(eq_visualizer, 1, 0);
        studio_layout->addWidget(vu_meter, 2, 0);
    }
    studio_layout->setColumnStretch(0, compact ? 0 : 1);
    studio_layout->setColumnStretch(1, compact ? 1 : 0);
    studio->setVisible(!compact || studio_open_);
    _arrange_transport();

    _fit_hero();

    if (album_page)  // its cover follows the panel
        run_action("show_view", [&] { show_view(false); });
    if (card_view) {
        card_view->set_row_height(_card_row_height());
        for (TrackCard* card : card_view->findChildren<TrackCard*>())
            card->set_compact(compact);
    }
}

void VeloraMusicRizad::_fit_hero()
{
    // The panel is as tall as its content wants, so nothing in it overlaps
    // or is squeezed; the full panel keeps at least its usual height.
    hero->ensurePolished();
    hero->layout()->invalidate();
    hero->layout()->activate();
    // The widget's own hints count its frame, which its layout's leave out.
    const int needed = std::max(hero->minimumSizeHint().height(), hero->sizeHint().height());
    const int height = compact_layout_ ? needed : std::max(FULL_PANEL_HEIGHT, needed);
    if (hero->minimumHeight() != height || hero->maximumHeight() != height)
        hero->setFixedHeight(height);
}

void VeloraMusicRizad::_arrange_transport()
{
    // The transport row, the mix row and (in the full panel) the preset
    // share lines as far as the panel's width allows, in that order.
    std::vector<QLayoutItem*> items;
    for (QLayout* row : {static_cast<QLayout*>(transport_row), static_cast<QLayout*>(mix_row)}) {
        for (int i = 0; i < transport_grid->count(); ++i)
            if (transport_grid->itemAt(i)->layout() == row) {
                items.push_back(transport_grid->takeAt(i));
                break;
            }
    }
    transport_grid->removeWidget(preset_box);
    if (!compact_layout_)
        items.push_back(new QWidgetItem(preset_box));
    // Read from the window's width: during a resize the panel has not been
    // laid out again yet.
    const int cover = compact_layout_ ? COMPACT_COVER_SIDE : 210;
    const int margins = compact_layout_ ? 2 * 14 + 2 * 14 + 16 : 2 * 20 + 2 * 22 + 6;
    const int room = width() - SIDE_BAR_WIDTH - margins - cover;
    const int gap = transport_grid->horizontalSpacing();
    const int n = static_cast<int>(items.size());
    std::vector<int> line_of(items.size(), 0), column_of(items.size(), 0);
    int used = 0;
    for (int k = 0; k < n; ++k) {
        const int wanted = items[k]->sizeHint().width();
        if (k > 0) {
            const bool fits = used + gap + wanted <= room;
            line_of[k] = line_of[k - 1] + (fits ? 0 : 1);
            column_of[k] = fits ? column_of[k - 1] + 1 : 0;
            used = fits ? used + gap : 0;
        }
        used += wanted;
    }
    // The last row of a line takes the columns left, so lines do not align
    // their rows on each other's widths.
    for (int k = 0; k < n; ++k) {
        const bool last_of_line = k == n - 1 || line_of[k + 1] != line_of[k];
        const int span = last_of_line ? n - column_of[k] : 1;
        if (QWidget* widget = items[k]->widget()) {
            // Added as a widget, so it comes back into the panel from the drawer.
            delete items[k];
            transport_grid->addWidget(widget, line_of[k], column_of[k], 1, span);
        } else {
            transport_grid->addItem(items[k], line_of[k], column_of[k], 1, span);
        }
    }
}

bool VeloraMusicRizad::wants_compact_layout(QSize window_size)
{
    return window_size.height() < FULL_LAYOUT_MIN_HEIGHT;
}

void VeloraMusicRizad::update_nav_styles()
{
    // The keys in the list are distinct, so at most one button becomes active, and an unlisted key
    // leaves them all plain. The others are set back to "Nav" in the same pass, so the previous
    // choice need not be remembered.
    for (const auto& [key, button] : nav_buttons)
        set_style_name(button, key == active_filter_ ? QStringLiteral("NavActive") : QStringLiteral("Nav"));
}

void VeloraMusicRizad::set_filter(const QString& key, bool clear_search)
{
    // A side-bar entry starts afresh: no way back past it.
    active_filter_ = key;
    history_.clear();
    place_ = Place{};
    if (key == QLatin1String("albums"))
        place_.view = View::Albums;
    else if (key == QLatin1String("artists"))
        place_.view = View::Artists;
    else if (key == QLatin1String("genres"))
        place_.view = View::Genres;
    else if (key == QLatin1String("folders"))
        place_.view = View::Folders;
    if (clear_search)
        search->clear();
    update_nav_styles();
    show_view(true);
}

void VeloraMusicRizad::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!grid)
        return;
    _apply_layout(wants_compact_layout(event->size()));
    _arrange_transport();
    _place_queue_panel();
    _fit_hero();
    // The keyed grids follow the width themselves; a page needs nothing.
    if (place_.view == View::Tracks || place_.view == View::ArtistTracks)
        run_action("load_tracks", [&] { load_tracks(); });
}

void VeloraMusicRizad::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_once_)
        return;
    shown_once_ = true;
    // Once the window is on screen: watching, the first pass over the
    // folders and the loudness pass run in the background and add nothing
    // to the start.
    if (context_.keep_library_current)
        QTimer::singleShot(0, this, [this] {
            run_action("start_keeping_current", [&] { library_->start_keeping_current(); });
        });
    if (context_.analyse_loudness && !loudness_->started())
        QTimer::singleShot(0, this, [this] { run_action("loudness_pass", [&] { loudness_->start(); }); });
    // Playlists handed over before the window showed (a launch with a file).
    if (!pending_imports_.isEmpty())
        QTimer::singleShot(0, this, [this] { _start_next_import(); });
}

void VeloraMusicRizad::closeEvent(QCloseEvent* event)
{
    _stop_saving_session();
    voice_->shutdown(500);  // let the worker release the microphone before exit
    loudness_->stop();
    library_->close();
    QMainWindow::closeEvent(event);
}

void VeloraMusicRizad::_install_shortcuts()
{
    // Each key goes through the same slot as its button. The search box keeps
    // the keys it types with: a space there is text, Ctrl+arrows move by word.
    PlaybackController* pb = playback_.get();
    auto on = [this](const QKeySequence& keys, const char* name, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [name, action] { run_action(name, action); });
    };
    on(QKeySequence(Qt::Key_Space), "toggle_play", [pb] { pb->toggle_play(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_Right), "next_track", [pb] { pb->next_track(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_Left), "previous_track", [pb] { pb->previous_track(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_F), "search", [this] {
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    });
    on(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), "import_playlist", [this] { choose_playlist_import(); });
    on(QKeySequence(Qt::Key_Escape), "clear_search", [this] {
        search->clear();
        scroll->setFocus(Qt::ShortcutFocusReason);  // Space plays again
    });
    // The keyboard's media keys, which work without the desktop's media controls.
    on(QKeySequence(Qt::Key_MediaTogglePlayPause), "toggle_play", [pb] { pb->toggle_play(); });
    on(QKeySequence(Qt::Key_MediaPlay), "toggle_play", [pb] {
        if (!pb->is_current_playing())
            pb->toggle_play();
    });
    on(QKeySequence(Qt::Key_MediaPause), "toggle_play", [pb] {
        if (pb->is_current_playing())
            pb->toggle_play();
    });
    on(QKeySequence(Qt::Key_MediaStop), "stop_playback", [pb] { pb->stop_playback(); });
    on(QKeySequence(Qt::Key_MediaNext), "next_track", [pb] { pb->next_track(); });
    on(QKeySequence(Qt::Key_MediaPrevious), "previous_track", [pb] { pb->previous_track(); });
    _install_browse_keys();
}
