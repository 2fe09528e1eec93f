// The window's side of shuffle, repeat and the queue: the two mode buttons,
// the card menu, the queue panel and « Annuler » after « Vider ».
#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "library/store/path_text.h"
#include "ui/main_window.h"
#include "ui/queue_panel.h"

namespace {
// Calls back when the watched widget moves or is resized.
class GeometryFollower : public QObject {
public:
    // The parent only owns the follower. It watches nothing until it is also installed as an event
    // filter on a widget.
    GeometryFollower(QObject* parent, std::function<void()> moved) : QObject(parent), moved_(std::move(moved)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends these events once the geometry has changed, so the callback can read the new
        // values. The event is then passed on, so the watched widget still handles it.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            moved_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> moved_;
};

// What a mode button shows. The tooltip is also reused as the status message when a mode is
// switched on.
struct ModeLook {
    QString text;
    QString tooltip;
};

ModeLook shuffle_look(ShuffleMode mode)
{
    switch (mode) {
    case ShuffleMode::Tracks:
        return {QStringLiteral("🔀 Titres"), QStringLiteral("Aléatoire : titres")};
    case ShuffleMode::Albums:
        return {QStringLiteral("🔀 Albums"), QStringLiteral("Aléatoire : albums")};
    case ShuffleMode::Off:
        // Off leaves the switch for the final return, which also gives a result for a value
        // outside the enum.
        break;
    }
    return {QStringLiteral("🔀"), QStringLiteral("Aléatoire désactivé")};
}

ModeLook repeat_look(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::All:
        return {QStringLiteral("🔁 Tout"), QStringLiteral("Répéter tout")};
    case RepeatMode::One:
        return {QStringLiteral("🔂 Titre"), QStringLiteral("Répéter le titre")};
    case RepeatMode::Off:
        break;
    }
    return {QStringLiteral("🔁"), QStringLiteral("Répétition désactivée")};
}

// A button whose text changes keeps the width of its longest text, so
// nothing beside it moves.
void fit_width(QPushButton* button, const QStringList& texts)
{
    // Each text is really set on the button, so that the size hint includes its font and padding.
    // The button is left showing the last text tried, until _show_modes sets the right one.
    int widest = 0;
    for (const QString& text : texts) {
        button->setText(text);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setFixedWidth(widest);
}

// How long « Annuler » stays after « Vider ».
constexpr int UNDO_MS = 6000;
}  // namespace

// Creates the widgets but connects nothing: _wire_queue does that and must run afterwards.
// queue_btn must already exist, as its tooltip is set here.
void VeloraMusicRizad::_build_queue_controls(QHBoxLayout* transport, QHBoxLayout* body, QVBoxLayout* side)
{
    shuffle_btn = new QPushButton;
    shuffle_btn->setObjectName(QStringLiteral("ModeButton"));
    fit_width(shuffle_btn, {shuffle_look(ShuffleMode::Off).text, shuffle_look(ShuffleMode::Tracks).text,
                            shuffle_look(ShuffleMode::Albums).text});
    repeat_btn = new QPushButton;
    repeat_btn->setObjectName(QStringLiteral("ModeButton"));
    fit_width(repeat_btn,
              {repeat_look(RepeatMode::Off).text, repeat_look(RepeatMode::All).text, repeat_look(RepeatMode::One).text});
    queue_btn->setToolTip(QStringLiteral("File de lecture : en cours, « À suivre » et la suite (Ctrl+L)"));
    transport->addWidget(shuffle_btn);
    transport->addWidget(repeat_btn);

    queue_panel = new QueuePanel;
    // The panel is given a parent but is not added to the layout, so it floats over the content
    // without taking room from it. The body layout must already belong to a widget: otherwise
    // there is no parent, and _place_queue_panel would dereference null.
    queue_panel->setParent(body->parentWidget());
    queue_panel->hide();

    undo_btn = new QPushButton(QStringLiteral("Annuler"));
    undo_btn->setToolTip(QStringLiteral("Remet « À suivre » comme avant « Vider »"));
    undo_btn->hide();
    side->addWidget(undo_btn);
}

// Takes both modes from the controller rather than from the signal's argument, so the same method
// serves the first display and every later change.
void VeloraMusicRizad::_show_modes()
{
    const ModeLook shuffle = shuffle_look(playback_->shuffle_mode());
    shuffle_btn->setText(shuffle.text);
    shuffle_btn->setToolTip(shuffle.tooltip + QStringLiteral(" (clic : mode suivant)"));
    const ModeLook repeat = repeat_look(playback_->repeat_mode());
    repeat_btn->setText(repeat.text);
    repeat_btn->setToolTip(repeat.tooltip + QStringLiteral(" (clic : mode suivant)"));
}

void VeloraMusicRizad::_wire_queue()
{
    // The handlers below capture this raw pointer, so playback_ must be set before this call and
    // must keep the same object while they are connected.
    PlaybackController* pb = playback_.get();
    // The change signals only report later changes, so the starting modes have to be drawn once
    // here.
    _show_modes();
    // The panel stays over the grid as the panel above it grows or shrinks.
    scroll->installEventFilter(new GeometryFollower(this, [this] { _place_queue_panel(); }));
    // A click only asks for the next mode. The button's text changes when the controller reports
    // it through shuffle_changed, so a change made elsewhere updates it too.
    connect(shuffle_btn, &QPushButton::clicked, this,
            [pb] { run_action("cycle_shuffle_mode", [&] { pb->cycle_shuffle_mode(); }); });
    connect(repeat_btn, &QPushButton::clicked, this,
            [pb] { run_action("cycle_repeat_mode", [&] { pb->cycle_repeat_mode(); }); });
    connect(pb, &PlaybackController::shuffle_changed, this, [this](ShuffleMode mode) {
        _show_modes();
        // Off has its own sentence; for the others the tooltip is reused, so Tracks gives «
        // Aléatoire : titres. ».
        status->setText(mode == ShuffleMode::Off ? QStringLiteral("Aléatoire désactivé.")
                                                 : shuffle_look(mode).tooltip + QStringLiteral("."));
    });
    connect(pb, &PlaybackController::repeat_changed, this, [this](RepeatMode mode) {
        _show_modes();
        status->setText(mode == RepeatMode::Off ? QStringLiteral("Répétition désactivée.")
                                                : repeat_look(mode).tooltip + QStringLiteral("."));
    });
    connect(queue_btn, &QPushButton::clicked, this, [this] { run_action("toggle_queue_panel", [&] { toggle_queue_panel(); }); });
    // The menu key opens the selected track's card menu.
    auto* menu_key = new QShortcut(QKeySequence(Qt::Key_Menu), this);
    connect(menu_key, &QShortcut::activated, this, [this] {
        run_action("show_card_menu", [&] {
            // With no track selected the key does nothing. There is no mouse position to use, so
            // the menu opens at the centre of the scroll area.
            if (const std::optional<qint64> id = playback_->selected_track_id())
                show_card_menu(*id, scroll->mapToGlobal(scroll->rect().center()));
        });
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(shortcut, &QShortcut::activated, this, [this] { run_action("toggle_queue_panel", [&] { toggle_queue_panel(); }); });

    // The panel follows the player while it is open.
    const auto refresh = [this] {
        // A hidden panel is not kept up to date, which spares library reads. toggle_queue_panel
        // makes up for it by refreshing before it shows the panel.
        if (queue_panel->isVisible())
            run_action("refresh_queue_panel", [&] { refresh_queue_panel(); });
    };
    connect(pb, &PlaybackController::queue_changed, this, refresh);
    connect(pb, &PlaybackController::now_playing_changed, this, refresh);
    // The panel's row numbers serve directly as queue indexes. This holds because
    // refresh_queue_panel gives each queued id one row, in order, even when its track can no
    // longer be read.
    connect(queue_panel, &QueuePanel::move_requested, this,
            [pb](int from, int to) { run_action("move_queued", [&] { pb->move_queued(from, to); }); });
    connect(queue_panel, &QueuePanel::remove_requested, this,
            [pb](int index) { run_action("remove_queued", [&] { pb->remove_queued(index); }); });
    connect(queue_panel, &QueuePanel::clear_requested, this, [this] { run_action("clear_queue", [&] { clear_up_next(); }); });
    connect(queue_panel, &QueuePanel::play_queued_requested, this,
            [pb](int index) { run_action("play_queued", [&] { pb->play_queued(index); }); });
    connect(queue_panel, &QueuePanel::play_context_requested, this, [pb](int row) {
        run_action("play_context_position", [&] {
            // The panel knows only the row, so the context positions are asked for at the double
            // click, with the same limit that refresh_queue_panel uses for its rows. The context
            // may be shorter by then: row 12 with ten positions left does nothing.
            const QVector<int> positions = pb->upcoming_positions(QueuePanel::CONTEXT_SHOWN);
            if (row >= 0 && row < positions.size())
                pb->play_context_position(positions[row]);
        });
    });
    connect(queue_panel, &QueuePanel::save_requested, this,
            [this] { run_action("save_queue_as_playlist", [&] { save_queue_as_playlist(); }); });
    connect(queue_panel, &QueuePanel::close_requested, this,
            [this] { run_action("toggle_queue_panel", [&] { toggle_queue_panel(); }); });
    connect(undo_btn, &QPushButton::clicked, this, [this] {
        run_action("restore_queue", [&] {
            // The saved ids are cleared last, because both the restore and the count in the
            // message read them.
            playback_->restore_queue(undo_up_next_);
            status->setText(QStringLiteral("« À suivre » rétablie : %1 titre(s).").arg(undo_up_next_.size()));
            undo_up_next_.clear();
            undo_btn->hide();
        });
    });
}

void VeloraMusicRizad::toggle_queue_panel()
{
    if (queue_panel->isVisible()) {
        queue_panel->hide();
    } else {
        // Filled before it is shown, so that old rows never appear.
        refresh_queue_panel();
        queue_panel->show();
        // The panel filters the delete keys on this list only, so giving it the focus lets them
        // work at once.
        queue_panel->up_next_list->setFocus(Qt::ShortcutFocusReason);
    }
    // Must come after show(), since _place_queue_panel does nothing for a panel that is not
    // visible.
    _place_queue_panel();
}

void VeloraMusicRizad::_place_queue_panel()
{
    if (!queue_panel || !queue_panel->isVisible())
        return;
    QWidget* over = queue_panel->parentWidget();
    // Both sizes below are in the parent's coordinates, so the scroll area's top is mapped to
    // them. mapTo needs that parent to be an ancestor of the scroll area.
    const int top = scroll ? scroll->mapTo(over, QPoint(0, 0)).y() : 0;
    // Fills the right edge from the top of the scroll area to the bottom of the parent. In a
    // parent of 1000 × 700 with the scroll area at y 120, a panel 280 wide goes to x 720, y 120
    // and is 580 high.
    queue_panel->setGeometry(over->width() - queue_panel->width(), top, queue_panel->width(), over->height() - top);
    queue_panel->raise();
}

namespace {
// A null row stands for a track the library did not return. It still gets a text, so lists built
// from ids keep their length.
QString queue_row_text(const TrackRow* row)
{
    if (!row)
        return QStringLiteral("(titre retiré)");
    // Without a title the file name is used, less its last extension: "01.intro.flac" gives
    // "01.intro".
    const QString title = row->title.isEmpty() ? shown_path(QFileInfo(row->path).completeBaseName()) : row->title;
    return row->artist.isEmpty() ? title : title + QStringLiteral(" · ") + row->artist;
}
}  // namespace

// Reads a single track, for the status messages. refresh_queue_panel reads its tracks together
// instead of calling this for each row.
QString VeloraMusicRizad::_queue_text(qint64 track_id)
{
    const std::optional<TrackRow> row = library_->read_track(track_id);
    return queue_row_text(row ? &*row : nullptr);
}

void VeloraMusicRizad::refresh_queue_panel()
{
    // Only what the panel lists is read: « À suivre » and fifty of the
    // context, in one statement. A track left loaded at the last start shows
    // as the one playing.
    std::optional<qint64> now = playback_->loaded_track_id();
    if (!now)
        now = playback_->resume_track_id();
    const QVector<qint64>& queued = playback_->up_next();
    const QVector<qint64> coming = playback_->upcoming_context(QueuePanel::CONTEXT_SHOWN);
    // Gathers the ids for a single read. The rows are then built by walking the two id lists, not
    // the hash, whose order is arbitrary: this keeps the playing order, and a track queued twice
    // shows twice.
    QVector<qint64> wanted = queued + coming;
    if (now)
        wanted << *now;
    const QHash<qint64, TrackRow> rows = library_->read_tracks(wanted);
    const auto text = [&rows](qint64 id) {
        const auto it = rows.constFind(id);
        return queue_row_text(it == rows.constEnd() ? nullptr : &*it);
    };
    QStringList up_next, context_next;
    up_next.reserve(queued.size());
    for (qint64 id : queued)
        up_next << text(id);
    for (qint64 id : coming)
        context_next << text(id);
    queue_panel->show_queue(now ? text(*now) : QString(), up_next, context_next);
}

void VeloraMusicRizad::clear_up_next()
{
    // The controller hands back the ids it removed, and they are all that « Annuler » needs. When
    // the queue was already empty, the method stops here, so an earlier undo still on offer is not
    // overwritten with nothing.
    const QVector<qint64> removed = playback_->clear_queue();
    if (removed.isEmpty())
        return;
    undo_up_next_ = removed;
    status->setText(QStringLiteral("« À suivre » vidée : %1 titre(s).").arg(removed.size()));
    undo_btn->show();
    QTimer::singleShot(UNDO_MS, undo_btn, [this] {
        undo_btn->hide();
        undo_up_next_.clear();
    });
}

void VeloraMusicRizad::show_card_menu(qint64 track_id, const QPoint& global_pos)
{
    // One menu is made at the first use and refilled for each track.
    if (!card_menu) {
        card_menu = new QMenu(this);
        card_menu->setObjectName(QStringLiteral("CardMenu"));
    }
    // Deletes the previous track's own actions together with their connections, so entries bound
    // to another track do not pile up.
    card_menu->clear();
    PlaybackController* pb = playback_.get();
    const auto add = [&](const QString& text, const char* name, std::function<void()> action) {
        QAction* entry = card_menu->addAction(text);
        // The name and the action are captured by value, because they are used after this method
        // has returned. The name is kept as a bare pointer, so callers must pass a string literal.
        connect(entry, &QAction::triggered, this, [name, action] { run_action(name, action); });
    };
    add(QStringLiteral("Lire maintenant"), "play_track_by_id", [pb, track_id] { pb->play_track_by_id(track_id); });
    add(QStringLiteral("Lire ensuite"), "play_next", [this, track_id] {
        playback_->play_next(track_id);
        // The text is read when the entry is chosen, not when the menu opens, so opening the menu
        // costs no library read for it.
        status->setText(QStringLiteral("Lire ensuite : ") + _queue_text(track_id));
    });
    add(QStringLiteral("Ajouter à la file"), "add_to_queue", [this, track_id] {
        playback_->add_to_queue(track_id);
        status->setText(QStringLiteral("Ajouté à la file : ") + _queue_text(track_id));
    });
    _add_playlist_menu(card_menu, {track_id});
    add(QStringLiteral("Ouvrir le dossier"), "open_folder_by_id", [this, track_id] { open_folder_by_id(track_id); });
    // popup() returns at once, unlike exec(), so the chosen entry runs later from the event loop.
    // That is why the entries hold the track id by value.
    card_menu->popup(global_pos);
}
