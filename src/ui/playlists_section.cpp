/*
 * Shows the playlists as rows under a heading with a « + » menu, and turns what the user does
 * there into signals. set_playlists rebuilds the rows and stores a playlist id in each, and the
 * click, activation and context menu handlers read that id back, so their signals carry an id and
 * not a row number. The menu's actions are passed on as signals without data. No playlist is made
 * or changed here: new contents appear when set_playlists is called again.
 */
#include "ui/playlists_section.h"

#include <QLabel>
#include <QListWidget>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Lies in the range Qt leaves to applications, so the id cannot overwrite an item's text or
// tooltip.
constexpr int ID_ROLE = Qt::UserRole + 1;
}

PlaylistsSection::PlaylistsSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlaylistsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);
    // The heading and its one button: the side bar has little height to
    // spare at 1366 × 768, so the three ways to make a playlist share a menu.
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("Playlists"));
    heading->setStyleSheet(QStringLiteral("color:#aaaaaa; font-weight:700;"));
    head->addWidget(heading, 1);
    add_button = new QToolButton;
    // The style sheet selects the button by this name, so the two must change together. The list
    // below is tied to its own style sheet in the same way.
    add_button->setObjectName(QStringLiteral("PlaylistAdd"));
    add_button->setText(QStringLiteral("+"));
    add_button->setToolTip(QStringLiteral("Nouvelle playlist, playlist intelligente ou import"));
    add_button->setPopupMode(QToolButton::InstantPopup);
    add_button->setAutoRaise(true);
    add_button->setStyleSheet(QStringLiteral(
        "QToolButton#PlaylistAdd { color: #e8ddff; font-weight: 700; font-size: 12pt; padding: 0 6px; border: none; }"
        "QToolButton#PlaylistAdd:hover { background: rgba(255,255,255,0.07); border-radius: 8px; }"
        "QToolButton#PlaylistAdd::menu-indicator { image: none; width: 0; }"));
    // The button is the menu's parent because setMenu does not take ownership.
    auto* menu = new QMenu(add_button);
    new_action = menu->addAction(QStringLiteral("+ Nouvelle playlist"));
    new_smart_action = menu->addAction(QStringLiteral("Nouvelle playlist intelligente"));
    menu->addSeparator();
    import_action = menu->addAction(QStringLiteral("Importer une playlist…"));
    import_action->setToolTip(QStringLiteral("M3U, M3U8, PLS ou XSPF (Ctrl+Maj+O)"));
    add_button->setMenu(menu);
    head->addWidget(add_button);
    layout->addLayout(head);
    // The list takes what height the side bar has left and scrolls beyond it.
    list = new QListWidget;
    list->setObjectName(QStringLiteral("PlaylistList"));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideMiddle);
    // The side bar's dark look, not the platform's white list.
    list->setStyleSheet(QStringLiteral(
        "QListWidget#PlaylistList { background: transparent; border: none; color: #d8d8d8; font-size: 9pt; outline: 0; }"
        "QListWidget#PlaylistList::item { padding: 2px 6px; border-radius: 8px; }"
        "QListWidget#PlaylistList::item:hover { background: rgba(255,255,255,0.055); }"
        "QListWidget#PlaylistList::item:selected { background: rgba(122, 60, 255, 0.22); color: #ffffff; }"));
    // No least height of its own: it takes what is left, down to none.
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    layout->addWidget(list, 1);

    connect(new_action, &QAction::triggered, this, &PlaylistsSection::new_requested);
    connect(new_smart_action, &QAction::triggered, this, &PlaylistsSection::new_smart_requested);
    connect(import_action, &QAction::triggered, this, &PlaylistsSection::import_requested);
    // Where the platform activates on a double click, itemClicked still comes first, so
    // open_requested goes out before play_requested for the same id.
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit open_requested(item->data(ID_ROLE).toLongLong()); });
    connect(list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit play_requested(item->data(ID_ROLE).toLongLong()); });
    connect(list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in the viewport's coordinates, which itemAt expects and which the
        // viewport must map to the screen. A click below the last row finds no item and emits
        // nothing.
        if (QListWidgetItem* item = list->itemAt(at))
            emit menu_requested(item->data(ID_ROLE).toLongLong(), list->viewport()->mapToGlobal(at));
    });
}

void PlaylistsSection::set_playlists(const QVector<PlaylistInfo>& playlists)
{
    // Read before clear(), which deletes the items. The choice is kept by id, not by row: with ids
    // 4, 7, 9 and 7 current, a refill with 2, 4, 7 leaves 7 current, now on row 2. 0 stands for no
    // choice.
    const qint64 chosen = list->currentItem() ? list->currentItem()->data(ID_ROLE).toLongLong() : 0;
    list->clear();
    for (const PlaylistInfo& p : playlists) {
        // A smart playlist has a mark of its own.
        auto* item = new QListWidgetItem((p.smart ? QStringLiteral("⚙  ") : QStringLiteral("♫  ")) + p.name);
        item->setToolTip(p.smart ? QStringLiteral("%1 · playlist intelligente").arg(p.name) : p.name);
        item->setData(ID_ROLE, p.id);
        list->addItem(item);
        // Setting the current item does not emit itemClicked, so a refill never asks to open a
        // playlist.
        if (p.id == chosen)
            list->setCurrentItem(item);
    }
}

qint64 PlaylistsSection::playlist_at(int row) const
{
    // item() returns null for a negative row too, so that also gives 0.
    const QListWidgetItem* item = list->item(row);
    return item ? item->data(ID_ROLE).toLongLong() : 0;
}
