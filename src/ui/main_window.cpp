/*
 * Builds the main window in code and connects it to the playback, library and voice controllers it
 * owns. The constructor creates the widgets with their starting values, connects signals, adds
 * shortcuts and then loads the first list. Clicks, slider moves and keys pass through run_action,
 * which takes a name and a callable, and end in a controller or a window method. The search text
 * and active_filter_ are the shared state behind the card list: changing either leads to
 * load_tracks, which reads both again. Closing the window shuts down the voice controller and the
 * library before Qt handles the event.
 */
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
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "playback/playback_logic.h"
#include "ui/live_eq_bars.h"
#include "ui/seek_slider.h"
#include "ui/style.h"
#include "ui/vu_meter.h"

// One text serves as the tooltip of both voice buttons, so the two cannot drift apart.
const QString VeloraMusicRizad::VOICE_HELP = QStringLiteral(
    "Mode vocal Velora\n\nDites « Velora » puis une commande :\n• lecture / pause / stop\n• suivant / précédent\n"
    "• cherche Metallica\n• favoris / albums / artistes");

// All three controllers must be non-null: build_ui already reads the equalizer bands and the
// volume from playback, and load_tracks queries the library before the constructor returns.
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
    _install_shortcuts();
    // Must come last, because it reads the search box and writes to the count, status and
    // now-playing labels, which exist only after build_ui.
    load_tracks();
}

VeloraMusicRizad::~VeloraMusicRizad() = default;

namespace {
// The label starts without a parent, so the caller must add it to a layout that ends up on a
// widget; that widget then owns and deletes it.
QLabel* styled_label(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// The object name is what a "#name" style sheet selector matches. Several buttons share one, such
// as the six "Nav" buttons, so a name does not identify a single button.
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
    // The window takes ownership of root, and the layouts below hand every other widget to a
    // parent under it. The pointers kept in fields are therefore plain references and must not be
    // deleted by hand.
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
    // The brand layout had no parent while it was being filled. Its labels get their parent widget
    // here, when it joins a layout that is installed on the top bar.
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
    // Each pair is a button text and a filter key. The key goes unchanged through set_filter into
    // active_filter_ and on to the library's search_ids, so the text can be reworded freely but a
    // key must stay one the library understands.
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
        // The stored key is used twice later: to connect the click to its filter and to decide
        // which button looks active.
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
    progress = new SeekSlider(Qt::Horizontal);
    // With an empty range the handle has nowhere to go, so a drag cannot ask for a position other
    // than 0 until a real range is set.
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
    // The slider counts in percent, and 75 corresponds to the visualizer's default of 0.75. Its
    // signal is connected further down, so this starting value is not sent to the playback
    // controller.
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
    // The item shows whole seconds but carries milliseconds as its data: 5000 appears as "5 s" and
    // reaches the controller as 5000. The division drops fractions, so an entry of 2500 would be
    // shown as "2 s".
    for (int ms : {3000, 5000, 8000, 12000})
        crossfade_combo->addItem(QStringLiteral("%1 s").arg(ms / 1000), ms);
    // Index 1 is the 5000 ms entry. Reordering the list above changes the starting choice.
    crossfade_combo->setCurrentIndex(1);
    mix_row->addWidget(crossfade_combo);
    mix_row->addWidget(new QLabel(QStringLiteral("Preset")));
    eq_combo = new QComboBox;
    eq_combo->addItems(eq_preset_names());
    // The reset button also selects index 0, so the flat preset has to stay first in
    // eq_preset_names().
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
        // Whole decibels, the same span to which band_gain clamps, so the bars respond over the
        // full travel of the slider.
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
        // Position in this list is the band number passed to on_eq_slider_changed, so sliders and
        // value labels must be appended in the order of eq_band_names().
        eq_sliders.append(slider);
        eq_value_labels.append(value_lab);
    }
    reset_eq_btn = named_button(QStringLiteral("Reset EQ"));
    eq_row->addWidget(reset_eq_btn);
    eq_row->addStretch();
    hero_text->addLayout(eq_row);

    eq_visualizer = new VeloraLiveEQSpectrum();
    // The widget starts from the controller's present bands and volume; otherwise its first frames
    // would be drawn from the model's defaults, 0 dB and 0.75.
    eq_visualizer->set_eq_bands(playback_->eq_bands());
    eq_visualizer->set_master_volume(playback_->master_volume());
    hero_text->addWidget(eq_visualizer);
    vu_meter = new VeloraStereoVUMeter();
    vu_meter->setToolTip(QStringLiteral("Vu-mètre stéréo animé Velora · réagit à la lecture et au mode Auto Mix."));
    hero_text->addWidget(vu_meter);
    hero_text->addStretch();

    cover_big = new QLabel(QStringLiteral("NO COVER"));
    cover_big->setAlignment(Qt::AlignCenter);
    // The same 210 by 210 size is the box that set_big_cover asks for. Change both together, or
    // the picture will no longer match the label.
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
    // Lets cards_root follow the width of the viewport, which load_tracks also measures to choose
    // the number of columns when it first creates the card view.
    scroll->setWidgetResizable(true);
    // Qt gives the viewport of a scroll area this object name. Selecting by it keeps the
    // background off the cards inside.
    scroll->viewport()->setStyleSheet(QStringLiteral("#qt_scrollarea_viewport { background:#0f0f10; }"));
    cards_root = new QWidget;
    cards_root->setObjectName(QStringLiteral("CardsRoot"));
    cards_root->setStyleSheet(QStringLiteral("#CardsRoot { background:#0f0f10; }"));
    // From here on resizeEvent sees a grid and runs load_tracks, so the search box, labels and
    // scroll area that it uses must already exist.
    grid = new QGridLayout(cards_root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(18);
    scroll->setWidget(cards_root);
    content_layout->addWidget(scroll, 1);

    // Signals, connected only now that every widget holds its initial value.
    PlaybackController* pb = playback_.get();
    // textChanged fires for typing and for clear() alike, so code that empties the box gets a
    // fresh list without calling load_tracks itself.
    connect(search, &QLineEdit::textChanged, this, [this] { run_action("load_tracks", [&] { load_tracks(); }); });
    connect(scan_btn, &QPushButton::clicked, this, [this] { run_action("scan_folder", [&] { scan_folder(); }); });
    connect(play_all_btn, &QPushButton::clicked, this,
            [this] { run_action("play_all_visible", [&] { play_all_visible(); }); });
    connect(voice_top_btn, &QPushButton::clicked, this,
            [this] { run_action("toggle_voice_mode", [&] { voice_->toggle_voice_mode(); }); });
    for (const auto& [key, button] : nav_buttons) {
        // The handler outlives the loop and needs its own key. A named copy is used because
        // lambdas could not capture structured bindings before C++20.
        const QString k = key;
        connect(button, &QPushButton::clicked, this, [this, k] { run_action("set_filter", [&] { set_filter(k); }); });
    }
    connect(diag_btn, &QPushButton::clicked, this,
            [this] { run_action("diagnose_library", [&] { diagnose_library(); }); });
    connect(folder_btn, &QPushButton::clicked, this,
            [this] { run_action("open_current_folder", [&] { open_current_folder(); }); });
    connect(install_btn, &QPushButton::clicked, this,
            [this] { run_action("install_voice_stack", [&] { voice_->install_voice_stack(); }); });
    // Unlike the "all" button in the side bar, which keeps the search text, this one empties the
    // search box as well.
    connect(show_all_btn, &QPushButton::clicked, this,
            [this] { run_action("set_filter", [&] { set_filter(QStringLiteral("all"), true); }); });
    connect(voice_button, &QPushButton::clicked, this,
            [this] { run_action("toggle_voice_mode", [&] { voice_->toggle_voice_mode(); }); });
    // sliderMoved is emitted while the user drags, not by setValue, so code that moves the handle
    // to follow playback does not trigger a seek. These handlers hold the raw controller pointer,
    // so playback_ must not be replaced once they are connected.
    connect(progress, &QSlider::sliderMoved, this,
            [pb](int pos) { run_action("seek_current", [&] { pb->seek_current(pos); }); });
    connect(prev_btn, &QPushButton::clicked, this, [pb] { run_action("previous_track", [&] { pb->previous_track(); }); });
    connect(play_btn, &QPushButton::clicked, this, [pb] { run_action("toggle_play", [&] { pb->toggle_play(); }); });
    connect(next_btn, &QPushButton::clicked, this, [pb] { run_action("next_track", [&] { pb->next_track(); }); });
    connect(stop_btn, &QPushButton::clicked, this, [pb] { run_action("stop_playback", [&] { pb->stop_playback(); }); });
    // valueChanged covers drags, wheel, keyboard and setValue, so a volume set from code reaches
    // the controller too. The value passed is a percentage from 0 to 100, not a fraction.
    connect(volume, &QSlider::valueChanged, this,
            [pb](int v) { run_action("set_master_volume", [&] { pb->set_master_volume(v); }); });
    connect(automix_btn, &QPushButton::clicked, this,
            [pb] { run_action("toggle_automix", [&] { pb->toggle_automix(); }); });
    connect(crossfade_combo, &QComboBox::currentIndexChanged, this, [this, pb] {
        run_action("update_crossfade_duration",
                   [&] { pb->update_crossfade_duration(crossfade_combo->currentData().toInt()); });
    });
    // Choosing the preset already shown emits nothing, so it cannot restore bands that were moved
    // by hand.
    connect(eq_combo, &QComboBox::currentTextChanged, this,
            [pb](const QString& name) { run_action("apply_eq_preset", [&] { pb->apply_eq_preset(name); }); });
    connect(pro_visual_check, &QCheckBox::toggled, this,
            [this](bool on) { run_action("toggle_pro_visual", [&] { toggle_pro_visual(on); }); });
    for (int i = 0; i < eq_sliders.size(); ++i) {
        // The index is captured by value, because each slider must keep its own band number after
        // the loop has moved on.
        connect(eq_sliders[i], &QSlider::valueChanged, this,
                [pb, i](int v) { run_action("on_eq_slider_changed", [&] { pb->on_eq_slider_changed(i, v); }); });
    }
    // The list shows "Flat" and the bands go back to 0, even when "Flat" was
    // already shown over bands moved by hand.
    connect(reset_eq_btn, &QPushButton::clicked, this, [this, pb] {
        {
            // Without the blocker, moving from another preset to index 0 would run apply_eq_preset
            // just before reset_eq. The inner braces end the block before reset_eq runs, so
            // signals the list emits during the reset are delivered.
            const QSignalBlocker blocker(eq_combo);
            eq_combo->setCurrentIndex(0);
        }
        run_action("reset_eq", [&] { pb->reset_eq(); });
    });

    // Every button was created as "Nav"; this first pass marks the one that matches the current
    // filter.
    update_nav_styles();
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
    // Stored before the search is cleared, because clear() on a non-empty box runs load_tracks at
    // once through textChanged, and that load must already see the new filter.
    active_filter_ = key;
    if (clear_search)
        search->clear();
    update_nav_styles();
    // Still needed after clear(): an empty box emits no signal, and a call without clear_search
    // does not touch the box.
    load_tracks();
}

void VeloraMusicRizad::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The guard covers a resize that arrives before build_ui has made the grid. The load is a
    // complete one, with a new search and a new playback queue, but it keeps the selected track as
    // long as that is still among the results.
    if (grid)
        run_action("load_tracks", [&] { load_tracks(); });
}

void VeloraMusicRizad::closeEvent(QCloseEvent* event)
{
    // Closing a window only hides it unless Qt::WA_DeleteOnClose is set, so the controllers are
    // stopped here and not left to the destructor.
    voice_->shutdown(500);  // let the worker release the microphone before exit
    library_->close();
    QMainWindow::closeEvent(event);
}

void VeloraMusicRizad::_install_shortcuts()
{
    // Each key goes through the same slot as its button. The search box keeps
    // the keys it types with: a space there is text, Ctrl+arrows move by word.
    PlaybackController* pb = playback_.get();
    // Each shortcut is a child of the window and, with Qt's default context, works while the
    // window is active, whichever child has the focus. The name is kept as a bare pointer, so pass
    // a string literal or something else that outlives the shortcut.
    auto on = [this](const QKeySequence& keys, const char* name, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [name, action] { run_action(name, action); });
    };
    // A focused button does not claim the space key for itself, so Space toggles playback there
    // instead of pressing the button.
    on(QKeySequence(Qt::Key_Space), "toggle_play", [pb] { pb->toggle_play(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_Right), "next_track", [pb] { pb->next_track(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_Left), "previous_track", [pb] { pb->previous_track(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_F), "search", [this] {
        search->setFocus(Qt::ShortcutFocusReason);
        // With the old query selected, the next typed character replaces it.
        search->selectAll();
    });
    // Clearing a non-empty box reloads the list through textChanged and leaves the active filter
    // as it is.
    on(QKeySequence(Qt::Key_Escape), "clear_search", [this] { search->clear(); });
    // The keyboard's media keys, which work without the desktop's media controls.
    on(QKeySequence(Qt::Key_MediaTogglePlayPause), "toggle_play", [pb] { pb->toggle_play(); });
    // Play and Pause are one-way keys, while the controller is only asked to toggle here. Checking
    // the state first means that Play during playback does nothing, where a bare toggle would
    // pause the track.
    on(QKeySequence(Qt::Key_MediaPlay), "toggle_play", [pb] {
        if (!pb->is_current_playing())
            pb->toggle_play();
    });
    // The mirror case: Pause acts only while something is playing, so pressing it twice does not
    // start the track again.
    on(QKeySequence(Qt::Key_MediaPause), "toggle_play", [pb] {
        if (pb->is_current_playing())
            pb->toggle_play();
    });
    on(QKeySequence(Qt::Key_MediaStop), "stop_playback", [pb] { pb->stop_playback(); });
    on(QKeySequence(Qt::Key_MediaNext), "next_track", [pb] { pb->next_track(); });
    on(QKeySequence(Qt::Key_MediaPrevious), "previous_track", [pb] { pb->previous_track(); });
}
