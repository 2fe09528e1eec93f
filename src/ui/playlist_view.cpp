/*
 * Shows a playlist's rows through a flat list model and turns drops, delete keys and activation
 * into signals, without changing the rows itself. The model looks a track up through its reader
 * when a row's text is first asked for and keeps the answer until set_rows replaces the list.
 * Positions in the signals count the current rows, missing entries included, so a receiver has to
 * apply them to that same list and then hand back new rows.
 */
#include "ui/playlist_view.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPalette>
#include <algorithm>

#include "playback/duration_text.h"
#include "ui/track_text.h"

PlaylistEntriesModel::PlaylistEntriesModel(Reader reader, QObject* parent)
    : QAbstractListModel(parent), reader_(std::move(reader))
{
}

void PlaylistEntriesModel::set_rows(QVector<Row> rows)
{
    // The reset makes the view drop its selection and old indexes. Clearing read_ means the titles
    // are looked up again, so changed tags show after a refill.
    beginResetModel();
    rows_ = std::move(rows);
    read_.clear();
    endResetModel();
}

int PlaylistEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

Qt::ItemFlags PlaylistEntriesModel::flags(const QModelIndex& index) const
{
    // Rows can be dragged but not dropped on; only the space outside the items (the invalid index)
    // takes a drop, so a drag lands between rows.
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base | Qt::ItemIsDropEnabled;
}

QVariant PlaylistEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    if (role == Qt::ForegroundRole && row.missing)
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);  // dimmed
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Read once per track, when first shown.
    auto it = read_.find(row.track_id);
    // A lookup that finds nothing is kept too, so a missing track is not searched for at each
    // repaint. Ids of 0 or less never reach the reader.
    if (it == read_.end()) {
        it = read_.insert(row.track_id, row.track_id > 0 && reader_ ? reader_(row.track_id) : std::nullopt);
        ++rows_read_;
    }
    QString text;
    if (*it) {
        text = display_title(**it) + QStringLiteral(" — ") + card_artist_line(**it);
        if ((*it)->duration > 0)
            text += QStringLiteral("  ") + format_duration((*it)->duration);
    } else {
        text = (row.kept_title.isEmpty() ? QStringLiteral("Titre inconnu") : row.kept_title) +
               (row.kept_artist.isEmpty() ? QString() : QStringLiteral(" — ") + row.kept_artist);
    }
    return row.missing ? QStringLiteral("Introuvable · ") + text : text;
}

PlaylistView::PlaylistView(PlaylistEntriesModel::Reader reader, QWidget* parent)
    : QListView(parent), model_(std::move(reader))
{
    setObjectName(QStringLiteral("PlaylistView"));
    setModel(&model_);
    setUniformItemSizes(true);  // rows are laid out without asking each one
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) { emit play_requested(index.row()); });
}

QVector<int> PlaylistView::selected_positions() const
{
    QVector<int> out;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        out.append(index.row());
    // The selection model gives no promised order, so positions are sorted into list order.
    std::sort(out.begin(), out.end());
    return out;
}

void PlaylistView::drop_selected_before(int to)
{
    const QVector<int> positions = selected_positions();
    if (!positions.isEmpty())
        emit move_requested(positions, to);
}

void PlaylistView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        const QVector<int> positions = selected_positions();
        if (!positions.isEmpty())
            emit remove_requested(positions);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PlaylistView::dropEvent(QDropEvent* event)
{
    // The model is not changed here: the move is asked for, made by the
    // playlists' controller, and comes back as new rows.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // `to` counts the rows as they stand before the move: below row 2 gives 3, and past the last
    // of 5 rows gives 5.
    const QModelIndex at = indexAt(event->position().toPoint());
    int to = at.isValid() ? at.row() : int(model_.rows().size());
    if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem)
        ++to;
    drop_selected_before(to);
    // Reporting no move keeps the drag's source from trying to remove the dragged rows itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}
