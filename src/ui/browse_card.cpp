/*
 * Builds the cards of the browsing grids and composes their covers. A card makes its widgets once;
 * show_content then swaps key and texts, and redraws the cover only when something it depends on
 * has changed. Stored paths go through the sanitiser into cover_mosaic, which caches the composed
 * picture, and _show_cover darkens a copy for a dimmed card. Clicks and menu requests leave as
 * signals with the current key, so a refilled card needs no new connections.
 */
#include "ui/browse_card.h"

#include <QCache>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "library/covers/covers.h"
#include "ui/cover_cache.h"
#include "ui/elided_label.h"
#include "ui/track_card.h"

namespace {
const QString TITLE_STYLE = QStringLiteral("font-size:11pt; font-weight:700; color:#f1f1f1;");
const QString TITLE_DIM_STYLE = QStringLiteral("font-size:11pt; font-weight:700; color:#9a9a9a;");
const QString SUBTITLE_STYLE = QStringLiteral("color:#aaaaaa; font-size:9pt;");
const QString DETAIL_STYLE = QStringLiteral("color:#888888; font-size:8.5pt;");
const QString DETAIL_DIM_STYLE = QStringLiteral("color:#d7a24a; font-size:8.5pt;");

// A null pixmap stands for a refused path, and the mosaic skips it.
QPixmap _cover_of(const QString& stored, QSize box)
{
    // Only a file the sanitiser returned is ever read; the stored path never is.
    const QString clean = sanitize_cover_file(stored);
    return clean.isEmpty() ? QPixmap() : cover_pixmap_cache().scaled_cover(clean, box);
}
}  // namespace

QPixmap cover_mosaic(const QStringList& stored_covers, QSize box, const QString& placeholder)
{
    static QCache<QString, QPixmap> cache(24 * 1024);  // KiB
    // The zero character keeps neighbouring paths apart: "a", "bc" and "ab", "c" give different
    // keys.
    const QString key = stored_covers.join(QChar(0)) + QStringLiteral("|%1x%2|").arg(box.width()).arg(box.height()) +
                        placeholder;
    if (const QPixmap* hit = cache.object(key))
        return *hit;
    QPixmap out;
    QList<QPixmap> tiles;
    // Covers that give no picture are passed over, so a fifth path can still fill the fourth
    // quarter.
    for (const QString& stored : stored_covers) {
        if (tiles.size() == 4)
            break;
        const QPixmap tile = _cover_of(stored, stored_covers.size() == 1 ? box : box / 2);
        if (!tile.isNull())
            tiles.append(tile);
    }
    if (tiles.isEmpty()) {
        out = cover_pixmap_cache().scaled_placeholder(placeholder, 260, box);
    } else if (tiles.size() < 4) {
        // With two or three tiles the first stored cover is fetched again at full size, as its
        // tile was made for half the box. If that cover is the one that failed, the first tile
        // that loaded is enlarged instead.
        out = stored_covers.size() == 1 ? tiles.first() : _cover_of(stored_covers.first(), box);
        if (out.isNull())
            out = tiles.first().scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    } else {
        out = QPixmap(box);
        out.fill(QColor(QStringLiteral("#0d0d0d")));
        QPainter painter(&out);
        const QSize half(box.width() / 2, box.height() / 2);
        for (int i = 0; i < 4; ++i) {
            // Tiles run row by row: i = 2 lands at the left of the second row. A 245 × 185 box has
            // quarters of 122 × 92, so its last pixel column and row keep the fill colour.
            const QRect cell(QPoint((i % 2) * half.width(), (i / 2) * half.height()), half);
            const QPixmap& tile = tiles[i];
            // Centred crop of each tile into its quarter.
            const QRect source(QPoint((tile.width() - half.width()) / 2, (tile.height() - half.height()) / 2), half);
            painter.drawPixmap(cell, tile, source);
        }
    }
    // The cost is in KiB at four bytes a pixel: 245 × 185 gives 177, so about 138 such covers fit.
    // The cache owns the copy and may delete it at once if it is too big, hence the return of
    // `out`.
    cache.insert(key, new QPixmap(out), std::max<qsizetype>(1, qsizetype(out.width()) * out.height() * 4 / 1024));
    return out;
}

BrowseCard::BrowseCard(qint64 key, const BrowseCardContent& content) : QFrame(nullptr)
{
    setObjectName(QStringLiteral("Card"));
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(235);
    setMaximumWidth(285);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    layout->setSpacing(6);
    cover = new QLabel;
    cover->setStyleSheet(QStringLiteral("background:#0d0d0d; border-radius:12px; color:#aaaaaa;"));
    cover->setFixedHeight(COVER_HEIGHT);
    cover->setAlignment(Qt::AlignCenter);
    layout->addWidget(cover);
    title_label = new ElidedLabel;
    title_label->set_lines(2);
    title_label->setMinimumHeight(44);
    layout->addWidget(title_label);
    subtitle_label = new ElidedLabel;
    subtitle_label->set_lines(1);
    layout->addWidget(subtitle_label);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    detail_label = new ElidedLabel;
    detail_label->set_lines(1);
    detail_label->set_elide_mode(Qt::ElideMiddle);
    bottom->addWidget(detail_label, 1);
    more_button = new QPushButton(QStringLiteral("⋯"));
    more_button->setToolTip(QStringLiteral("Lire maintenant, lire ensuite, ajouter à la file…"));
    more_button->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(more_button);
    layout->addLayout(bottom);
    // key_ is read at the click, not captured here, so the signal names the entry shown at that
    // moment.
    connect(more_button, &QPushButton::clicked, this,
            [this] { emit menu_requested(key_, more_button->mapToGlobal(more_button->rect().bottomLeft())); });
    show_content(key, content);
}

int BrowseCard::row_height()
{
    // Zero means not measured yet; the first result serves for the rest of the run.
    static int measured = 0;
    if (measured > 0)
        return measured;
    BrowseCardContent sample;
    sample.title = QStringLiteral("T");
    sample.subtitle = QStringLiteral("A");
    sample.detail = QStringLiteral("D");
    sample.with_menu = true;
    BrowseCard probe(0, sample);
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    // Polishing applies the style sheet's fonts and padding, which a widget not yet shown would
    // otherwise leave out of its size.
    probe.ensurePolished();
    for (QWidget* child : probe.findChildren<QWidget*>())
        child->ensurePolished();
    // heightForWidth gives -1 when the layout has no such rule; the size hint then decides.
    measured = std::max({1, probe.heightForWidth(235), probe.sizeHint().height()});
    return measured;
}

void BrowseCard::show_content(qint64 key, const BrowseCardContent& content)
{
    // Compared before content_ is overwritten. The null test makes the first call draw even when
    // the content equals the defaults.
    const bool cover_changed = content.covers != content_.covers || content.dimmed != content_.dimmed ||
                               content.placeholder != content_.placeholder || cover->pixmap().isNull();
    key_ = key;
    content_ = content;
    title_label->setText(content.title);
    subtitle_label->setText(content.subtitle);
    detail_label->setText(content.detail);
    title_label->setStyleSheet(content.dimmed ? TITLE_DIM_STYLE : TITLE_STYLE);
    subtitle_label->setStyleSheet(SUBTITLE_STYLE);
    detail_label->setStyleSheet(content.dimmed ? DETAIL_DIM_STYLE : DETAIL_STYLE);
    more_button->setVisible(content.with_menu);
    // Style sheet rules on a property are only evaluated again on a repolish. An unset property
    // reads as false, so a card that was not dimmed before skips this.
    if (property("missing").toBool() != content.dimmed) {
        setProperty("missing", content.dimmed);
        style()->unpolish(this);
        style()->polish(this);
    }
    if (cover_changed)
        _show_cover();
}

void BrowseCard::_show_cover()
{
    QPixmap shown = cover_mosaic(content_.covers, QSize(COVER_BOX_WIDTH, COVER_HEIGHT), content_.placeholder);
    if (content_.dimmed) {
        // Painting on a new pixmap leaves the cached cover bright. At 0.35 a white channel of 255
        // over 13 comes out near 98.
        QPixmap faded(shown.size());
        faded.fill(QColor(QStringLiteral("#0d0d0d")));
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, shown);
        painter.end();
        shown = faded;
    }
    cover->setPixmap(shown);
}

void BrowseCard::set_selected(bool selected)
{
    if (property("selected").toBool() == selected)
        return;
    setProperty("selected", selected);
    style()->unpolish(this);
    style()->polish(this);
}

void BrowseCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // A press dragged off the card and released outside opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit open_requested(key_);
}

void BrowseCard::contextMenuEvent(QContextMenuEvent* event)
{
    if (content_.with_menu)
        emit menu_requested(key_, event->globalPos());
    // Accepted even without a menu, so the request does not travel on to the parent widget.
    event->accept();
}
