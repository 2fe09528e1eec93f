/*
 * Draws the playing track, the user's queue and the coming context tracks, and reports the user's
 * gestures by row number. show_queue replaces all the texts and rows at once; buttons, double
 * clicks, drags and the delete keys then go out as signals. Apart from a drag, which reorders the
 * list widget itself before the signal leaves, a gesture changes no row here: the rows change at
 * the next show_queue. A row number therefore has a meaning only against the lists last given.
 */
#include "ui/queue_panel.h"

#include "ui/elided_label.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("QueueHeading"));
    return label;
}

// Rows too long for the panel are cut in the middle, never scrolled sideways.
void fit_rows(QListWidget* list)
{
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(false);
    // One line each: the list lays out hundreds of queued rows without
    // measuring every one.
    list->setUniformItemSizes(true);
}

void fill(QListWidget* list, const QStringList& texts)
{
    list->clear();
    for (const QString& text : texts) {
        // Passing the list to the constructor appends the item and hands over its ownership, so no
        // addItem follows.
        auto* item = new QListWidgetItem(text, list);
        item->setToolTip(text);
    }
}
}  // namespace

QueuePanel::QueuePanel()
{
    setObjectName(QStringLiteral("QueuePanel"));
    // It lies over the grid: what is under it must not show through.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    // The window reads this width back when it sets the panel against the right edge.
    setFixedWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("File de lecture")), 1);
    close_button = new QPushButton(QStringLiteral("✕"));
    close_button->setToolTip(QStringLiteral("Fermer la file (Ctrl+L)"));
    top->addWidget(close_button);
    layout->addLayout(top);

    layout->addWidget(heading(QStringLiteral("En cours")));
    // Long titles are cut with « … », the whole text in the tooltip.
    now_label = new ElidedLabel(QStringLiteral("Rien en lecture"));
    now_label->set_lines(1);
    now_label->setObjectName(QStringLiteral("QueueNow"));
    layout->addWidget(now_label);

    auto* up_next_head = new QHBoxLayout;
    up_next_head->addWidget(heading(QStringLiteral("À suivre")), 1);
    remove_button = new QPushButton(QStringLiteral("Retirer"));
    remove_button->setToolTip(QStringLiteral("Retire le titre choisi de « À suivre » (Suppr)"));
    clear_button = new QPushButton(QStringLiteral("Vider"));
    up_next_head->addWidget(remove_button);
    up_next_head->addWidget(clear_button);
    layout->addLayout(up_next_head);
    up_next_list = new QListWidget;
    up_next_list->setObjectName(QStringLiteral("QueueList"));
    up_next_list->setDragDropMode(QAbstractItemView::InternalMove);
    up_next_list->setDefaultDropAction(Qt::MoveAction);
    // Keys go to the list that has the focus, not to the panel, so the panel must filter them to
    // catch the delete keys.
    up_next_list->installEventFilter(this);
    fit_rows(up_next_list);
    layout->addWidget(up_next_list, 1);

    layout->addWidget(heading(QStringLiteral("Ensuite dans la liste")));
    context_list = new QListWidget;
    context_list->setObjectName(QStringLiteral("QueueList"));
    fit_rows(context_list);
    // With stretch 2 against 1 for « À suivre », the context list gets about two thirds of the
    // height left to the two lists.
    layout->addWidget(context_list, 2);
    save_button = new QPushButton(QStringLiteral("Enregistrer la file comme playlist"));
    save_button->setToolTip(QStringLiteral("Le titre en cours et « À suivre », dans une nouvelle playlist"));
    layout->addWidget(save_button);

    connect(up_next_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                // Qt gives the target as the row to insert before, counted before the move. Going
                // down, the row taken out shifts the rest up by one: dragging row 1 below row 3
                // arrives as start 1, row 4, and is emitted as 1 to 3. Going up needs no
                // correction: row 3 dropped before row 1 is emitted as 3 to 1.
                if (!filling_)
                    emit move_requested(start, row > start ? row - 1 : row);
            });
    // The row is looked up at the double click, so it is right even after a drag has reordered the
    // items.
    connect(up_next_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit play_queued_requested(up_next_list->row(item)); });
    connect(context_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit play_context_requested(context_list->row(item)); });
    connect(remove_button, &QPushButton::clicked, this, [this] { _remove_current(); });
    connect(clear_button, &QPushButton::clicked, this, &QueuePanel::clear_requested);
    connect(close_button, &QPushButton::clicked, this, &QueuePanel::close_requested);
    connect(save_button, &QPushButton::clicked, this, &QueuePanel::save_requested);
}

void QueuePanel::show_queue(const QString& now_playing, const QStringList& up_next, const QStringList& context_next)
{
    filling_ = true;
    now_label->setText(now_playing.isEmpty() ? QStringLiteral("Rien en lecture") : now_playing);
    // Must be read before fill() empties the list. The selection is kept by position, not by
    // track: after row 2 of five is removed, row 2 is current again and holds the next track, so
    // Delete can be pressed repeatedly. If the last row was removed, the old number is out of
    // range and is not restored.
    const int kept_row = up_next_list->currentRow();
    fill(up_next_list, up_next);
    if (kept_row >= 0 && kept_row < up_next_list->count())
        up_next_list->setCurrentRow(kept_row);
    fill(context_list, context_next);
    clear_button->setEnabled(!up_next.isEmpty());
    remove_button->setEnabled(!up_next.isEmpty());
    // Saving also covers the current track, so it stays possible with an empty queue while
    // something is playing.
    save_button->setEnabled(!up_next.isEmpty() || !now_playing.isEmpty());
    filling_ = false;
}

void QueuePanel::_remove_current()
{
    // currentRow() is -1 when no row is current, and then nothing is emitted. The button and the
    // delete keys both come through here.
    const int row = up_next_list->currentRow();
    if (row >= 0)
        emit remove_requested(row);
}

bool QueuePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == up_next_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            _remove_current();
            // The key is consumed even when no row was current, so the list does not handle it as
            // well.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
