#pragma once
// The card surface inside the grid's scroll area. It is as tall as every row
// of the result, but only the rows in and near the viewport have cards; the
// others are built when they scroll into view, and cards that end up far out
// of view are thrown away. Placement keeps the grid rule: row-major, `columns`
// per row, 18 px between cards.
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>
#include <map>

#include "library/track_store.h"

class QScrollArea;

class CardGridView : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(const TrackRow&)>;

    CardGridView(QScrollArea* scroll, QVector<TrackRow> rows, int columns, int row_height, Factory factory);

    int columns() const { return columns_; }
    int row_height() const { return row_height_; }
    qsizetype count() const { return rows_.size(); }
    const TrackRow& row_at(qsizetype index) const { return rows_.at(index); }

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
    // Taken off the grid: builds nothing more and lets go of the rows now,
    // while its cards wait for their deferred deletion.
    void retire();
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

    QPointer<QScrollArea> scroll_;
    QVector<TrackRow> rows_;
    int columns_;
    int row_height_;
    Factory factory_;
    std::map<qsizetype, QWidget*> cards_;
};
