/*
 * Turns an AlbumPageContent into widgets in one pass: the heading first, then one AlbumTrackLine
 * per track, in the order given. Clicks travel upwards as signals: a line emits its track id, the
 * page passes the same signal on, and whoever built the page acts on it. Nothing here plays a
 * track, changes a favourite or selects a line by itself. The lines and disc headings are kept in
 * vectors in display order, and the id list, the heading texts and the selection mark are all
 * worked out from those. The content is read during construction alone, so new data calls for a
 * new page.
 */
#include "ui/album_page.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "library/store/text_fold.h"
#include "playback/duration_text.h"
#include "ui/elided_label.h"
#include "ui/track_card.h"
#include "ui/track_text.h"

namespace {
// The label has no parent yet; it gets one when its layout belongs to a widget.
QLabel* _label(const QString& text, const QString& style)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(style);
    return label;
}

// From an hour up the minutes are cut, not rounded: 3725 s gives 1 h and 125 / 60 = 2, shown as "1
// h 02 min". Below an hour they are rounded to the nearest: 200 s gives 230 / 60 = 3, and 20 s
// gives "0 min".
QString _length_text(double seconds)
{
    const qint64 total = static_cast<qint64>(seconds + 0.5);
    if (total >= 3600)
        return QStringLiteral("%1 h %2 min").arg(total / 3600).arg((total % 3600) / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 min").arg((total + 30) / 60);
}
}  // namespace

// The id and the missing flag are copied out of the track, since the signals need the id long
// after the constructor's argument is gone. Without show_artist, artist_label stays null and
// callers must test it.
AlbumTrackLine::AlbumTrackLine(const AlbumPageTrack& track, bool show_artist)
    : QFrame(nullptr), id_(track.row.id), missing_(track.missing)
{
    setObjectName(QStringLiteral("TrackLine"));
    setProperty("missing", missing_);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(12);
    const QString text_colour = missing_ ? QStringLiteral("#8a8a8a") : QStringLiteral("#f1f1f1");
    // A track without a number gets an empty label, not none: its fixed width keeps the titles of
    // all lines aligned.
    number_label = _label(track.number > 0 ? QString::number(track.number) : QString(),
                          QStringLiteral("color:#888888; font-size:9.5pt;"));
    number_label->setFixedWidth(28);
    number_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(number_label);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_label = new ElidedLabel(display_title(track.row));
    title_label->set_lines(1);
    title_label->setStyleSheet(QStringLiteral("font-size:10.5pt; font-weight:600; color:%1;").arg(text_colour));
    texts->addWidget(title_label);
    if (show_artist) {
        artist_label = _label(track.row.artist, QStringLiteral("color:#aaaaaa; font-size:8.5pt;"));
        texts->addWidget(artist_label);
    }
    // The stretch gives spare width to the texts, which pushes the duration and the buttons to the
    // right edge.
    layout->addLayout(texts, 1);
    if (missing_)
        layout->addWidget(_label(QStringLiteral("Introuvable"), QStringLiteral("color:#d7a24a; font-size:8.5pt;")));
    duration_label = _label(track.row.duration > 0 ? format_duration(track.row.duration) : QString(),
                            QStringLiteral("color:#aaaaaa; font-size:9.5pt;"));
    layout->addWidget(duration_label);
    favorite_button = new QPushButton(QStringLiteral("♥"));
    favorite_button->setFocusPolicy(Qt::NoFocus);
    favorite_button->setToolTip(track.row.favorite ? QStringLiteral("Retirer des favoris")
                                                   : QStringLiteral("Ajouter aux favoris"));
    favorite_button->setStyleSheet(track.row.favorite ? QStringLiteral("color:#9b75ff; font-weight:900;")
                                                      : QStringLiteral("color:#555555;"));
    // Colour, tooltip and property are set from the row once. A click emits the request and leaves
    // the heart as it is.
    favorite_button->setProperty("favorite", track.row.favorite != 0);
    layout->addWidget(favorite_button);
    more_button = new QPushButton(QStringLiteral("⋯"));
    more_button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(more_button);
    connect(favorite_button, &QPushButton::clicked, this, [this] { emit favorite_requested(id_); });
    // The menu opens under the button, so its corner is turned into screen coordinates, the same
    // kind that contextMenuEvent passes for a right click.
    connect(more_button, &QPushButton::clicked, this,
            [this] { emit menu_requested(id_, more_button->mapToGlobal(more_button->rect().bottomLeft())); });
}

// Qt does not apply style sheet rules again when a dynamic property changes, so the style is
// removed and put back. A property not set yet reads as false, which makes a first call with false
// return at once.
void AlbumTrackLine::set_selected(bool selected)
{
    if (property("selected").toBool() == selected)
        return;
    setProperty("selected", selected);
    style()->unpolish(this);
    style()->polish(this);
}

// A double click begins with an ordinary press, so a line is asked to be selected before it is
// asked to play.
void AlbumTrackLine::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit select_requested(id_);
    QFrame::mousePressEvent(event);
}

void AlbumTrackLine::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit play_requested(id_);
    QFrame::mouseDoubleClickEvent(event);
}

void AlbumTrackLine::contextMenuEvent(QContextMenuEvent* event)
{
    emit menu_requested(id_, event->globalPos());
    // Accepting stops the event here; otherwise the parent widgets would be offered the same right
    // click.
    event->accept();
}

AlbumPage::AlbumPage(const AlbumPageContent& content, bool compact) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("AlbumPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 12);
    layout->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setSpacing(22);
    cover = new QLabel;
    cover->setFixedSize(compact ? COMPACT_COVER_SIDE : COVER_SIDE, compact ? COMPACT_COVER_SIDE : COVER_SIDE);
    show_cover(cover, content.cover_path, cover->size(), QStringLiteral("NO COVER"), 260);
    head->addWidget(cover, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addStretch();
    texts->addWidget(_label(QStringLiteral("ALBUM"), QStringLiteral("color:#7a3cff; font-size:9pt; font-weight:800;")));
    title_label = _label(content.title, compact ? QStringLiteral("font-size:16pt; font-weight:900;")
                                                : QStringLiteral("font-size:20pt; font-weight:900;"));
    title_label->setWordWrap(true);
    texts->addWidget(title_label);
    artist_label = _label(content.artist, QStringLiteral("color:#dcc8ff; font-size:12pt; font-weight:700;"));
    texts->addWidget(artist_label);
    // The sum covers the tracks handed in, so a page narrowed by a search shows the count and
    // length of what it lists. A sum of zero leaves the length out.
    double seconds = 0;
    for (const AlbumPageTrack& t : content.tracks)
        seconds += t.row.duration;
    QStringList info;
    if (!content.year.isEmpty())
        info << content.year;
    if (!content.genre.isEmpty())
        info << content.genre;
    info << count_text(content.tracks.size());
    if (seconds > 0)
        info << _length_text(seconds);
    info_label = _label(info.join(QStringLiteral(" • ")), QStringLiteral("color:#aaaaaa; font-size:10pt;"));
    texts->addWidget(info_label);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    play_button = new QPushButton(QStringLiteral("Lire l'album"));
    play_button->setObjectName(QStringLiteral("Primary"));
    play_button->setFocusPolicy(Qt::NoFocus);
    shuffle_button = new QPushButton(QStringLiteral("🔀 Aléatoire"));
    shuffle_button->setToolTip(QStringLiteral("Lit l'album dans un ordre aléatoire"));
    shuffle_button->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(play_button);
    buttons->addWidget(shuffle_button);
    buttons->addStretch();
    texts->addLayout(buttons);
    texts->addStretch();
    head->addLayout(texts, 1);
    layout->addLayout(head);
    layout->addSpacing(compact ? 6 : 14);
    connect(play_button, &QPushButton::clicked, this, &AlbumPage::play_album_requested);
    connect(shuffle_button, &QPushButton::clicked, this, &AlbumPage::shuffle_album_requested);

    // Both artists are compared in folded form, so two spellings that fold alike do not bring up
    // the artist under each title.
    const QString album_artist = fold_search_text(content.artist);
    // A heading is added whenever the disc differs from the line before: discs 1, 1, 2 give
    // headings above the first and third lines. The tracks must therefore come grouped by disc, or
    // a heading would appear twice. Starting at -1 makes the first track open one.
    int disc = -1;
    for (const AlbumPageTrack& t : content.tracks) {
        if (content.disc_count > 1 && t.disc != disc) {
            disc = t.disc;
            QLabel* header = _label(QStringLiteral("Disque %1").arg(disc),
                                    QStringLiteral("color:#cbbcff; font-size:11pt; font-weight:800; padding-top:8px;"));
            header->setObjectName(QStringLiteral("DiscHeader"));
            layout->addWidget(header);
            disc_labels_.append(header);
        }
        const bool other_artist = !t.row.artist.isEmpty() && fold_search_text(t.row.artist) != album_artist;
        auto* line = new AlbumTrackLine(t, other_artist);
        connect(line, &AlbumTrackLine::select_requested, this, &AlbumPage::select_requested);
        connect(line, &AlbumTrackLine::play_requested, this, &AlbumPage::play_requested);
        connect(line, &AlbumTrackLine::favorite_requested, this, &AlbumPage::favorite_requested);
        connect(line, &AlbumTrackLine::menu_requested, this, &AlbumPage::menu_requested);
        layout->addWidget(line);
        // Position i in lines_ matches position i in track_ids(); the keyboard code relies on it
        // to find the line of an id.
        lines_.append(line);
    }
    // What the lines leave of the viewport stays below them, not in the heading.
    layout->addStretch(1);
}

QVector<qint64> AlbumPage::track_ids() const
{
    QVector<qint64> out;
    for (const AlbumTrackLine* line : lines_)
        out.append(line->track_id());
    return out;
}

QStringList AlbumPage::disc_headers() const
{
    QStringList out;
    for (const QLabel* label : disc_labels_)
        out.append(label->text());
    return out;
}

// The id is stored even when no line carries it, in which case every line ends up unmarked. No
// signal is emitted, so the caller must update the window's own selection.
void AlbumPage::set_selected(qint64 id)
{
    selected_ = id;
    for (AlbumTrackLine* line : lines_)
        line->set_selected(line->track_id() == id);
}
