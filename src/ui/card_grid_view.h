#pragma once
// The card surface inside the grid's scroll area. It is as tall as every row
// of the result, but only the rows in and near the viewport have cards; a
// track's full row is read when its card is needed. Cards that end up far
// out of view go back to a pool, and a new result reuses the cards it still
// shows and refills pooled ones before building any. Placement keeps the grid
// rule: row-major, `columns` per row, 18 px between cards.
#include <QHash>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "library/store/track_store.h"

class QScrollArea;

class CardGridView : public QWidget {
    Q_OBJECT
public:
    using Reader = std::function<std::optional<TrackRow>(qint64)>;  // a track's full row
    using Factory = std::function<QWidget*(const TrackRow&)>;  // a new card
    using Refill = std::function<void(QWidget*, const TrackRow&)>;  // a built card shows another track

    CardGridView(QScrollArea* scroll, int columns, int row_height, Factory factory, Refill refill);

    // Cards that are not tracks (albums, artists, genres, a folder's entries),
    // each known by a key: `make` builds the card of a key, `fill` has a
    // built card show another key, or says false when that card cannot (it
    // is dropped and one is built).
    struct Binder {
        std::function<QWidget*(qint64)> make;
        std::function<bool(QWidget*, qint64)> fill;
    };
    CardGridView(QScrollArea* scroll, int columns, int row_height);

    using Marker = std::function<void(QWidget*, bool)>;  // marks a card selected or not

    // Shows another result, in its order; the rows near the viewport get cards.
    // A new list (another search or filter) starts at the top; the same list
    // read again (`Place::Keep`) keeps the scroll position.
    enum class Place { Keep, Top };
    void set_result(QVector<qint64> ids, Reader reader, Place place = Place::Keep);
    // The same for keyed cards; the binder may change with each list. With
    // `scroll_value` (the way back to a list left earlier), the list opens
    // at that scroll position and only the cards there are built.
    void set_items(QVector<qint64> keys, Binder binder, Place place = Place::Keep, int scroll_value = -1);
    // Scrolls so that the row of result row `index` is in view, the least
    // distance; the cards there are built.
    void scroll_to_index(qsizetype index);
    qsizetype index_of(qint64 id) const { return ids_.indexOf(id); }
    qint64 selected_id() const { return selected_id_; }
    // The row of `id` changed (a play counted, a flag set): its card, when
    // built, reads it again and shows it.
    void refresh_track(qint64 id);
    // Another row height (the compact layout's cards): every card is placed again.
    void set_row_height(int row_height);
    // The track whose card carries the selection mark, through `marker`.
    void set_marker(Marker marker) { marker_ = std::move(marker); }
    void set_selected_id(qint64 id);
    // Pixels one wheel notch scrolls: a third of a card row at least.
    int wheel_step() const;

    int columns() const { return columns_; }
    int row_height() const { return row_height_; }
    qsizetype count() const { return ids_.size(); }
    qint64 id_at(qsizetype index) const { return ids_.at(index); }

    // The card of result row `index`, or null while that row is out of reach.
    QWidget* card_at(qsizetype index) const;
    QVector<qsizetype> built_indexes() const;
    // Grid row and column of result row `index`: row-major placement.
    static QPoint cell_of(qsizetype index, int columns)
    {
        return QPoint(static_cast<int>(index % columns), static_cast<int>(index / columns));
    }

    // Builds the cards for the rows in and near the viewport and drops far ones.
    // With `visible_only` (a rebuild), the rows just outside the viewport wait
    // for the first scroll, so a keystroke pays only for what it shows.
    void populate(bool visible_only = false);
    // Height of all rows; the widget itself stops at the toolkit's size limit.
    qint64 content_height() const;

    static constexpr int MIN_CARD_WIDTH = 235;
    static constexpr int MAX_CARD_WIDTH = 285;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _set_columns(int columns);
    qint64 _logical_top() const;
    QRect _card_rect(qsizetype index) const;
    void _place_all();
    void _update_height();
    // First and last result row to have a card: those in view, and with
    // `visible_only` false one grid row more on each side.
    std::pair<qsizetype, qsizetype> _wanted(bool visible_only) const;
    QWidget* _card_for(qsizetype index);
    void _release(QWidget* card);
    void _take_result(QVector<qint64> ids, Place place, int scroll_value = -1);

    struct Slot {
        QWidget* card = nullptr;
        qint64 id = 0;
    };

    QPointer<QScrollArea> scroll_;
    QVector<qint64> ids_;
    Reader reader_;
    int columns_;
    int row_height_;
    Factory factory_;
    Refill refill_;
    Binder binder_;  // keyed cards; unused while reader_ is set
    Marker marker_;
    qint64 selected_id_ = 0;
    bool placing_ = false;  // set_result moves the scroll bar: no populate of its own
    std::map<qsizetype, Slot> cards_;
    // Cards of the previous result not yet placed again, by track id.
    QHash<qint64, QWidget*> loose_;
    std::vector<QWidget*> pool_;  // hidden, ready to be refilled
};
