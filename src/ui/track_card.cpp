/*
 * Builds one track card of the grid and keeps it in step with the track it shows. The constructor
 * creates the widgets and the signal connections once; later tracks come in through show_track,
 * which replaces the row and lets _show_fields write it to the widgets. Clicks and mouse events
 * only emit signals with the current row's id, so the work itself is left to whoever listens. The
 * look rests on separate states: the object name for hover, the "selected" and "missing"
 * properties for the style sheet, and compact_ for the cover's height.
 */
#include "ui/track_card.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "library/covers/covers.h"
#include "ui/card_shadow.h"
#include "ui/cover_cache.h"
#include "ui/elided_label.h"
#include "ui/style.h"
#include "ui/track_text.h"

QPixmap make_placeholder_pixmap(const QString& text, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(QStringLiteral("#111111")));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#3a3a3a")), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen is centred on the outline, so the rectangle is inset by 1 to keep the whole
    // stroke inside. At size 260 it runs from 1 to 259 and the stroke covers 0 to 260.
    painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 18, 18);

    QFont brand(QStringLiteral("Segoe UI"), 12);
    brand.setBold(true);
    painter.setPen(QColor(QStringLiteral("#7a3cff")));
    painter.setFont(brand);
    painter.drawText(QPoint(18, 36), QStringLiteral("VELORA MUSIC"));

    QFont caption(QStringLiteral("Segoe UI"), 14);
    caption.setBold(true);
    painter.setPen(QColor(QStringLiteral("#cfcfcf")));
    painter.setFont(caption);
    painter.drawText(QPoint(18, size / 2), text.left(24));
    // Ended before the return, so no painter is still active on the pixmap when it is handed over.
    painter.end();
    return pixmap;
}

void show_cover(QLabel* label, const QString& stored_path, QSize box, const QString& placeholder_text,
                int placeholder_size)
{
    // Only a file the sanitiser returned is ever read; the stored path never is.
    const QString clean = sanitize_cover_file(stored_path);
    // Stays null when the sanitiser returns nothing, and is null too when the cache has no picture
    // to give, so the single test further down leads both cases to the placeholder.
    QPixmap pixmap;
    if (!clean.isEmpty())
        pixmap = cover_pixmap_cache().scaled_cover(clean, box);
    if (pixmap.isNull())
        pixmap = cover_pixmap_cache().scaled_placeholder(placeholder_text, placeholder_size, box);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(pixmap);  // also clears the label's text
}

namespace {
// The label is made without a parent; it gets the card as its parent, and so its owner, once its
// layout belongs to the card.
QLabel* _label(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(style);
    return label;
}

const QColor REST_SHADOW(0, 0, 0, 120);
const QColor HOVER_SHADOW(122, 60, 255, 150);
// The corner radius the style sheet gives #Card and #CardSelected: the shape
// the shadow is cast by.
constexpr qreal CARD_CORNER_RADIUS = 16;
}  // namespace

// row and missing_ are set before the body runs because _show_fields reads them at the end. The
// labels carry no track text until then.
TrackCard::TrackCard(const TrackRow& track, bool missing) : QFrame(nullptr), row(track), missing_(missing)
{
    setObjectName(QStringLiteral("Card"));
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(235);
    setMaximumWidth(285);

    shadow = new CardShadowEffect(CARD_CORNER_RADIUS, this);
    // The same values as in leaveEvent, so a card looks alike before its first hover and after it.
    // The effect must already exist here, as _set_shadow uses the pointer unchecked.
    _set_shadow(18, QPointF(0, 6), REST_SHADOW);
    setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    layout->setSpacing(8);

    cover = _label(QString(), QStringLiteral("background:#0d0d0d; border-radius:12px; color:#aaaaaa;"));
    cover->setFixedHeight(COVER_HEIGHT);
    cover->setAlignment(Qt::AlignCenter);
    layout->addWidget(cover);

    auto* badges = new QHBoxLayout;
    badges->addWidget(_label(QStringLiteral("Audio"),
                             QStringLiteral("background:#2a1d3d; color:#dcc8ff; border-radius:8px; padding:4px 8px; "
                                            "font-size:8pt; font-weight:700;")));
    // The stretch stays last. _show_fields inserts the heart at index 1, between "Audio" and the
    // stretch, which keeps both badges on the left.
    badges->addStretch();
    badges_ = badges;
    layout->addLayout(badges);

    // Two lines of title and two of artist (one in the compact card): what
    // is longer ends with « … ». The details take one line, the card's row
    // height counts no more; cut in the middle, they keep the year and the
    // play count.
    title_label = new ElidedLabel;
    title_label->set_lines(2);
    title_label->setMinimumHeight(44);
    layout->addWidget(title_label);

    artist_label = new ElidedLabel;
    artist_label->set_lines(2);
    layout->addWidget(artist_label);

    detail_label = new ElidedLabel;
    detail_label->set_elide_mode(Qt::ElideMiddle);
    layout->addWidget(detail_label);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    play_button = new QPushButton(QStringLiteral("Lire"));
    play_button->setObjectName(QStringLiteral("Primary"));
    favorite_button = new QPushButton(QStringLiteral("♥"));
    folder_button = new QPushButton(QStringLiteral("📂"));
    more_button = new QPushButton(QStringLiteral("⋯"));
    more_button->setToolTip(QStringLiteral("Lire maintenant, lire ensuite, ajouter à la file…"));
    buttons->addWidget(play_button, 2);
    buttons->addWidget(favorite_button, 1);
    buttons->addWidget(folder_button, 1);
    buttons->addWidget(more_button, 1);
    layout->addLayout(buttons);

    // The track is read at the click: a card is reused for other tracks.
    connect(play_button, &QPushButton::clicked, this, [this] { emit play_requested(row.id); });
    connect(favorite_button, &QPushButton::clicked, this, [this] { emit favorite_requested(row.id); });
    connect(folder_button, &QPushButton::clicked, this, [this] { emit folder_requested(row.id); });
    connect(more_button, &QPushButton::clicked, this,
            [this] { emit menu_requested(row.id, more_button->mapToGlobal(more_button->rect().bottomLeft())); });

    // Comes last because it writes to the labels and the badge row without checking that they
    // exist.
    _show_fields(true);
}

// Refills the card in place. The selected mark, the compact layout and the hover look are not
// touched, so they carry over from the previous track.
void TrackCard::show_track(const TrackRow& track, bool missing)
{
    if (track == row && missing == missing_)
        return;
    // Worked out before row and missing_ are overwritten, since it compares old with new. The
    // missing flag counts as a cover change because the fading is painted into the pixmap itself:
    // the same file needs a new picture when the flag flips.
    const bool cover_changed = track.cover_path != row.cover_path || missing != missing_;
    row = track;
    missing_ = missing;
    _show_fields(cover_changed);
}

namespace {
// A missing track's card is dimmed: its texts a step darker, still readable
// on the card, and its detail line led by "Introuvable" in gold.
const QString TITLE_STYLE = QStringLiteral("font-size:11pt; font-weight:700; color:#f1f1f1;");
const QString TITLE_MISSING_STYLE = QStringLiteral("font-size:11pt; font-weight:700; color:#9a9a9a;");
const QString ARTIST_STYLE = QStringLiteral("color:#aaaaaa; font-size:9pt;");
const QString ARTIST_MISSING_STYLE = QStringLiteral("color:#8a8a8a; font-size:9pt;");
const QString DETAIL_STYLE = QStringLiteral("color:#888888; font-size:8.5pt;");
const QString DETAIL_MISSING_STYLE = QStringLiteral("color:#d7a24a; font-size:8.5pt;");
}  // namespace

void TrackCard::_show_fields(bool with_cover)
{
    if (with_cover)
        set_cover(row.cover_path);
    title_label->setStyleSheet(missing_ ? TITLE_MISSING_STYLE : TITLE_STYLE);
    artist_label->setStyleSheet(missing_ ? ARTIST_MISSING_STYLE : ARTIST_STYLE);
    detail_label->setStyleSheet(missing_ ? DETAIL_MISSING_STYLE : DETAIL_STYLE);
    // Changing a dynamic property does not make Qt apply the style sheet rules again, hence the
    // unpolish and polish. A property never set reads as false, so a new card whose track is
    // present skips this.
    if (property("missing").toBool() != missing_) {
        setProperty("missing", missing_);
        style()->unpolish(this);
        style()->polish(this);
    }
    // The heart badge exists only on a favourite, right after "Audio".
    if (row.favorite != 0 && !favorite_badge) {
        favorite_badge = _label(QStringLiteral("♥"), QStringLiteral("color:#7a3cff; font-weight:900; font-size:12pt;"));
        badges_->insertWidget(1, favorite_badge);
    } else if (row.favorite == 0 && favorite_badge) {
        // Deleting the label also removes it from the layout. The pointer must be cleared, as both
        // branches use it to tell whether a badge exists.
        delete favorite_badge;
        favorite_badge = nullptr;
    }
    title_label->setText(display_title(row));
    artist_label->setText(card_artist_line(row));
    detail_label->setText(card_detail_line(row, missing_));
}

// The path is shown but not stored: a later set_compact goes back to row.cover_path. The height of
// the box follows compact_, which must be up to date before the call.
void TrackCard::set_cover(const QString& path)
{
    show_cover(cover, path, QSize(COVER_BOX_WIDTH, compact_ ? COMPACT_COVER_HEIGHT : COVER_HEIGHT),
               QStringLiteral("NO COVER"), 260);
    if (!missing_)
        return;
    // Faded into the cover box's own dark background.
    const QPixmap shown = cover->pixmap();
    QPixmap faded(shown.size());
    // size() counts device pixels while the painter works in logical ones. With the ratio copied,
    // the two pictures match exactly: at ratio 2, 490 x 370 pixels are drawn as 245 x 185.
    faded.setDevicePixelRatio(shown.devicePixelRatio());
    faded.fill(QColor(QStringLiteral("#0d0d0d")));
    QPainter painter(&faded);
    // Leaves 35% of the picture over 65% of the background: a white channel of 255 over 13 comes
    // out near 98.
    painter.setOpacity(0.35);
    painter.drawPixmap(0, 0, shown);
    painter.end();
    cover->setPixmap(faded);
}

void TrackCard::set_compact(bool compact)
{
    if (compact == compact_)
        return;
    // Set before set_cover, which reads it to choose the box. The picture is scaled again because
    // the one on show was made for the other height.
    compact_ = compact;
    cover->setFixedHeight(compact ? COMPACT_COVER_HEIGHT : COVER_HEIGHT);
    artist_label->set_lines(compact ? 1 : 2);
    set_cover(row.cover_path);
}

void TrackCard::set_selected(bool selected)
{
    // An unset property reads as false, so clearing the selection of a new card costs no
    // re-polish.
    if (property("selected").toBool() == selected)
        return;
    setProperty("selected", selected);
    style()->unpolish(this);
    style()->polish(this);
}

void TrackCard::_set_shadow(qreal blur, QPointF offset, const QColor& color)
{
    shadow->set_shadow(blur, offset, color);
}

// The button is not tested, so a right press selects the track as well.
void TrackCard::mousePressEvent(QMouseEvent* event)
{
    emit select_requested(row.id);
    QFrame::mousePressEvent(event);
}

// Qt delivers an ordinary press before the double click, so select_requested has already gone out
// when play_requested is emitted.
void TrackCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit play_requested(row.id);
    QFrame::mouseDoubleClickEvent(event);
}

void TrackCard::contextMenuEvent(QContextMenuEvent* event)
{
    emit menu_requested(row.id, event->globalPos());
    // Accepted so that the event does not travel on to the parent widget.
    event->accept();
}

// "CardSelected" is only the hover look here; real selection lives in the "selected" property, so
// moving the mouse in and out never loses it.
void TrackCard::enterEvent(QEnterEvent* event)
{
    set_style_name(this, QStringLiteral("CardSelected"));
    _set_shadow(30, QPointF(0, 10), HOVER_SHADOW);
    QFrame::enterEvent(event);
}

void TrackCard::leaveEvent(QEvent* event)
{
    set_style_name(this, QStringLiteral("Card"));
    _set_shadow(18, QPointF(0, 6), REST_SHADOW);
    QFrame::leaveEvent(event);
}
