#include "ui/card_grid_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>
#include <algorithm>

#include "playback/run_action.h"
#include "ui/track_text.h"

namespace {
// Just under the largest size a layout hands on (524287 px). A taller result
// is mapped onto this height so its last rows stay reachable.
constexpr qint64 MAX_SURFACE_HEIGHT = 500'000;
// One wheel notch moves the result at least this far, however squeezed the
// mapping is.
constexpr qint64 WHEEL_NOTCH_PIXELS = 60;
}  // namespace

CardGridView::CardGridView(QScrollArea* scroll, int columns, int row_height, Factory factory, Refill refill)
    : QWidget(nullptr),
      scroll_(scroll),
      columns_(std::max(1, columns)),
      row_height_(std::max(1, row_height)),
      factory_(std::move(factory)),
      refill_(std::move(refill))
{
    _set_columns(columns_);
    if (scroll_) {
        // Cards read their rows from the catalogue file: a failure costs the
        // missing cards of this scroll, never the program.
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] {
                    if (!placing_)
                        run_action("populate", [this] { populate(); });
                });
        scroll_->viewport()->installEventFilter(this);
    }
}

CardGridView::CardGridView(QScrollArea* scroll, int columns, int row_height)
    : CardGridView(scroll, columns, row_height, Factory(), Refill())
{
}

void CardGridView::_update_height()
{
    setMinimumHeight(static_cast<int>(std::min(content_height(), MAX_SURFACE_HEIGHT)));
}

void CardGridView::_set_columns(int columns)
{
    columns_ = std::max(1, columns);
    setMinimumWidth(columns_ * MIN_CARD_WIDTH + (columns_ - 1) * GRID_SPACING);
    _update_height();
    _place_all();
}

void CardGridView::set_result(QVector<qint64> ids, Reader reader, Place place)
{
    // Every built card becomes loose: a track still shown keeps its card
    // wherever it lands, and the rest go back to the pool.
    for (const auto& [index, slot] : cards_)
        loose_.insert(slot.id, slot.card);
    cards_.clear();
    reader_ = std::move(reader);
    _take_result(std::move(ids), place);
}

void CardGridView::set_items(QVector<qint64> keys, Binder binder, Place place, int scroll_value)
{
    for (const auto& [index, slot] : cards_)
        loose_.insert(slot.id, slot.card);
    cards_.clear();
    reader_ = nullptr;
    binder_ = std::move(binder);
    _take_result(std::move(keys), place, scroll_value);
}

void CardGridView::scroll_to_index(qsizetype index)
{
    if (!scroll_ || index < 0 || index >= ids_.size())
        return;
    const qint64 pitch = row_height_ + GRID_SPACING;
    const qint64 row_top = (index / columns_) * pitch;
    const qint64 view = scroll_->viewport()->height();
    const qint64 top = _logical_top();
    qint64 wanted = top;
    if (row_top < top)
        wanted = row_top;
    else if (row_top + row_height_ > top + view)
        wanted = row_top + row_height_ - view;
    if (wanted == top)
        return;
    // Back from the result's pixels to the scroll bar's, where the surface is squeezed.
    const qint64 surface = minimumHeight();
    const qint64 full = content_height();
    qint64 value = wanted;
    if (full > surface && surface > view)
        value = wanted * (surface - view) / std::max<qint64>(1, full - view);
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(static_cast<int>(std::clamp<qint64>(value, bar->minimum(), bar->maximum())));
}

void CardGridView::_take_result(QVector<qint64> ids, Place place, int scroll_value)
{
    ids_ = std::move(ids);
    if (place == Place::Top && scroll_) {
        // Before the cards are chosen, so the top rows are the ones built.
        placing_ = true;
        scroll_->verticalScrollBar()->setValue(0);
        placing_ = false;
    } else if (scroll_value >= 0 && scroll_) {
        // The scroll bar's range follows the new height once the layouts
        // have run: they run now, so the value is not cut short.
        _update_height();
        if (QWidget* holder = scroll_->widget(); holder && holder->layout())
            holder->layout()->activate();
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(scroll_, &request);
        placing_ = true;
        scroll_->verticalScrollBar()->setValue(scroll_value);
        placing_ = false;
    }
    // Also when a row cannot be read: the caller reports that, and no card
    // of the previous result may stay shown.
    struct ReleaseLoose {
        CardGridView* view;
        ~ReleaseLoose()
        {
            for (QWidget* card : std::as_const(view->loose_))
                view->_release(card);
            view->loose_.clear();
        }
    } release_loose{this};
    // Loose cards whose track is not about to be shown are free for refilling
    // before anything is built, resizing included.
    QSet<qint64> coming;
    if (!ids_.isEmpty()) {
        const auto [first, last] = _wanted(false);
        for (qsizetype i = first; i <= last; ++i)
            coming.insert(ids_.at(i));
    }
    for (auto it = loose_.begin(); it != loose_.end();) {
        if (coming.contains(it.key())) {
            ++it;
        } else {
            _release(it.value());
            it = loose_.erase(it);
        }
    }
    _update_height();
    populate(true);
}

void CardGridView::refresh_track(qint64 id)
{
    if (!reader_) {
        for (const auto& [index, slot] : cards_)
            if (slot.id == id && binder_.fill)
                binder_.fill(slot.card, id);
        return;
    }
    for (const auto& [index, slot] : cards_) {
        if (slot.id != id)
            continue;
        if (const std::optional<TrackRow> row = reader_(id))
            refill_(slot.card, *row);
    }
}

void CardGridView::set_row_height(int row_height)
{
    row_height_ = std::max(1, row_height);
    _update_height();
    _place_all();
    run_action("populate", [this] { populate(); });
}

void CardGridView::set_selected_id(qint64 id)
{
    selected_id_ = id;
    if (!marker_)
        return;
    for (const auto& [index, slot] : cards_)
        marker_(slot.card, slot.id == id);
}

int CardGridView::wheel_step() const
{
    const qint64 pitch = row_height_ + GRID_SPACING;
    return static_cast<int>(std::max<qint64>(WHEEL_NOTCH_PIXELS, (pitch + 2) / 3));
}

void CardGridView::_release(QWidget* card)
{
    // Enough cards for a few screens are kept; deletion of the others is
    // deferred, as the card may be in the middle of one of its own handlers.
    constexpr size_t POOL_LIMIT = 96;
    card->hide();
    if (pool_.size() < POOL_LIMIT) {
        pool_.push_back(card);
    } else {
        card->deleteLater();
    }
}

QWidget* CardGridView::_card_for(qsizetype index)
{
    const qint64 id = ids_.at(index);
    if (!reader_) {
        if (!binder_.make)
            return nullptr;
        QWidget* card = loose_.take(id);
        if (!card && !pool_.empty()) {
            card = pool_.back();
            pool_.pop_back();
        }
        if (card && !binder_.fill(card, id)) {
            card->hide();
            card->deleteLater();
            card = nullptr;
        }
        if (!card) {
            card = binder_.make(id);
            if (!card)
                return nullptr;
            card->setParent(this);
        }
        if (marker_)
            marker_(card, id == selected_id_);
        return card;
    }
    const std::optional<TrackRow> row = reader_ ? reader_(id) : std::nullopt;
    if (!row)
        return nullptr;  // gone from the table since the result was made
    QWidget* card = loose_.take(id);
    if (!card && !pool_.empty()) {
        card = pool_.back();
        pool_.pop_back();
    }
    if (card) {
        refill_(card, *row);
    } else {
        card = factory_(*row);
        card->setParent(this);
    }
    if (marker_)
        marker_(card, id == selected_id_);
    return card;
}

qint64 CardGridView::content_height() const
{
    const qint64 grid_rows = (ids_.size() + columns_ - 1) / columns_;
    return grid_rows == 0 ? 0 : grid_rows * (row_height_ + GRID_SPACING) - GRID_SPACING;
}

QWidget* CardGridView::card_at(qsizetype index) const
{
    const auto it = cards_.find(index);
    return it == cards_.end() ? nullptr : it->second.card;
}

QVector<qsizetype> CardGridView::built_indexes() const
{
    QVector<qsizetype> out;
    for (const auto& [index, slot] : cards_)
        out.append(index);
    return out;
}

// Which part of the full result the viewport shows. Equal to the scroll value
// unless the result is taller than the widget may be.
qint64 CardGridView::_logical_top() const
{
    if (!scroll_)
        return 0;
    const qint64 value = scroll_->verticalScrollBar()->value();
    const qint64 surface = minimumHeight();
    const qint64 full = content_height();
    const qint64 view = scroll_->viewport()->height();
    if (full <= surface || surface <= view)
        return value;
    return value * (full - view) / (surface - view);
}

QRect CardGridView::_card_rect(qsizetype index) const
{
    const QPoint cell = cell_of(index, columns_);
    const int surface_width = width() > 0 ? width() : (parentWidget() ? parentWidget()->width() : minimumWidth());
    const int available = std::max(surface_width, minimumWidth());
    // Columns share the width equally; a card keeps to its width limits and
    // sits centred in its cell.
    const double cell_width = double(available - (columns_ - 1) * GRID_SPACING) / columns_;
    const int card_width = std::clamp(static_cast<int>(cell_width), MIN_CARD_WIDTH, MAX_CARD_WIDTH);
    const int x = static_cast<int>(cell.x() * (cell_width + GRID_SPACING) + (cell_width - card_width) / 2);
    const qint64 logical_y = qint64(cell.y()) * (row_height_ + GRID_SPACING);
    qint64 y = logical_y;
    if (content_height() > minimumHeight() && scroll_)
        y = scroll_->verticalScrollBar()->value() + (logical_y - _logical_top());
    return QRect(x, static_cast<int>(y), card_width, row_height_);
}

void CardGridView::_place_all()
{
    for (const auto& [index, slot] : cards_)
        slot.card->setGeometry(_card_rect(index));
}

std::pair<qsizetype, qsizetype> CardGridView::_wanted(bool visible_only) const
{
    const qint64 pitch = row_height_ + GRID_SPACING;
    const qint64 view = scroll_ ? std::max(1, scroll_->viewport()->height()) : pitch;
    const qint64 top = _logical_top();
    const qint64 grid_rows = (ids_.size() + columns_ - 1) / columns_;
    // One row of margin on each side, so a small scroll shows cards at once.
    const qint64 margin = visible_only ? 0 : pitch;
    const qint64 first_row = std::clamp<qint64>((top - margin) / pitch, 0, grid_rows - 1);
    const qint64 last_row = std::clamp<qint64>((top + view - 1 + margin) / pitch, 0, grid_rows - 1);
    return {first_row * columns_, std::min<qsizetype>(ids_.size() - 1, (last_row + 1) * columns_ - 1)};
}

void CardGridView::populate(bool visible_only)
{
    if (ids_.isEmpty())
        return;

    const qint64 pitch = row_height_ + GRID_SPACING;
    const qint64 view = scroll_ ? std::max(1, scroll_->viewport()->height()) : pitch;
    const qint64 top = _logical_top();
    // Cards survive a few screens out of view before they go back to the pool.
    const qint64 keep_margin = 2 * view + 2 * pitch;
    const qint64 keep_first = std::max<qint64>(0, (top - keep_margin) / pitch);
    const qint64 keep_last = (top + view + keep_margin) / pitch;

    for (auto it = cards_.begin(); it != cards_.end();) {
        const qint64 grid_row = it->first / columns_;
        if (grid_row < keep_first || grid_row > keep_last) {
            _release(it->second.card);
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }

    const bool moving_surface = content_height() > minimumHeight();
    const auto [first, last] = _wanted(visible_only);
    for (qsizetype i = first; i <= last; ++i) {
        if (cards_.count(i))
            continue;
        QWidget* card = _card_for(i);
        if (!card)
            continue;
        card->setGeometry(_card_rect(i));
        card->show();
        cards_.emplace(i, Slot{card, ids_.at(i)});
    }
    if (moving_surface)
        _place_all();
}

void CardGridView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _place_all();
    run_action("populate", [this] { populate(); });
}

bool CardGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // The viewport can change width without a window resize (first show,
        // scroll bar coming or going); the column rule follows it anyway.
        const int wanted = grid_column_count(scroll_->viewport()->width());
        if (wanted != columns_)
            _set_columns(wanted);
        run_action("populate", [this] { populate(); });
    }
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        // A notch moves a third of a card row. Where the result is taller
        // than the widget may be, the scroll bar's pixels stand for several
        // rows' worth of pixels: the step is turned into them.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const qint64 full = std::max<qint64>(1, content_height() - scroll_->viewport()->height());
        const qint64 surface = std::max<qint64>(1, minimumHeight() - scroll_->viewport()->height());
        const qint64 pixels = -qint64(wheel->angleDelta().y()) * wheel_step() / 120;
        qint64 step = content_height() > minimumHeight() ? pixels * surface / full : pixels;
        if (step == 0 && pixels != 0)
            step = pixels > 0 ? 1 : -1;
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(static_cast<int>(std::clamp<qint64>(bar->value() + step, bar->minimum(), bar->maximum())));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
