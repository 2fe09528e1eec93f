#pragma once
// One card of the browsing grids: an album, an artist, a genre, or an entry
// of a folder (a subfolder or a track). A cover, a title on two lines, a
// subtitle and a detail line. The grid reuses cards for other keys, so the
// card holds its key and every signal carries it.
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QStringList>

class ElidedLabel;
class QLabel;
class QPushButton;

struct BrowseCardContent {
    QString title;
    QString subtitle;
    QString detail;
    // Cover pictures as stored: one shows as the cover, several as a 2 × 2
    // mosaic of the first four; none shows the placeholder with `placeholder`.
    QStringList covers;
    QString placeholder = QStringLiteral("NO COVER");
    bool dimmed = false;  // a track whose file is gone
    bool with_menu = false;  // a track: « ⋯ » and the card menu
    bool operator==(const BrowseCardContent&) const = default;
};

class BrowseCard : public QFrame {
    Q_OBJECT
public:
    BrowseCard(qint64 key, const BrowseCardContent& content);
    void show_content(qint64 key, const BrowseCardContent& content);
    void set_selected(bool selected);

    qint64 key() const { return key_; }
    const BrowseCardContent& content() const { return content_; }

    QLabel* cover = nullptr;
    ElidedLabel* title_label = nullptr;
    ElidedLabel* subtitle_label = nullptr;
    ElidedLabel* detail_label = nullptr;
    QPushButton* more_button = nullptr;  // shown on track entries only

    static constexpr int COVER_HEIGHT = 185;
    static constexpr int COVER_BOX_WIDTH = 245;
    // The card's height at the narrowest width, for the grid's rows.
    static int row_height();

signals:
    void open_requested(qint64 key);  // a click, or Enter on the grid
    void menu_requested(qint64 key, const QPoint& global_pos);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void _show_cover();
    qint64 key_ = 0;
    BrowseCardContent content_;
};

// The cover of an artist: the first four album covers in a 2 × 2 mosaic (one
// fills the box; none gives the placeholder). Kept in a small cache by the
// covers and the box, since the same artist scrolls by many times.
QPixmap cover_mosaic(const QStringList& stored_covers, QSize box, const QString& placeholder);
