// The views of the library besides the track grid, and the way back
// between them. Every view is made from the catalogue in memory and its
// groupings; a card's rows are read only when the card is built.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "library/playlists/playlist_controller.h"
#include "library/store/album_index.h"
#include "library/store/folder_tree.h"
#include "library/store/text_fold.h"
#include "playback/duration_text.h"
#include "ui/album_page.h"
#include "ui/browse_card.h"
#include "ui/card_grid_view.h"
#include "ui/main_window.h"
#include "ui/playlist_view.h"
#include "ui/random_source.h"
#include "ui/track_card.h"
#include "ui/track_text.h"

namespace {
// The singular goes with exactly 1; every other count, 0 included, takes the second form.
QString _plural(qsizetype n, const QString& one, const QString& many)
{
    return french_count(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// Parts that are unknown are left out before joining, so no separator is left hanging: an album
// without year or length shows its track count alone.
QString _album_detail(const AlbumInfo& album)
{
    QStringList parts;
    if (!album.year.isEmpty())
        parts << album.year;
    parts << count_text(album.track_ids.size());
    if (album.total_seconds > 0)
        parts << format_duration(album.total_seconds);
    return parts.join(QStringLiteral(" • "));
}

// Every word of the search in the folded name.
bool _name_matches(const QString& name, const QStringList& words)
{
    // The name alone is folded here, so the words must come already folded, as from search_words.
    // Each may sit anywhere in the name and in any order, and an empty list matches every name.
    const QString folded = fold_search_text(name);
    for (const QString& word : words)
        if (!folded.contains(word))
            return false;
    return true;
}

// The card grid identifies its items by 64-bit keys; in the album, artist and genre views a key is
// the position in the matching list of albums_.
QVector<qint64> _keys(const QVector<int>& indexes)
{
    QVector<qint64> out;
    out.reserve(indexes.size());
    for (int i : indexes)
        out.append(i);
    return out;
}

// Keys 0 to n - 1, so n = 3 gives 0, 1, 2. Used when a view lists everything, and for folder
// levels, whose keys count folders and tracks together.
QVector<qint64> _all_keys(size_t n)
{
    QVector<qint64> out(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i)
        out[static_cast<qsizetype>(i)] = static_cast<qint64>(i);
    return out;
}

// Tells set_album_index which places depend on the groupings. Views are excluded by name, so a new
// one counts as album-based until it is added here.
bool _uses_albums(VeloraMusicRizad::View view)
{
    using View = VeloraMusicRizad::View;
    return view != View::Tracks && view != View::Folders && view != View::Playlist;
}
}  // namespace

// Creates the heading once; _update_heading then fills and shows its parts for each view. The
// buttons refuse focus so that a click on them leaves the keyboard with the cards.
void VeloraMusicRizad::_build_heading(QVBoxLayout* content)
{
    // One row of fixed height whatever the view shows, so the grid below
    // keeps its place from one view to the next.
    auto* heading = new QWidget;
    heading->setObjectName(QStringLiteral("ViewHeading"));
    auto* head = new QHBoxLayout(heading);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    back_btn = new QPushButton(QStringLiteral("← Retour"));
    back_btn->setToolTip(QStringLiteral("Vue précédente (Retour arrière, Alt+←)"));
    back_btn->setFocusPolicy(Qt::NoFocus);
    head->addWidget(back_btn);
    view_title = new QLabel(QStringLiteral("Votre musique"));
    view_title->setStyleSheet(QStringLiteral("font-size:17pt; font-weight:800;"));
    head->addWidget(view_title);
    count = new QLabel(QStringLiteral("0 titre"));
    count->setStyleSheet(QStringLiteral("color:#aaaaaa;"));
    head->addWidget(count);
    crumbs = new QWidget;
    auto* crumb_layout = new QHBoxLayout(crumbs);
    crumb_layout->setContentsMargins(0, 0, 0, 0);
    crumb_layout->setSpacing(0);
    head->addWidget(crumbs, 0);
    head->addStretch(1);
    all_titles_btn = new QPushButton(QStringLiteral("Tous les titres"));
    all_titles_btn->setFocusPolicy(Qt::NoFocus);
    head->addWidget(all_titles_btn);
    view_play_btn = new QPushButton(QStringLiteral("Lire ce dossier"));
    view_play_btn->setObjectName(QStringLiteral("Primary"));
    view_play_btn->setFocusPolicy(Qt::NoFocus);
    head->addWidget(view_play_btn);
    // Size hints depend on the styled fonts, so the style is applied to the row and its children
    // before the tallest of the three is measured.
    heading->ensurePolished();
    heading->setFixedHeight(std::max({view_play_btn->sizeHint().height(), back_btn->sizeHint().height(),
                                      view_title->sizeHint().height()}));
    content->addWidget(heading);
    back_btn->hide();
    all_titles_btn->hide();
    view_play_btn->hide();
    crumbs->hide();

    connect(back_btn, &QPushButton::clicked, this, [this] { run_action("go_back", [&] { go_back(); }); });
    connect(all_titles_btn, &QPushButton::clicked, this,
            [this] { run_action("open_artist_tracks", [&] { open_artist_tracks(); }); });
    // One button serves two views, so the place is read at the click. A folder plays what the tree
    // gives below it, not folder_tracks_, so a search in the box does not narrow what is played.
    connect(view_play_btn, &QPushButton::clicked, this, [this] {
        if (place_.view == View::Playlist)
            run_action("play_playlist", [&] { play_playlist(place_.playlist); });
        else
            run_action("play_folder", [&] { playback_->play_all(_folder_tree().tracks_below(place_.folder)); });
    });
}

// Brings the heading in line with place_ and history_, which must both be up to date before the
// call. The count label is left to the code that fills the view.
void VeloraMusicRizad::_update_heading()
{
    const View view = place_.view;
    back_btn->setVisible(!history_.isEmpty());
    QString title;
    switch (view) {
    case View::Tracks: title = QStringLiteral("Votre musique"); break;
    case View::Albums: title = QStringLiteral("Albums"); break;
    case View::Album: title = QStringLiteral("Album"); break;
    case View::Artists: title = QStringLiteral("Artistes"); break;
    case View::Artist: title = place_.name; break;
    case View::ArtistTracks: title = QStringLiteral("Tous les titres · ") + place_.name; break;
    case View::Genres: title = QStringLiteral("Genres"); break;
    case View::Genre: title = place_.name; break;
    case View::Folders: title = QStringLiteral("Dossiers"); break;
    case View::Playlist: {
        // The name is looked up each time instead of being kept in the place, so the heading shows
        // the current one; a playlist that is not found gets a general title.
        const auto info = library_->playlists().playlist(place_.playlist);
        title = info ? info->name : QStringLiteral("Playlist");
        break;
    }
    }
    // A long name must not push the buttons of the row out of the window.
    view_title->setText(view_title->fontMetrics().elidedText(title, Qt::ElideRight, 420));
    view_title->setToolTip(title);
    all_titles_btn->setVisible(view == View::Artist);
    view_play_btn->setText(view == View::Playlist ? QStringLiteral("Lire la playlist") : QStringLiteral("Lire ce dossier"));
    // The top folder level has an empty path and gets neither the play button nor a breadcrumb.
    view_play_btn->setVisible((view == View::Folders && !place_.folder.isEmpty()) || view == View::Playlist);

    // The breadcrumb: « Dossiers › root › … › folder », each part opens its level.
    auto* layout = static_cast<QHBoxLayout*>(crumbs->layout());
    // takeAt hands over the layout item, which is deleted here, but its widget is deleted later: a
    // click on a crumb leads through open_folder and show_view back to this loop, while that very
    // button is still emitting its signal.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    crumbs->setVisible(view == View::Folders && !place_.folder.isEmpty());
    if (view != View::Folders || place_.folder.isEmpty())
        return;
    const FolderTree& tree = _folder_tree();
    const QStringList trail = tree.trail(place_.folder);
    // Far parts are left out first when the trail is deep.
    constexpr int MOST_PARTS = 4;
    // With six parts, first is 6 - 4 = 2: an ellipsis stands for parts 0 and 1, and parts 2 to 5
    // are shown. With four or fewer it is 0 and there is no ellipsis.
    const qsizetype first = std::max<qsizetype>(0, trail.size() - MOST_PARTS);
    if (first > 0)
        layout->addWidget(new QLabel(QStringLiteral(" › …")));
    for (qsizetype i = first; i < trail.size(); ++i) {
        layout->addWidget(new QLabel(QStringLiteral(" › ")));
        const QString folder = trail[i];
        const QString name = tree.name_of(folder);
        auto* crumb = new QPushButton(fontMetrics().elidedText(name, Qt::ElideMiddle, 180));
        crumb->setObjectName(QStringLiteral("Crumb"));
        crumb->setToolTip(folder);
        crumb->setFocusPolicy(Qt::NoFocus);
        // The last part is the folder already shown, so it cannot be clicked.
        crumb->setEnabled(i + 1 < trail.size());
        connect(crumb, &QPushButton::clicked, this,
                [this, folder] { run_action("open_folder", [&] { open_folder(folder); }); });
        layout->addWidget(crumb);
    }
}

// Puts one surface into the single cell of the grid and takes out whichever was there. Calling it
// with the surface already shown changes nothing, which lets every refresh go through it.
void VeloraMusicRizad::_show_surface(QWidget* surface)
{
    for (QWidget* shown : {static_cast<QWidget*>(card_view), static_cast<QWidget*>(browse_view),
                           static_cast<QWidget*>(album_page), static_cast<QWidget*>(empty_label_),
                           static_cast<QWidget*>(empty_browse_), static_cast<QWidget*>(playlist_view)}) {
        // Surfaces are built on first use, so some may still be null, and those outside the grid
        // need no work.
        if (!shown || shown == surface || grid->indexOf(shown) < 0)
            continue;
        // Taking a widget out of a layout neither hides nor deletes it, so it must be hidden too,
        // or it would stay drawn over the new surface.
        grid->removeWidget(shown);
        shown->hide();
    }
    // A page left is not kept: the next one is built for its album.
    if (album_page && surface != album_page) {
        album_page->deleteLater();
        album_page = nullptr;
    }
    if (grid->indexOf(surface) < 0) {
        grid->addWidget(surface, 0, 0);
        surface->show();
        // The surface takes the grid's width now, so its first cards are
        // placed for the final width.
        grid->activate();
    }
}

// Shows a message in place of the cards. The listed keys are cleared with it, so listed_track_ids
// does not return the tracks of the cards shown before.
void VeloraMusicRizad::_show_empty(const QString& text)
{
    listed_keys_.clear();
    if (!empty_browse_) {
        empty_browse_ = new QLabel;
        empty_browse_->setAlignment(Qt::AlignCenter);
        empty_browse_->setStyleSheet(QStringLiteral("color:#aaaaaa; font-size:15pt;"));
    }
    empty_browse_->setText(text);
    _show_surface(empty_browse_);
}

void VeloraMusicRizad::_restore_scroll(int value)
{
    // The scroll bar's range follows the surface only once the layout has
    // run: it is run now, so the value is not cut short.
    grid->activate();
    // The scroll area recomputes its bars on this event. It is sent, not posted, so the new range
    // is in force before setValue, which would otherwise clamp to the old one.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll, &request);
    scroll->verticalScrollBar()->setValue(value);
}

// Leaves the current place for a new one and puts the old one on the history. Search text, scroll
// position and selected card are saved into place_ first, because clearing the box and showing the
// new view would lose them.
void VeloraMusicRizad::open_place(Place place)
{
    place_.search = search->text();
    place_.scroll = scroll->verticalScrollBar()->value();
    // Other surfaces have no card cursor of this kind, so the value is taken only while the browse
    // view is in the grid.
    if (browse_view && grid->indexOf(browse_view) >= 0)
        place_.cursor = browse_view->selected_id();
    history_.append(place_);
    place_ = std::move(place);
    {
        // Signals are held back so that clearing the box does not set off its listeners halfway
        // through; show_view below does the one refresh needed.
        const QSignalBlocker blocker(search);
        search->clear();
    }
    show_view(true);
    // The keyboard handling watches the scroll area, so arrows and Enter work at once in the new
    // view.
    scroll->setFocus(Qt::OtherFocusReason);
}

// Undoes open_place: the last place comes off the history with its search, cards and scroll
// position. The place being left is not kept, so there is no way forward again. Returns false,
// with nothing changed, when the history is empty.
bool VeloraMusicRizad::go_back()
{
    if (history_.isEmpty())
        return false;
    place_ = history_.takeLast();
    {
        const QSignalBlocker blocker(search);
        // The text goes back before show_view, which reads the box to decide what to list.
        search->setText(place_.search);
    }
    show_view(false, place_.scroll);
    // Not every surface takes the scroll value given to show_view, the album page for one, so the
    // position is set again once the surface is in place.
    _restore_scroll(place_.scroll);
    scroll->setFocus(Qt::OtherFocusReason);
    return true;
}

// A number outside the groupings is ignored and adds nothing to the history. The anchor is the
// album's first track: numbers change with new groupings, and set_album_index uses that track to
// find the album again.
void VeloraMusicRizad::open_album(int index)
{
    if (!albums_ || index < 0 || index >= static_cast<int>(albums_->albums().size()))
        return;
    const AlbumInfo& album = albums_->albums()[static_cast<size_t>(index)];
    Place place;
    place.view = View::Album;
    place.index = index;
    place.name = album.title;
    place.anchor = album.track_ids.isEmpty() ? 0 : album.track_ids.first();
    open_place(place);
}

void VeloraMusicRizad::open_artist(int index)
{
    if (!albums_ || index < 0 || index >= static_cast<int>(albums_->artists().size()))
        return;
    Place place;
    place.view = View::Artist;
    place.index = index;
    // The name is both the title in the heading and what set_album_index looks for when the
    // numbers change.
    place.name = albums_->artists()[static_cast<size_t>(index)].name;
    open_place(place);
}

void VeloraMusicRizad::open_genre(int index)
{
    if (!albums_ || index < 0 || index >= static_cast<int>(albums_->genres().size()))
        return;
    Place place;
    place.view = View::Genre;
    place.index = index;
    place.name = albums_->genres()[static_cast<size_t>(index)].name;
    open_place(place);
}

// An empty path opens the top level. The path is copied into the place before anything is redrawn,
// which matters because callers may pass an element of folder_entries_, a list that the redraw
// clears.
void VeloraMusicRizad::open_folder(const QString& folder)
{
    Place place;
    place.view = View::Folders;
    place.folder = folder;
    open_place(place);
}

void VeloraMusicRizad::open_artist_tracks()
{
    if (place_.view != View::Artist)
        return;
    // Copying the place keeps the artist's number and name, so the track list shows the same
    // artist and « Retour » leads back to the artist's albums.
    Place place = place_;
    place.view = View::ArtistTracks;
    place.scroll = 0;
    open_place(place);
}

// Swaps in new groupings and carries the history and the current place over to them. Places are
// resolved first, then the view is redrawn once. A null index is accepted: every place that
// depends on albums then counts as gone.
void VeloraMusicRizad::set_album_index(std::shared_ptr<const AlbumIndex> index)
{
    albums_ = std::move(index);
    // Covers are cached by album number, and those numbers now mean other albums.
    album_covers_.clear();
    // The numbers of albums, artists and genres change with the groupings:
    // each place finds its own again, by a track or a name.
    const auto resolve = [this](Place& place) {
        if (!_uses_albums(place.view))
            return true;
        if (!albums_)
            return false;
        if (place.view == View::Album) {
            // An album is followed by its anchor track, so it is found again even if its title
            // changed.
            place.index = albums_->album_of_track(place.anchor);
            return place.index >= 0;
        }
        if (place.view == View::Albums || place.view == View::Artists || place.view == View::Genres)
            return true;
        // Artists and genres are followed by exact name; a renamed one is not found and its place
        // counts as vanished. The else branch serves both the artist's albums and the artist's
        // track list.
        place.index = -1;
        if (place.view == View::Genre) {
            const auto& genres = albums_->genres();
            for (size_t i = 0; i < genres.size(); ++i)
                if (genres[i].name == place.name)
                    place.index = static_cast<int>(i);
        } else {
            const auto& artists = albums_->artists();
            for (size_t i = 0; i < artists.size(); ++i)
                if (artists[i].name == place.name)
                    place.index = static_cast<int>(i);
        }
        return place.index >= 0;
    };
    // The history is resolved before the current place, because the fallback below may take its
    // last entry and needs a number that is already valid. If the third of five places is gone,
    // the first two remain.
    for (qsizetype i = 0; i < history_.size(); ++i) {
        if (!resolve(history_[i])) {
            history_.resize(i);  // what lay beyond a vanished place is dropped with it
            break;
        }
    }
    if (!resolve(place_)) {
        // The album shown is gone: back to the view it was opened from, as
        // « Retour » would, or to the side bar's own view.
        if (history_.isEmpty()) {
            // With no history left, the filter chosen in the side bar decides which top view to
            // open; anything but artists or genres leads to the albums.
            place_ = Place{};
            place_.view = active_filter_ == QLatin1String("artists")  ? View::Artists
                          : active_filter_ == QLatin1String("genres") ? View::Genres
                                                                      : View::Albums;
        } else {
            place_ = history_.takeLast();
        }
        {
            const QSignalBlocker blocker(search);
            search->setText(place_.search);
        }
        show_view(false, place_.scroll);
        _restore_scroll(place_.scroll);
        return;
    }
    // The current place still exists, so it is redrawn without going to the top. Tracks, folders
    // and playlists do not depend on the groupings and are left alone.
    if (_uses_albums(place_.view))
        show_view(false);
}

// Drops what was derived from the old rows; the tree and the covers are built again when next
// asked for. References obtained from _folder_tree before this call are no longer valid.
void VeloraMusicRizad::library_changed()
{
    folder_tree_.reset();
    album_covers_.clear();
    refresh_view();
}

// Draws place_ with the search now in the box. Tracks, album page, folders and playlist have their
// own routines; the remaining views all reduce to a list of keys for _show_browse. The meaning of
// a key depends on the view, and _browse_content and _open_key must read it the same way.
void VeloraMusicRizad::show_view(bool from_top, int scroll_value)
{
    _update_heading();
    const QStringList words = search_words(search->text());
    const bool searching = !words.isEmpty();
    switch (place_.view) {
    case View::Tracks:
    case View::ArtistTracks:
        load_tracks(from_top);
        return;
    case View::Album:
        _show_album_page();
        return;
    case View::Folders:
        _show_folder_level(from_top, scroll_value);
        return;
    case View::Playlist:
        _show_playlist();
        return;
    default:
        break;
    }
    // Until groupings arrive the views below have nothing to count, so a message takes their
    // place; set_album_index redraws the view later.
    if (!albums_) {
        count->setText(QString());
        _show_empty(QStringLiteral("Aucun album pour l'instant\nScanne un dossier pour remplir ta bibliothèque."));
        return;
    }
    const TrackCatalogue& catalogue = library_->catalogue();
    QVector<qint64> keys;
    QString empty_text = QStringLiteral("Aucun album trouvé");
    switch (place_.view) {
    case View::Albums:
        keys = searching ? _keys(albums_->albums_matching(search->text(), catalogue)) : _all_keys(albums_->albums().size());
        count->setText(_plural(keys.size(), QStringLiteral("album"), QStringLiteral("albums")));
        break;
    case View::Artists:
        keys = searching ? _keys(albums_->artists_matching(search->text(), catalogue)) : _all_keys(albums_->artists().size());
        count->setText(_plural(keys.size(), QStringLiteral("artiste"), QStringLiteral("artistes")));
        empty_text = QStringLiteral("Aucun artiste trouvé");
        break;
    case View::Genres: {
        const auto& genres = albums_->genres();
        // Genres are matched here by name alone, while albums and artists leave the matching to
        // the index.
        for (size_t i = 0; i < genres.size(); ++i)
            if (!searching || _name_matches(genres[i].name, words))
                keys.append(static_cast<qint64>(i));
        count->setText(_plural(keys.size(), QStringLiteral("genre"), QStringLiteral("genres")));
        empty_text = QStringLiteral("Aucun genre trouvé");
        break;
    }
    case View::Artist:
    case View::Genre: {
        QVector<int> albums;
        // The number may be -1 when a place could not be resolved; the list then stays empty and
        // the message is shown.
        if (place_.view == View::Artist && place_.index >= 0) {
            const ArtistInfo& artist = albums_->artists()[static_cast<size_t>(place_.index)];
            albums = artist.own_albums + artist.compilations;
        } else if (place_.index >= 0) {
            albums = albums_->genres()[static_cast<size_t>(place_.index)].albums;
        }
        if (searching) {
            const QVector<int> matching = albums_->albums_matching(search->text(), catalogue);
            // The matches serve for membership alone, so the order of the artist or genre is kept:
            // albums 7, 2, 9 with matches 9 and 7 leave 7, 9.
            const QSet<int> kept(matching.begin(), matching.end());
            albums.erase(std::remove_if(albums.begin(), albums.end(), [&](int a) { return !kept.contains(a); }),
                         albums.end());
        }
        keys = _keys(albums);
        count->setText(_plural(keys.size(), QStringLiteral("album"), QStringLiteral("albums")));
        break;
    }
    default:
        break;
    }
    if (keys.isEmpty()) {
        _show_empty(empty_text);
        return;
    }
    _show_browse(std::move(keys), from_top, scroll_value);
}

// Shows the keys as cards in one grid shared by the album, artist, genre and folder views. The
// list must not be empty, as the first key is the fallback for the cursor; both callers show a
// message instead in that case.
void VeloraMusicRizad::_show_browse(QVector<qint64> keys, bool from_top, int scroll_value)
{
    if (!browse_view) {
        // Built on first use and then kept, so switching between card views only changes its
        // items.
        browse_view = new CardGridView(scroll, grid_column_count(scroll->viewport()->width()), BrowseCard::row_height());
        browse_view->setObjectName(QStringLiteral("BrowseView"));
        browse_view->set_marker([](QWidget* card, bool selected) {
            if (auto* browse_card = qobject_cast<BrowseCard*>(card))
                browse_card->set_selected(selected);
        });
    }
    _show_surface(browse_view);
    // The status line says what the view shows, as the track grid's does.
    status->setText(count->text() + QStringLiteral(" affiché(s)."));
    // Copied before keys is moved into the grid below; listed_track_ids works from this copy.
    listed_keys_ = keys;
    // The keyboard's card: the one it was on when the view was left, or the first.
    const qint64 cursor = !from_top && keys.contains(place_.cursor) ? place_.cursor : keys.first();
    browse_view->set_selected_id(cursor);
    // The first function builds a card, the second refills an existing one for another key. Both
    // read place_ when called, so it must already describe the view being shown.
    CardGridView::Binder binder{[this](qint64 key) { return _make_browse_card(key); },
                                [this](QWidget* card, qint64 key) { return _fill_browse_card(card, key); }};
    browse_view->set_items(std::move(keys), std::move(binder),
                           from_top ? CardGridView::Place::Top : CardGridView::Place::Keep, scroll_value);
}

QWidget* VeloraMusicRizad::_make_browse_card(qint64 key)
{
    auto* card = new BrowseCard(key, _browse_content(key));
    // The key is read at the click: cards are reused for other keys.
    connect(card, &BrowseCard::open_requested, this,
            [this](qint64 k) { run_action("open_card", [&] { _open_key(k); }); });
    connect(card, &BrowseCard::menu_requested, this, [this](qint64 k, const QPoint& at) {
        run_action("show_card_menu", [&] {
            // Menus exist for tracks alone. In a folder level tracks come after the folders: with
            // 3 folders and 5 tracks, key 4 is folder_tracks_[1], while keys 0 to 2 are folders
            // and get no menu.
            if (place_.view == View::Folders && k >= folder_entries_.size() &&
                k - folder_entries_.size() < folder_tracks_.size())
                show_card_menu(folder_tracks_[k - folder_entries_.size()], at);
        });
    });
    return card;
}

// Reuses a card for another key. False tells the caller that the widget is not a BrowseCard and
// was left untouched.
bool VeloraMusicRizad::_fill_browse_card(QWidget* card, qint64 key)
{
    auto* browse_card = qobject_cast<BrowseCard*>(card);
    if (!browse_card)
        return false;
    browse_card->show_content(key, _browse_content(key));
    return true;
}

// Gives the cover path of an album, read from its cover track once and then cached. An empty
// result is cached too, so an album without a cover does not cost a read each time its card is
// filled.
QString VeloraMusicRizad::_album_cover(int album)
{
    const auto it = album_covers_.constFind(album);
    if (it != album_covers_.cend())
        return it.value();
    QString path;
    if (albums_ && album >= 0 && album < static_cast<int>(albums_->albums().size()))
        if (const std::optional<TrackRow> row = library_->read_track(albums_->albums()[static_cast<size_t>(album)].cover_track_id))
            path = row->cover_path;
    album_covers_.insert(album, path);
    return path;
}

// Collects different covers in album order and stops once it has enough, which spares reading rows
// for the rest of a long list. Albums without a cover, or with one already taken, do not use up a
// place.
QStringList VeloraMusicRizad::_album_covers(const QVector<int>& albums, int most)
{
    QStringList out;
    for (int album : albums) {
        if (out.size() >= most)
            break;
        const QString path = _album_cover(album);
        if (!path.isEmpty() && !out.contains(path))
            out.append(path);
    }
    return out;
}

// Translates a key into what its card shows, according to the current view. A key that no longer
// fits the lists gives empty content instead of an access out of range, and a row is read from the
// library at this point, not when the keys are listed.
BrowseCardContent VeloraMusicRizad::_browse_content(qint64 key)
{
    BrowseCardContent content;
    const int index = static_cast<int>(key);
    switch (place_.view) {
    case View::Albums:
    case View::Artist:
    case View::Genre: {
        if (!albums_ || index < 0 || index >= static_cast<int>(albums_->albums().size()))
            break;
        const AlbumInfo& album = albums_->albums()[static_cast<size_t>(index)];
        content.title = album.title.isEmpty() ? QStringLiteral("Album inconnu") : album.title;
        content.subtitle = album.album_artist;
        content.detail = _album_detail(album);
        const QString cover = _album_cover(index);
        if (!cover.isEmpty())
            content.covers << cover;
        break;
    }
    case View::Artists: {
        if (!albums_ || index < 0 || index >= static_cast<int>(albums_->artists().size()))
            break;
        const ArtistInfo& artist = albums_->artists()[static_cast<size_t>(index)];
        content.title = artist.name;
        const qsizetype albums = artist.own_albums.size() + artist.compilations.size();
        content.subtitle = _plural(albums, QStringLiteral("album"), QStringLiteral("albums"));
        content.detail = count_text(artist.track_count);
        // The artist's own albums come first, so their covers are preferred to those of
        // compilations.
        content.covers = _album_covers(artist.own_albums + artist.compilations, 4);
        content.placeholder = QStringLiteral("ARTISTE");
        break;
    }
    case View::Genres: {
        if (!albums_ || index < 0 || index >= static_cast<int>(albums_->genres().size()))
            break;
        const GenreInfo& genre = albums_->genres()[static_cast<size_t>(index)];
        content.title = genre.name;
        content.subtitle = _plural(genre.albums.size(), QStringLiteral("album"), QStringLiteral("albums"));
        content.covers = _album_covers(genre.albums, 4);
        content.placeholder = QStringLiteral("GENRE");
        break;
    }
    case View::Folders: {
        if (key < 0)
            break;
        // Keys below the number of folders are folders, and the rest are tracks.
        if (key < folder_entries_.size()) {
            const QString& folder = folder_entries_[key];
            const FolderTree& tree = _folder_tree();
            content.title = tree.name_of(folder);
            content.subtitle = QStringLiteral("Dossier");
            content.detail = folder;
            content.placeholder = QStringLiteral("DOSSIER");
            // The folder borrows the cover of the first track in its level; without such a track,
            // or if that track has no cover, the placeholder text is all it has.
            const FolderTree::Level level = tree.level(folder);
            if (!level.tracks.isEmpty())
                if (const std::optional<TrackRow> row = library_->read_track(level.tracks.first()))
                    if (!row->cover_path.isEmpty())
                        content.covers << row->cover_path;
            break;
        }
        // Subtracting the folders gives the position in folder_tracks_: with 3 folders, key 5 is
        // track 2.
        const qsizetype at = key - folder_entries_.size();
        if (at >= folder_tracks_.size())
            break;
        const qint64 id = folder_tracks_[at];
        if (const std::optional<TrackRow> row = library_->read_track(id)) {
            content.title = display_title(*row);
            content.subtitle = card_artist_line(*row);
            content.detail = card_detail_line(*row, library_->is_missing(id));
            if (!row->cover_path.isEmpty())
                content.covers << row->cover_path;
            // A missing track keeps its card, dimmed, and its menu.
            content.dimmed = library_->is_missing(id);
            content.with_menu = true;
        }
        break;
    }
    default:
        break;
    }
    return content;
}

// Opens what a card stands for, whether by a click or by Enter. Every branch but the track one
// moves to a new place through open_place, so « Retour » comes back here.
void VeloraMusicRizad::_open_key(qint64 key)
{
    switch (place_.view) {
    case View::Albums:
    case View::Artist:
    case View::Genre:
        open_album(static_cast<int>(key));
        break;
    case View::Artists:
        open_artist(static_cast<int>(key));
        break;
    case View::Genres:
        open_genre(static_cast<int>(key));
        break;
    case View::Folders:
        if (key >= 0 && key < folder_entries_.size()) {
            open_folder(folder_entries_[key]);
        } else if (key >= folder_entries_.size() && key - folder_entries_.size() < folder_tracks_.size()) {
            // A track plays with the folder's tracks after it.
            const qint64 id = folder_tracks_[key - folder_entries_.size()];
            // The queue is set before playing, so that the track starts inside this folder's list
            // and not inside whatever was queued before.
            playback_->set_queue(folder_tracks_);
            playback_->play_track_by_id(id);
            select_track(id);
        }
        break;
    default:
        break;
    }
}

// Searches the whole library without the side bar's filter. Views that show part of it keep their
// own order and use this set to decide which tracks stay.
QSet<qint64> VeloraMusicRizad::_matching_tracks()
{
    const QVector<qint64> ids = library_->search_ids(search->text(), QStringLiteral("all"));
    return QSet<qint64>(ids.begin(), ids.end());
}

// Built on the first call and kept until library_changed drops it, so folder views can ask for it
// freely while drawing.
const FolderTree& VeloraMusicRizad::_folder_tree()
{
    if (!folder_tree_)
        folder_tree_ = std::make_unique<FolderTree>(
            FolderTree::build(library_->read_track_paths(), library_->library_folders()));
    return *folder_tree_;
}

// Lists one level of the tree: its folders, then its tracks, both narrowed by the search.
// folder_entries_ and folder_tracks_ must be filled before _show_browse, since the cards look up
// their keys in them.
void VeloraMusicRizad::_show_folder_level(bool from_top, int scroll_value)
{
    const FolderTree& tree = _folder_tree();
    const FolderTree::Level level = place_.folder.isEmpty() ? tree.top() : tree.level(place_.folder);
    const QStringList words = search_words(search->text());
    folder_entries_.clear();
    folder_tracks_.clear();
    // A folder stays when its own name matches; matching tracks inside it do not bring it up.
    for (const QString& folder : level.folders)
        if (words.isEmpty() || _name_matches(tree.name_of(folder), words))
            folder_entries_.append(folder);
    if (words.isEmpty()) {
        folder_tracks_ = level.tracks;
    } else if (!level.tracks.isEmpty()) {
        // The library search is made only when the level has tracks to filter.
        const QSet<qint64> matches = _matching_tracks();
        for (qint64 id : level.tracks)
            if (matches.contains(id))
                folder_tracks_.append(id);
    }
    // Showing a level is enough to make its tracks the queue, in the order displayed and with the
    // search applied.
    playback_->set_queue(folder_tracks_);
    QStringList parts;
    if (!folder_entries_.isEmpty())
        parts << _plural(folder_entries_.size(), QStringLiteral("dossier"), QStringLiteral("dossiers"));
    // The track count is dropped when there are only folders, but kept when the level is empty, so
    // the label always says something.
    if (!folder_tracks_.isEmpty() || folder_entries_.isEmpty())
        parts << count_text(folder_tracks_.size());
    count->setText(parts.join(QStringLiteral(" · ")));
    const qsizetype n = folder_entries_.size() + folder_tracks_.size();
    if (n == 0) {
        // An empty top level without a search means there are no folders yet, hence the advice to
        // scan; otherwise the folder or the search simply gave nothing.
        _show_empty(place_.folder.isEmpty() && words.isEmpty()
                        ? QStringLiteral("Aucun dossier\nScanne un dossier pour remplir ta bibliothèque.")
                        : QStringLiteral("Rien trouvé dans ce dossier"));
        return;
    }
    _show_browse(_all_keys(static_cast<size_t>(n)), from_top, scroll_value);
}

// Builds a fresh page each time, also when the same album is refreshed, and carries the selection
// over. A search narrows the lines and the queue, but not what the two album buttons play.
void VeloraMusicRizad::_show_album_page()
{
    if (!albums_ || place_.index < 0 || place_.index >= static_cast<int>(albums_->albums().size())) {
        _show_empty(QStringLiteral("Album introuvable"));
        return;
    }
    const AlbumInfo& album = albums_->albums()[static_cast<size_t>(place_.index)];
    AlbumPageContent content;
    content.title = album.title.isEmpty() ? QStringLiteral("Album inconnu") : album.title;
    content.artist = album.album_artist;
    content.year = album.year;
    content.genre = album.genre;
    content.cover_path = _album_cover(place_.index);
    content.disc_count = album.disc_count;
    const bool searching = !search_words(search->text()).isEmpty();
    const QSet<qint64> matches = searching ? _matching_tracks() : QSet<qint64>();
    // Numbers run within each disc, in album order.
    int disc = -1;
    int number = 0;
    for (qsizetype i = 0; i < album.track_ids.size(); ++i) {
        const qint64 id = album.track_ids[i];
        const int track_disc = album.discs.value(i, 1);
        // The number advances before the search and the row read can skip a track, so a line keeps
        // its number in the album. Discs 1, 1, 2 give 1, 2, 1, and a search that matches only the
        // second track still shows it as 2.
        number = track_disc == disc ? number + 1 : 1;
        disc = track_disc;
        if (searching && !matches.contains(id))
            continue;
        std::optional<TrackRow> row = library_->read_track(id);
        if (!row)
            continue;
        content.tracks.append({std::move(*row), track_disc, number, library_->is_missing(id)});
    }
    // Read before the old page goes, so that a refresh does not move the selection.
    const qint64 selected = album_page ? album_page->selected() : 0;
    if (album_page) {
        grid->removeWidget(album_page);
        album_page->hide();
        // Done here because _show_surface looks at album_page, which is about to point to the new
        // page. Deletion waits for the event loop, so a signal of the old page that led here can
        // finish.
        album_page->deleteLater();
        album_page = nullptr;
    }
    album_page = new AlbumPage(content, compact_layout_);
    listed_keys_.clear();
    count->setText(count_text(content.tracks.size()));
    status->setText(status_text(content.tracks.size()));
    playback_->set_queue(album_page->track_ids());
    // A copy, captured by value in the handlers: album refers into albums_, which set_album_index
    // can replace while the page is still open.
    const QVector<qint64> whole = album.track_ids;
    connect(album_page, &AlbumPage::play_album_requested, this,
            [this, whole] { run_action("play_album", [&] { playback_->play_all(whole); }); });
    connect(album_page, &AlbumPage::shuffle_album_requested, this, [this, whole] {
        run_action("shuffle_album", [&] {
            if (whole.isEmpty())
                return;
            // Shuffle on, from a track drawn at random: the rest follow in a shuffled round.
            static RandomSource random;
            playback_->set_shuffle_mode(ShuffleMode::Tracks);
            playback_->set_queue(whole);
            // The draw is turned into a position by cutting its decimals. For 12 tracks a draw of
            // 7.9 gives 7, and min keeps a draw of exactly 12 at 11.
            const auto at = static_cast<qsizetype>(random.uniform(0, static_cast<double>(whole.size())));
            playback_->play_track_by_id(whole[std::min(at, whole.size() - 1)]);
        });
    });
    connect(album_page, &AlbumPage::select_requested, this, [this](qint64 id) {
        run_action("select_track", [&] {
            // The window's selection and the page's mark are separate, so both are set. The page
            // is read from the member at the time of the click, hence the test for null.
            select_track(id);
            if (album_page)
                album_page->set_selected(id);
        });
    });
    connect(album_page, &AlbumPage::play_requested, this, [this](qint64 id) {
        run_action("play_track_by_id", [&] {
            // The queue may since have been replaced, for instance by the whole album, so it is
            // set again to the lines shown.
            if (album_page)
                playback_->set_queue(album_page->track_ids());
            playback_->play_track_by_id(id);
        });
    });
    connect(album_page, &AlbumPage::favorite_requested, this,
            [this](qint64 id) { run_action("toggle_favorite_by_id", [&] { toggle_favorite_by_id(id); }); });
    connect(album_page, &AlbumPage::menu_requested, this, [this](qint64 id, const QPoint& at) {
        run_action("show_card_menu", [&] { show_card_menu(id, at); });
    });
    const QVector<qint64> shown = album_page->track_ids();
    // Keeps the earlier selection if its line is still shown, otherwise takes the first line, or 0
    // when there are none. The keyboard thus has a starting point.
    album_page->set_selected(shown.contains(selected) ? selected : (shown.isEmpty() ? 0 : shown.first()));
    _show_surface(album_page);
}

// The ids for the two views that list tracks. The general one searches with the side bar's filter;
// an artist's list goes album by album instead, own albums complete and compilations after them.
QVector<qint64> VeloraMusicRizad::_track_view_ids()
{
    if (place_.view != View::ArtistTracks)
        return library_->search_ids(search->text(), active_filter_);
    QVector<qint64> out;
    if (!albums_ || place_.index < 0 || place_.index >= static_cast<int>(albums_->artists().size()))
        return out;
    const ArtistInfo& artist = albums_->artists()[static_cast<size_t>(place_.index)];
    const bool searching = !search_words(search->text()).isEmpty();
    const QSet<qint64> matches = searching ? _matching_tracks() : QSet<qint64>();
    for (int a : artist.own_albums)
        for (qint64 id : albums_->albums()[static_cast<size_t>(a)].track_ids)
            if (!searching || matches.contains(id))
                out.append(id);
    // On a compilation, only the artist's own tracks.
    if (!artist.compilations.isEmpty()) {
        // One library search for the artist's name serves all compilations, and its set is checked
        // for each of their tracks.
        const QVector<qint64> by_name = library_->search_ids(artist.name, QStringLiteral("all"));
        const QSet<qint64> named(by_name.begin(), by_name.end());
        for (int a : artist.compilations)
            for (qint64 id : albums_->albums()[static_cast<size_t>(a)].track_ids)
                if (named.contains(id) && (!searching || matches.contains(id)))
                    out.append(id);
    }
    return out;
}

// Gives the tracks behind everything the current view shows, in display order: a card for an
// album, artist, genre or folder stands for all its tracks. It works from the lists left by the
// last drawing, so it must be called after show_view.
QVector<qint64> VeloraMusicRizad::listed_track_ids()
{
    QVector<qint64> out;
    const auto add_album = [&](int album) {
        if (albums_ && album >= 0 && album < static_cast<int>(albums_->albums().size()))
            out += albums_->albums()[static_cast<size_t>(album)].track_ids;
    };
    switch (place_.view) {
    case View::Tracks:
    case View::ArtistTracks:
        return _track_view_ids();
    case View::Album:
        return album_page ? album_page->track_ids() : out;
    case View::Albums:
    case View::Artist:
    case View::Genre:
        for (qint64 key : std::as_const(listed_keys_))
            add_album(static_cast<int>(key));
        return out;
    case View::Artists: {
        // One compilation can belong to several artists, so albums already added are skipped and
        // their tracks appear once.
        QSet<int> seen;
        for (qint64 key : std::as_const(listed_keys_)) {
            // The key is used without a range check. That holds because show_view fills
            // listed_keys_ from the groupings now held, and set_album_index redraws this view
            // whenever it replaces them.
            const ArtistInfo& artist = albums_->artists()[static_cast<size_t>(key)];
            for (int album : artist.own_albums + artist.compilations)
                if (!seen.contains(album)) {
                    seen.insert(album);
                    add_album(album);
                }
        }
        return out;
    }
    case View::Genres: {
        // An album may be listed under more than one genre, so the same guard applies.
        QSet<int> seen;
        for (qint64 key : std::as_const(listed_keys_))
            for (int album : albums_->genres()[static_cast<size_t>(key)].albums)
                if (!seen.contains(album)) {
                    seen.insert(album);
                    add_album(album);
                }
        return out;
    }
    case View::Folders: {
        const FolderTree& tree = _folder_tree();
        // A folder listed by its name brings everything the tree gives below it, even tracks that
        // the search itself would not match.
        for (const QString& folder : std::as_const(folder_entries_))
            out += tree.tracks_below(folder);
        out += folder_tracks_;
        return out;
    }
    case View::Playlist:
        return library_->playlists().playable_ids(place_.playlist);
    }
    return out;
}

// Handles arrows and Enter for the album page or the card grid in view. True means the key is used
// up; false leaves it to the scroll area, for example for its own scrolling.
bool VeloraMusicRizad::_handle_view_key(int key)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (!enter && !arrow)
        return false;
    if (album_page && grid->indexOf(album_page) >= 0) {
        const QVector<qint64> ids = album_page->track_ids();
        if (ids.isEmpty())
            return true;
        // An id that is not in the list gives -1, which becomes 0, the first line.
        const qsizetype at = std::max<qsizetype>(0, ids.indexOf(album_page->selected()));
        if (enter) {
            playback_->set_queue(ids);
            playback_->play_track_by_id(ids[at]);
            return true;
        }
        // The page is a single column, so Left acts as Up and Right as Down.
        const qsizetype step = (key == Qt::Key_Up || key == Qt::Key_Left) ? -1 : 1;
        const qsizetype next = std::clamp<qsizetype>(at + step, 0, ids.size() - 1);
        select_track(ids[next]);
        album_page->set_selected(ids[next]);
        // Works because lines() and track_ids() share the same order; the margin of 40 pixels
        // keeps the line off the edge.
        scroll->ensureWidgetVisible(album_page->lines()[next], 0, 40);
        return true;
    }
    CardGridView* view = nullptr;
    if (browse_view && grid->indexOf(browse_view) >= 0)
        view = browse_view;
    else if (card_view && grid->indexOf(card_view) >= 0)
        view = card_view;
    if (!view || view->count() == 0)
        return false;
    // The browse grid has its own cursor, while the track grid follows the selection held by
    // playback_. With no selection, -1 leads to the first card.
    const qint64 current = view == browse_view ? view->selected_id() : playback_->selected_track_id().value_or(-1);
    const qsizetype at = std::max<qsizetype>(0, view->index_of(current));
    if (enter) {
        if (view == browse_view)
            _open_key(view->id_at(at));
        else
            playback_->play_track_by_id(view->id_at(at));
        return true;
    }
    qsizetype step = 0;
    switch (key) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -view->columns(); break;
    default: step = view->columns(); break;
    }
    // Steps beyond either end stop at the first or last card: with 5 columns and 12 cards, Down
    // from 9 would be 14 and becomes 11, and Up from 2 would be -3 and becomes 0.
    const qsizetype next = std::clamp<qsizetype>(at + step, 0, view->count() - 1);
    view->scroll_to_index(next);
    if (view == browse_view)
        view->set_selected_id(view->id_at(next));
    else
        select_track(view->id_at(next));
    return true;
}

// Runs for every object of the application, because the filter is installed on qApp as well as on
// the scroll area. Anything not handled goes on to QMainWindow.
bool VeloraMusicRizad::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        // The mouse's back button anywhere in this window.
        auto* widget = qobject_cast<QWidget*>(watched);
        // The test on the window leaves dialogs and other top-level windows alone. Returning true
        // ends the press here; otherwise it could travel to parent widgets, come through this
        // filter again and go back twice.
        if (widget && widget->window() == this) {
            run_action("go_back", [&] { go_back(); });
            return true;
        }
    }
    if (watched == scroll && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad arrows and Enter carry the keypad modifier, so it alone is allowed. Other
        // combinations pass through, which leaves Alt+← to its shortcut.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QMainWindow::eventFilter(watched, event);
        bool handled = false;
        // A key left unhandled comes through both filters, so _handle_view_key must change nothing
        // when it returns false.
        run_action("view_key", [&] { handled = _handle_view_key(key->key()); });
        if (handled)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Called once the scroll area exists, since the filter is attached to it. The shortcuts belong to
// the window and are deleted with it.
void VeloraMusicRizad::_install_browse_keys()
{
    // Backspace goes back unless the search box takes it for its text
    // (it claims the keys it edits with before any shortcut sees them).
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Left),
                                     QKeySequence(Qt::Key_Back)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { run_action("go_back", [&] { go_back(); }); });
    }
    scroll->installEventFilter(this);
    qApp->installEventFilter(this);
}
