#pragma once
// One track of the grid: cover, badges, texts and its three buttons.
#include <QFrame>
#include <QPixmap>
#include <QString>

#include "library/store/track_store.h"
#include "ui/card_shadow.h"

class ElidedLabel;
class QEnterEvent;
class QHBoxLayout;
class QLabel;
class QPushButton;

// A square "no cover" picture: dark fill, grey rounded border, the brand and `text`.
QPixmap make_placeholder_pixmap(const QString& text = QStringLiteral("NO COVER"), int size = 260);

// Shows the sanitised cover of `stored_path` in `label`, scaled to cover `box`,
// or the placeholder picture when the sanitiser refuses it or it cannot be read.
void show_cover(QLabel* label, const QString& stored_path, QSize box, const QString& placeholder_text,
                int placeholder_size);

class TrackCard : public QFrame {
    Q_OBJECT
public:
    // `missing`: the track's file is gone; the card is dimmed and says so.
    explicit TrackCard(const TrackRow& row, bool missing = false);

    void set_cover(const QString& path);
    // The compact layout's card: a lower cover, and one line each for the
    // artist and the details, cut with « … » at the card's edge.
    void set_compact(bool compact);
    bool compact() const { return compact_; }
    // The selected track's card carries a mark of its own (not the hover look).
    void set_selected(bool selected);
    // The card shows another track (or the same one, changed): the pool of
    // cards refills cards instead of building new ones.
    void show_track(const TrackRow& track, bool missing = false);
    bool missing() const { return missing_; }

    TrackRow row;
    CardShadowEffect* shadow = nullptr;  // the card's graphics effect
    QLabel* cover = nullptr;
    // The labels and buttons, reachable by tests and by nothing else.
    QLabel* favorite_badge = nullptr;  // null unless the track is a favourite
    // Cut with « … » at their last line; the whole text in the tooltip.
    ElidedLabel* title_label = nullptr;
    ElidedLabel* artist_label = nullptr;
    ElidedLabel* detail_label = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* favorite_button = nullptr;
    QPushButton* folder_button = nullptr;
    QPushButton* more_button = nullptr;  // « ⋯ »: the card menu

    static constexpr int COVER_HEIGHT = 185;
    static constexpr int COMPACT_COVER_HEIGHT = 112;
    static constexpr int COVER_BOX_WIDTH = 245;

signals:
    // What the user asked of this card's track.
    void select_requested(qint64 track_id);
    void play_requested(qint64 track_id);
    void favorite_requested(qint64 track_id);
    void folder_requested(qint64 track_id);
    // The card menu, at a place on the screen (right click, the menu key, « ⋯ »).
    void menu_requested(qint64 track_id, const QPoint& global_pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _show_fields(bool with_cover);
    void _set_shadow(qreal blur, QPointF offset, const QColor& color);

    QHBoxLayout* badges_ = nullptr;
    bool compact_ = false;
    bool missing_ = false;
};
