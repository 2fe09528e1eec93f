/*
 * Exercises the main window's track grid, its cards, covers and now-playing panel by driving a
 * real window and reading back its widgets. A test in the fixture describes its rows,
 * `open_window()` stores them in a temporary database and shows the window, and `card_for()` then
 * leads from a track id to the widget on screen. Actions go in through clicks, search text,
 * filters or direct calls, and results are read from labels, pixmaps, ids and geometry. Where the
 * view may rebuild after the action, `settle()` stands between the two. Separate tests cover the
 * column rule, the pixmap cache and the placeholder without a window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QThread>
#include <functional>

#include "engine/fake_vlc_control.h"
#include "grid_fixture.h"
#include "library/covers/covers.h"
#include "ui/card_grid_view.h"
#include "ui/cover_cache.h"
#include "ui/style.h"
#include "ui/track_card.h"
#include "ui/track_text.h"

namespace {

// `dir` is declared before `window`, so the window is destroyed first, while the directory holding
// its database still exists.
struct GridTest : ::testing::Test {
    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;

    // Tall enough for the full now-playing panel and full-size cards.
    void open_window(const QVector<TrackFixture>& tracks, QSize size = QSize(1440, 1200))
    {
        // The rows must be stored before the window is made, since the first build already lists
        // them and selects the first one.
        ids = write_tracks(dir.paths().db_file, tracks);
        window = make_main_window(dir.context());
        window->resize(size);
        window->show();
        settle();
    }
    // Goes from id to position in the current result, then to the widget at that position. Null
    // means either that the id is not listed or that its row is too far from the viewport to have
    // a card, so callers check before use.
    QWidget* card_for(qint64 id) const
    {
        const qsizetype i = window->playback().shown_ids().indexOf(id);
        // `indexOf()` gives -1 for an id that is not listed, and the view itself may be missing;
        // both cases end in null.
        return window->card_view && i >= 0 ? window->card_view->card_at(i) : nullptr;
    }
    QString db_text(const QString& sql) const
    {
        Database db;
        db.open(dir.paths().db_file);
        return db.query(sql).first().text(QStringLiteral("v"));
    }
    // Database ids in the order of the fixtures given to `open_window()`, so `ids[i]` belongs to
    // `tracks[i]`.
    QVector<qint64> ids;
};

// Builds the image expected in a label by scaling the placeholder the way covers are scaled: the
// box is covered and the overhang kept. A square source in a 245 x 185 box gives 245 x 245.
QImage placeholder_in(QSize box)
{
    return make_placeholder_pixmap()
        .scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Converts to the same format as `placeholder_in()`, because images in different formats do not
// compare equal even with the same picture.
QImage shown(const QLabel* label) { return label->pixmap().toImage().convertToFormat(QImage::Format_RGB32); }

// ---- texts of a card and of the now-playing panel

struct TextCase {
    const char* name;
    TrackFixture track;
    // Expected texts: the three labels of the card, then the details label of the now-playing
    // panel.
    QString title, artist_line, detail_line, panel;
    bool badge;
};

TEST_F(GridTest, CardAndPanelTextsFollowTheRow)
{
    // Empty fields and a zero duration drop out together with their separator, while a missing
    // artist is replaced by a fixed text. Durations are in seconds: 187 gives 3:07, and 3725 =
    // 3600 + 2 * 60 + 5 gives 1:02:05.
    const QVector<TextCase> cases = {
        {"complete",
         {"/m/a.mp3", "Song", "Band", "Record", "1999", "Rock", 187, "", 0, 3},
         "Song", "Band • Record", "1999 • Rock • 3:07 • 3 lecture(s)",
         "Band • Record • 1999 • Rock • 3:07\n3 lecture(s) • normal", false},
        {"empty title uses the file name",
         {"/m/Intro.flac", "", "Band", "", "", "", 0, "", 0, 0},
         "Intro", "Band", "0 lecture(s)", "Band\n0 lecture(s) • normal", false},
        {"two dots keep all before the last",
         {"/m/01. Live.v2.mp3", "", "", "", "", "", 0, "", 0, 0},
         "01. Live.v2", "Artiste inconnu", "0 lecture(s)", "Artiste inconnu\n0 lecture(s) • normal", false},
        {"nothing known",
         {"/m/x.mp3", "X", "", "", "", "", 0, "", 0, 0},
         "X", "Artiste inconnu", "0 lecture(s)", "Artiste inconnu\n0 lecture(s) • normal", false},
        {"album without artist, long duration",
         {"/m/y.mp3", "Y", "", "Disque", "", "Jazz", 3725, "", 0, 0},
         "Y", "Artiste inconnu • Disque", "Jazz • 1:02:05 • 0 lecture(s)",
         "Artiste inconnu • Disque • Jazz • 1:02:05\n0 lecture(s) • favori", true},
    };
    QVector<TrackFixture> tracks;
    for (const TextCase& c : cases)
        tracks << c.track;
    // The last case is the one that expects the heart, so its row must be a favourite before it is
    // stored.
    tracks.last().favorite = 1;
    open_window(tracks);

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const TextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // The row is read back from the database, so the card is tested on what was stored and not
        // on the fixture. The dereference relies on the id just written.
        const TrackRow row = *read_track(window->library().database(), ids[i]);
        // A card of its own, outside the grid, so the texts do not depend on which rows the view
        // has built.
        TrackCard card(row);
        EXPECT_EQ(card.title_label->text(), c.title);
        EXPECT_EQ(card.artist_label->text(), c.artist_line);
        EXPECT_EQ(card.detail_label->text(), c.detail_line);
        EXPECT_EQ(card.favorite_badge != nullptr, c.badge);
        if (c.badge) {
            // The heart comes right after "Audio" in the badge row.
            auto* badges = qobject_cast<QHBoxLayout*>(card.layout()->itemAt(1)->layout());
            // The badge row is found by its place as second item of the card's layout; moving it
            // makes this cast fail.
            ASSERT_NE(badges, nullptr);
            EXPECT_EQ(qobject_cast<QLabel*>(badges->itemAt(0)->widget())->text(), QStringLiteral("Audio"));
            EXPECT_EQ(badges->itemAt(1)->widget(), card.favorite_badge);
            EXPECT_EQ(card.favorite_badge->text(), QStringLiteral("♥"));
        }

        window->select_track(ids[i]);
        EXPECT_EQ(window->now_title->text(), c.title);
        // Unlike the card, the panel puts the play count on a second line and ends with "favori"
        // or "normal".
        EXPECT_EQ(window->now_details->text(), c.panel);
        EXPECT_EQ(*window->playback().selected_track_id(), ids[i]);
        // Selecting starts nothing: no context yet.
        EXPECT_TRUE(window->playback().playlist_ids().isEmpty());
    }
}

// A card shows its row as it is after every write the user makes: the play
// count that the panel shows, and the favourite's heart.
TEST_F(GridTest, ACardFollowsTheWritesToItsRow)
{
    FakeVlc& fake = FakeVlc::get();
    fake.reset();
    // Set before `open_window()`, because the window receives this context when it is made.
    dir.context().playback = {fake.library, QString()};
    QVector<TrackFixture> tracks = {{"", "A", "Band", "", "", "", 0, "", 0, 2}, {"", "B", "Band", "", "", "", 0, "", 0, 0}};
    // Each track gets a real file named after its title, A.wav and B.wav. The `QFile` closes at
    // the end of each pass, which writes the bytes out before playback looks at them.
    for (TrackFixture& t : tracks) {
        t.path = dir.file(t.title + QStringLiteral(".wav"));
        QFile file(t.path);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");  // an empty file would not be played
    }
    open_window(tracks);
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    // The pointer is kept to check later that a refresh fills this same card again instead of
    // replacing it.
    auto* card = qobject_cast<TrackCard*>(card_for(ids[0]));
    ASSERT_NE(card, nullptr);
    // A play counts once half of it was heard.
    const auto heard = [&] {
        // 15000 of 30000 is exactly half, the least that counts as a play. The callback polls the
        // progress by hand, so the test does not wait for a timer.
        fake.listen(1, 0, 15000, 30000, [&] { window->playback().poll_audio_progress(); });
        settle();
    };

    card->play_button->click();
    heard();
    // The row started with 2 plays, so one more gives 3.
    EXPECT_TRUE(window->now_details->text().contains(QStringLiteral("3 lecture(s)")))
        << window->now_details->text().toStdString();
    EXPECT_EQ(card_for(ids[0]), card) << "the same card, refreshed";
    EXPECT_TRUE(card->detail_label->text().endsWith(QStringLiteral("3 lecture(s)"))) << card->detail_label->text().toStdString();
    // The click on the first card also set up the playlist, which is why the next track is the
    // second row; its count goes from 0 to 1.
    window->playback().next_track();
    heard();
    auto* second = qobject_cast<TrackCard*>(card_for(ids[1]));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->detail_label->text().endsWith(QStringLiteral("1 lecture(s)"))) << second->detail_label->text().toStdString();

    card->favorite_button->click();
    settle();
    // Looked up again, so the checks read the card that stands in the grid after the write.
    card = qobject_cast<TrackCard*>(card_for(ids[0]));
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->favorite_badge, nullptr);
    // The refresh for the heart must not bring back the count from before the play.
    EXPECT_TRUE(card->detail_label->text().endsWith(QStringLiteral("3 lecture(s)")));
}

TEST_F(GridTest, CardCarriesItsFixedLook)
{
    open_window({{"/m/a.mp3", "A", "", "", "", "", 0, "", 0, 0}});
    TrackCard* card = qobject_cast<TrackCard*>(card_for(ids[0]));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), QStringLiteral("Card"));
    EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(card->minimumWidth(), 235);
    EXPECT_EQ(card->maximumWidth(), 285);
    EXPECT_EQ(card->cover->height(), 185);
    EXPECT_EQ(card->play_button->text(), QStringLiteral("Lire"));
    EXPECT_EQ(card->play_button->objectName(), QStringLiteral("Primary"));
    EXPECT_EQ(card->favorite_button->text(), QStringLiteral("♥"));
    EXPECT_EQ(card->folder_button->text(), QStringLiteral("📂"));
    // A widget has a single graphics effect, and installing another deletes the former one. This
    // checks that `shadow` still points to the installed effect.
    EXPECT_EQ(card->graphicsEffect(), card->shadow);
}

// ---- count, status and the empty state

TEST_F(GridTest, CountIsSingularOnlyForOneRow)
{
    // Zero takes the plural form too; 1 alone is singular.
    for (const auto& [n, count] : std::vector<std::pair<int, QString>>{{0, "0 titres"}, {1, "1 titre"}, {2, "2 titres"}})
        EXPECT_EQ(count_text(n), count);

    open_window(numbered_tracks(2));
    EXPECT_EQ(window->count->text(), QStringLiteral("2 titres"));
    EXPECT_EQ(window->status->text(), QStringLiteral("2 titre(s) affiché(s)."));

    // No `settle()` follows: the result, the count and the status must be up to date when
    // `setText()` returns. Numbering starts at 00000, so "Titre 00001" is `ids[1]`.
    window->search->setText(QStringLiteral("Titre 00001"));
    EXPECT_EQ(window->count->text(), QStringLiteral("1 titre"));
    EXPECT_EQ(window->status->text(), QStringLiteral("1 titre(s) affiché(s)."));
    EXPECT_EQ(window->playback().shown_ids(), QVector<qint64>{ids[1]});

    window->search->setText(QStringLiteral("nothing like this"));
    EXPECT_EQ(window->count->text(), QStringLiteral("0 titres"));
    EXPECT_EQ(window->status->text(), QStringLiteral("0 titre(s) affiché(s)."));
    EXPECT_TRUE(window->playback().shown_ids().isEmpty());
    // With no result the layout holds a single item, the message label, and no leftover cards.
    ASSERT_EQ(window->grid->count(), 1);
    auto* label = qobject_cast<QLabel*>(window->grid->itemAtPosition(0, 0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Aucun titre trouvé\nScanne un dossier ou change le filtre."));
    // The view may not have been made yet or may be hidden; either way no card shows beside the
    // message.
    EXPECT_TRUE(!window->card_view || window->card_view->isHidden());
    // The panel keeps the last selection.
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Titre 00001"));
}

// With no first row to select, nothing ever fills the panel, so its start texts remain and the
// selected id has no value.
TEST_F(GridTest, EmptyLibraryKeepsThePanelsInitialTexts)
{
    open_window({});
    EXPECT_EQ(window->count->text(), QStringLiteral("0 titres"));
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Sélectionne un titre"));
    EXPECT_EQ(window->cover_big->text(), QStringLiteral("NO COVER"));
    EXPECT_FALSE(window->playback().selected_track_id().has_value());
}

// ---- columns and placement

TEST(GridColumns, ThreeFourOrFiveFromTheViewportWidth)
{
    // Pairs sit on both sides of each step: 1139 and 1140, 1424 and 1425. The steps are 4 * 285
    // and 5 * 285, where 285 is the maximum width of a card; below four columns the count stays at
    // three, even for width 0.
    for (const auto& [width, columns] :
         std::vector<std::pair<int, int>>{{0, 3}, {600, 3}, {900, 3}, {1139, 3}, {1140, 4}, {1424, 4}, {1425, 5}, {4000, 5}})
        EXPECT_EQ(grid_column_count(width), columns) << width;
}

TEST_F(GridTest, CardsFillRowsLeftToRightForTheViewportWidth)
{
    // Seven cards in three columns take three rows. The window is tall enough for all of them to
    // be built, which the geometry checks below need.
    open_window(numbered_tracks(7), QSize(1440, 1900));
    // Each width is reached through the window, then checked against the real viewport.
    for (int window_width : {900, 1440, 1740}) {
        window->resize(window_width, 1900);
        settle();
        // The viewport is narrower than the window, so the expected column count is taken from its
        // real width.
        const int viewport = window->scroll->viewport()->width();
        CardGridView* view = window->card_view;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->columns(), grid_column_count(viewport)) << viewport;
        // Stops here if a card is missing, since the loop uses `card_at(i)` without a null check.
        ASSERT_EQ(view->built_indexes().size(), 7);
        for (int i = 0; i < 7; ++i) {
            // The cell is (column, row): with 4 columns, index 5 lies at (1, 1).
            const QPoint cell = CardGridView::cell_of(i, view->columns());
            EXPECT_EQ(cell, QPoint(i % view->columns(), i / view->columns()));
            const QRect here = view->card_at(i)->geometry();
            const QRect first_of_row = view->card_at(cell.y() * view->columns())->geometry();
            const QRect top_of_column = view->card_at(cell.x())->geometry();
            EXPECT_EQ(here.y(), first_of_row.y());
            EXPECT_EQ(here.x(), top_of_column.x());
            if (cell.x() > 0) {
                // A lower bound only, since a card may be narrower than the column it stands in.
                EXPECT_GE(here.x(), view->card_at(i - 1)->geometry().right() + GRID_SPACING);
            }
            if (cell.y() > 0) {
                // `bottom()` is y + height - 1, hence the extra 1. The distance between rows must
                // be exact, unlike the one between columns.
                EXPECT_EQ(here.y(), view->card_at(i - view->columns())->geometry().bottom() + 1 + GRID_SPACING);
            }
        }
    }
    // Proves that the widest window really reached five columns; without this the loop could pass
    // and never try that case.
    EXPECT_EQ(grid_column_count(window->scroll->viewport()->width()), 5);
}

TEST_F(GridTest, OnlyRowsNearTheViewportHaveCards)
{
    open_window(numbered_tracks(600));
    CardGridView* view = window->card_view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->playback().shown_ids(), ids);
    const qsizetype built = view->built_indexes().size();
    EXPECT_GT(built, 0);
    // The bound is loose on purpose: what matters is that the number of cards follows the viewport
    // and not the 600 rows.
    EXPECT_LT(built, 60);
    EXPECT_NE(view->card_at(0), nullptr);
    EXPECT_EQ(view->card_at(599), nullptr);

    QScrollBar* bar = window->scroll->verticalScrollBar();
    // The scroll range must reach at least the end of the content, or the last rows could not be
    // brought into view.
    EXPECT_GE(bar->maximum(), view->content_height() - window->scroll->viewport()->height());
    bar->setValue(bar->maximum());
    settle();
    EXPECT_NE(view->card_at(599), nullptr);
    // Cards left behind are given up as others are built, so the number stays bounded after a long
    // jump.
    EXPECT_EQ(view->card_at(0), nullptr);
    EXPECT_LT(view->built_indexes().size(), 60);
    auto* last = qobject_cast<TrackCard*>(view->card_at(599));
    EXPECT_EQ(last->row.id, ids[599]);
    EXPECT_EQ(last->title_label->text(), QStringLiteral("Titre 00599"));
    // The last card lies inside the viewport.
    const QRect in_viewport(last->mapTo(window->scroll->viewport(), QPoint(0, 0)), last->size());
    // Any overlap with the viewport passes, so a card cut off at the edge is accepted.
    EXPECT_TRUE(window->scroll->viewport()->rect().intersects(in_viewport));
}

TEST_F(GridTest, LastRowsOfAHugeResultStayReachable)
{
    // Taller than any layout may be: the surface maps the result onto its height.
    open_window(numbered_tracks(6000), QSize(900, 860));
    CardGridView* view = window->card_view;
    ASSERT_NE(view, nullptr);
    // The height below depends on this: 6000 tracks in 3 columns make 2000 rows, which pass 524287
    // px once a row with its gap takes more than 262 px.
    ASSERT_EQ(view->columns(), 3);
    EXPECT_GT(view->content_height(), 524287);
    QScrollBar* bar = window->scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    auto* last = qobject_cast<TrackCard*>(view->card_at(5999));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->title_label->text(), QStringLiteral("Titre 05999"));
    const QRect seen(last->mapTo(window->scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(window->scroll->viewport()->rect().intersects(seen));
    // The mapping of a huge result must not widen the range of rows that get cards.
    EXPECT_LT(view->built_indexes().size(), 60);

    // A wheel notch moves by a few dozen pixels of cards, not by whole rows.
    bar->setValue(bar->maximum() / 2);
    settle();
    const qsizetype first_before = view->built_indexes().first();
    // Follows a card three rows of three below the first built one, so that it is still built
    // after the small move and its position can be compared.
    const int y_before = view->card_at(first_before + 3 * 3)->mapTo(window->scroll->viewport(), QPoint()).y();
    // An angle delta of -120 is one notch downwards. The pixel delta is left null, so the view has
    // to work out the distance from the angle.
    QWheelEvent notch(QPointF(50, 50), window->scroll->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->scroll->viewport(), &notch);
    settle();
    QWidget* same = view->card_at(first_before + 3 * 3);
    ASSERT_NE(same, nullptr);
    // Scrolling down moves the cards up, so the old y minus the new one is positive.
    const int moved = y_before - same->mapTo(window->scroll->viewport(), QPoint()).y();
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 200);
}

// ---- scroll position across results

// Another search or filter opens its list at the top, its first row built;
// the same list read again after a change keeps its place.
TEST_F(GridTest, NewSearchOrFilterStartsAtTheTopAndARefreshKeepsThePlace)
{
    open_window(numbered_tracks(600));
    CardGridView* view = window->card_view;
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = window->scroll->verticalScrollBar();
    // A fatal assertion inside the lambda leaves the lambda and not the test. The assertions
    // ensure that the view really left the top; otherwise the checks for a return to 0 would prove
    // nothing.
    const auto scroll_down = [&] {
        bar->setValue(bar->maximum() / 2);
        settle();
        ASSERT_GT(bar->value(), 0);
        ASSERT_EQ(view->card_at(0), nullptr);
    };
    scroll_down();
    const int kept = bar->value();
    // With no filter the track stays listed, so this is the same list read again and the scroll
    // value must not move.
    window->toggle_favorite_by_id(ids[300]);
    settle();
    EXPECT_EQ(bar->value(), kept);

    // The changes build on each other: the filter is applied with the text "titre" still set, and
    // the last text under that filter. Each list must stay long enough to scroll, because
    // `scroll_down()` runs again before the next change.
    const std::function<void()> changes[] = {
        [&] { window->search->setText(QStringLiteral("titre")); },  // every track still listed
        [&] { window->set_filter(QStringLiteral("recent")); },
        [&] { window->search->setText(QStringLiteral("titre 00")); },
    };
    for (const auto& change : changes) {
        scroll_down();
        change();
        settle();
        EXPECT_EQ(bar->value(), 0);
        // The first card had been given up on the way down, so it must be built again and not
        // merely scrolled to.
        ASSERT_NE(view->card_at(0), nullptr);
        EXPECT_TRUE(view->card_at(0)->isVisible());
    }
}

// ---- selection across rebuilds

TEST_F(GridTest, SelectionIsKeptOrMovesToTheFirstRow)
{
    open_window({{"/m/1.mp3", "Alpha", "A", "", "", "", 0, "", 0, 0},
                 {"/m/2.mp3", "Beta", "B", "", "", "", 0, "", 0, 0},
                 {"/m/3.mp3", "Gamma", "C", "", "", "", 0, "", 0, 0}});
    EXPECT_EQ(*window->playback().selected_track_id(), ids[0]);  // the first build selects the first row
    window->select_track(ids[2]);

    // Alpha, Beta and Gamma all contain an "a", so the selected row stays in the result.
    window->search->setText(QStringLiteral("a"));  // all three still listed
    EXPECT_EQ(*window->playback().selected_track_id(), ids[2]);
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Gamma"));

    window->search->setText(QStringLiteral("Bet"));  // the selection is gone
    EXPECT_EQ(*window->playback().selected_track_id(), ids[1]);
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Beta"));

    window->search->clear();
    // Alpha is the first row again, but a selection that is still listed wins over the first row.
    EXPECT_EQ(*window->playback().selected_track_id(), ids[1]);
    // Selecting and searching start no context.
    EXPECT_TRUE(window->playback().playlist_ids().isEmpty());

    window->select_track(999999);  // unknown: nothing changes
    EXPECT_EQ(*window->playback().selected_track_id(), ids[1]);
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Beta"));
}

// The write removes the selected row from its own filtered list, so the list must be rebuilt and
// the selection moved before the call returns; there is no `settle()` before the checks.
TEST_F(GridTest, UnfavouritingUnderFavoritesSelectsTheNewFirstRow)
{
    open_window({{"/m/1.mp3", "Alpha", "A", "", "", "", 0, "", 1, 0},
                 {"/m/2.mp3", "Beta", "B", "", "", "", 0, "", 1, 0},
                 {"/m/3.mp3", "Gamma", "C", "", "", "", 0, "", 0, 0}});
    window->set_filter(QStringLiteral("favorites"));
    window->select_track(ids[0]);
    window->toggle_favorite_by_id(ids[0]);
    EXPECT_EQ(window->playback().shown_ids(), QVector<qint64>{ids[1]});
    EXPECT_EQ(*window->playback().selected_track_id(), ids[1]);
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Beta"));
    EXPECT_EQ(window->now_details->text(), QStringLiteral("B\n0 lecture(s) • favori"));
}

// ---- covers

TEST_F(GridTest, MissingOrRejectedCoverShowsThePlaceholder)
{
    // The same junk bytes are put in two places, outside the covers directory and inside it under
    // a cache-like name, so both ways to a cover are tried with a file that is no picture.
    const QString garbage_outside = dir.file(QStringLiteral("folder.jpg"));
    const QString garbage_inside = QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_0123456789abcdef.jpg"));
    for (const QString& path : {garbage_outside, garbage_inside}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200, 'x'));
    }
    const QVector<TrackFixture> tracks = {
        {"/m/1.mp3", "No path", "", "", "", "", 0, "", 0, 0},
        {"/m/2.mp3", "Missing file", "", "", "", "", 0, dir.file("gone.jpg"), 0, 0},
        {"/m/3.mp3", "Not a picture", "", "", "", "", 0, garbage_outside, 0, 0},
        {"/m/4.mp3", "Broken cache file", "", "", "", "", 0, garbage_inside, 0, 0},
    };
    open_window(tracks);
    // The two boxes differ: 245 x 185 on a card, 210 x 210 in the panel.
    const QImage card_placeholder = placeholder_in(QSize(245, 185));
    const QImage big_placeholder = placeholder_in(QSize(210, 210));
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(tracks[i].title.toStdString());
        auto* card = qobject_cast<TrackCard*>(card_for(ids[i]));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(shown(card->cover), card_placeholder);
        // A `QLabel` shows either a text or a pixmap, so an empty text confirms that the picture
        // replaced the words.
        EXPECT_TRUE(card->cover->text().isEmpty());
        window->select_track(ids[i]);
        EXPECT_EQ(shown(window->cover_big), big_placeholder);
        EXPECT_TRUE(window->cover_big->text().isEmpty());
    }
}

TEST_F(GridTest, CleanedCoverIsShownScaledToCoverTheBox)
{
    const QString cover = QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_00000000000000aa.jpg"));
    write_jpeg(cover, QColor(200, 40, 40), 400);
    // An empty result means the file was refused. The grid would then have no cover to show, so
    // the test is skipped instead of failing.
    if (sanitize_cover_file(cover).isEmpty())
        GTEST_SKIP() << "the cover sanitiser refuses every file in this build";
    open_window({{"/m/1.mp3", "With cover", "", "", "", "", 0, cover, 0, 0}});
    auto* card = qobject_cast<TrackCard*>(card_for(ids[0]));
    ASSERT_NE(card, nullptr);
    const QImage image = shown(card->cover);
    // The larger ratio wins: 245 / 400 against 185 / 400, so the 400 px square becomes 245 x 245
    // and is taller than the box.
    EXPECT_EQ(image.size(), QSize(245, 245));  // square source, box 245 x 185, expanded
    // JPEG is lossy, so the colour is compared with a tolerance.
    EXPECT_NEAR(QColor(image.pixel(5, 5)).red(), 200, 12);
    // No selection call is needed: opening the window selected the only row and filled the panel.
    EXPECT_EQ(shown(window->cover_big).size(), QSize(210, 210));
}

TEST(CoverPixmapCacheTest, ReusesAScaledCoverUntilTheFileChanges)
{
    // Pixmaps need the Qt application object, and this test opens no window that would otherwise
    // involve it.
    test_app();
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("cover_0000000000000001.jpg"));
    write_jpeg(path, QColor(220, 30, 30), 900);
    CoverPixmapCache cache(8 * 1024 * 1024);

    const QPixmap first = cache.scaled_cover(path, QSize(245, 185));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(245, 245));
    EXPECT_NEAR(QColor(first.toImage().pixel(3, 3)).red(), 220, 12);
    cache.scaled_cover(path, QSize(245, 185));
    // `decodes()` counts the files really decoded, so an unchanged count shows that the second
    // call was answered from the cache.
    EXPECT_EQ(cache.decodes(), 1);

    // Another box is another picture.
    EXPECT_EQ(cache.scaled_cover(path, QSize(210, 210)).size(), QSize(210, 210));
    EXPECT_EQ(cache.decodes(), 2);

    // Rewritten with a new time: decoded again, new colour.
    write_jpeg(path, QColor(30, 30, 220), 900);
    QFile file(path);
    // `ReadWrite` keeps the content just written, whereas `WriteOnly` would empty the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Both writes may fall within the same tick of the file clock. A time 60 seconds ahead makes
    // the difference certain.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    const QPixmap second = cache.scaled_cover(path, QSize(245, 185));
    EXPECT_EQ(cache.decodes(), 3);
    EXPECT_NEAR(QColor(second.toImage().pixel(3, 3)).blue(), 220, 12);

    // Unreadable or missing files give a null pixmap, for the caller's placeholder.
    QFile junk(tmp.filePath(QStringLiteral("junk.jpg")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a jpeg at all, only text");
    junk.close();
    EXPECT_TRUE(cache.scaled_cover(junk.fileName(), QSize(245, 185)).isNull());
    EXPECT_TRUE(cache.scaled_cover(tmp.filePath(QStringLiteral("none.jpg")), QSize(245, 185)).isNull());

    // A picture smaller than the box is enlarged to cover it.
    const QString small = tmp.filePath(QStringLiteral("small.jpg"));
    write_jpeg(small, Qt::green, 100);
    // 100 px wide to 245: the scale is 2.45 on both sides, so the square stays a square.
    EXPECT_EQ(cache.scaled_cover(small, QSize(245, 185)).size(), QSize(245, 245));
}

TEST(Placeholder, IsASquareDarkPictureWithTheBrand)
{
    test_app();
    for (int size : {260, 120}) {
        const QImage image = make_placeholder_pixmap(QStringLiteral("NO COVER"), size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // Bottom centre, 10 px above the edge, is plain background; the next check reads the frame
        // near the left edge.
        EXPECT_EQ(QColor(image.pixel(size / 2, size - 10)), QColor(0x11, 0x11, 0x11));
        EXPECT_EQ(QColor(image.pixel(1, size / 2)).name(), QStringLiteral("#3a3a3a"));
        // Glyph edges are blended with the background, so single pixels cannot be predicted. One
        // pixel of the pure colour within the strip is enough.
        bool violet = false;  // "VELORA MUSIC" in #7a3cff near the top
        for (int x = 18; x < size && !violet; ++x)
            for (int y = 20; y < 40 && !violet; ++y)
                violet = QColor(image.pixel(x, y)) == QColor(0x7a, 0x3c, 0xff);
        EXPECT_TRUE(violet);
    }
    // Only the first 24 characters of the text are drawn.
    EXPECT_EQ(make_placeholder_pixmap(QString(24, QLatin1Char('W')) + QStringLiteral("XYZ")).toImage(),
              make_placeholder_pixmap(QString(24, QLatin1Char('W'))).toImage());
}

// ---- hover look

TEST_F(GridTest, HoverSwitchesLookAndShadow)
{
    // The borders come from the style sheet, so it is set before the window opens. It applies to
    // the whole application and is taken off at the end, so that later tests run without it.
    test_app().setStyleSheet(STYLE);
    // The second card: the first one is selected and carries its own mark.
    open_window({{"/m/1.mp3", "A", "", "", "", "", 0, "", 0, 0}, {"/m/2.mp3", "B", "", "", "", "", 0, "", 0, 0}});
    auto* card = qobject_cast<TrackCard*>(card_for(ids[1]));
    ASSERT_NE(card, nullptr);
    // Renders the card at each call, so the colour read is the one of the present state.
    auto border = [&] {
        // The frame's 1 px border, halfway down its left side.
        return QColor(card->grab().toImage().pixel(0, card->height() / 2));
    };
    EXPECT_EQ(card->shadow->blur_radius(), 18);
    EXPECT_EQ(card->shadow->offset(), QPointF(0, 6));
    EXPECT_EQ(card->shadow->color(), QColor(0, 0, 0, 120));
    EXPECT_EQ(border(), QColor(0x2d, 0x2d, 0x2d));

    // The events are sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_EQ(card->objectName(), QStringLiteral("CardSelected"));
    EXPECT_EQ(card->shadow->blur_radius(), 30);
    EXPECT_EQ(card->shadow->offset(), QPointF(0, 10));
    EXPECT_EQ(card->shadow->color(), QColor(122, 60, 255, 150));
    // The same violet as the shadow: 0x7a, 0x3c, 0xff are 122, 60, 255.
    EXPECT_EQ(border(), QColor(0x7a, 0x3c, 0xff));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    // Leaving must undo the name, the shadow and the border together, since the style sheet and
    // the effect are set separately.
    EXPECT_EQ(card->objectName(), QStringLiteral("Card"));
    EXPECT_EQ(card->shadow->blur_radius(), 18);
    EXPECT_EQ(card->shadow->offset(), QPointF(0, 6));
    EXPECT_EQ(card->shadow->color(), QColor(0, 0, 0, 120));
    EXPECT_EQ(border(), QColor(0x2d, 0x2d, 0x2d));

    // The selected card is marked; a press on a card moves the mark to it.
    auto* first = qobject_cast<TrackCard*>(card_for(ids[0]));
    const auto left_edge = [](TrackCard* c) { return QColor(c->grab().toImage().pixel(0, c->height() / 2)); };
    // The mark of the selected card has its own colour, distinct from the hover violet, so the two
    // states can be told apart.
    EXPECT_EQ(left_edge(first), QColor(0x9b, 0x75, 0xff));
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(left_edge(card), QColor(0x9b, 0x75, 0xff));
    // The former card must lose its mark in the same step, so that one card at a time carries it.
    EXPECT_EQ(left_edge(first), QColor(0x2d, 0x2d, 0x2d));
    test_app().setStyleSheet(QString());
}

// ---- card actions

TEST_F(GridTest, PressSelectsTheCardsTrack)
{
    open_window(numbered_tracks(3));
    auto* card = card_for(ids[2]);
    ASSERT_NE(card, nullptr);
    // Selection and panel are checked without `settle()`, so the press must update both before it
    // returns.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(*window->playback().selected_track_id(), ids[2]);
    EXPECT_EQ(window->now_title->text(), QStringLiteral("Titre 00002"));
}

TEST_F(GridTest, HeartRefreshesTheCardFromItsOwnButton)
{
    open_window(numbered_tracks(3));
    // `QPointer` turns null when the widget is deleted, so the assertions below notice a card
    // destroyed by the refresh that its own button started.
    QPointer<TrackCard> card = qobject_cast<TrackCard*>(card_for(ids[1]));
    ASSERT_TRUE(card);
    QTest::mouseClick(card->favorite_button, Qt::LeftButton);

    // The card outlives its own handler and goes on showing its track, now with the heart.
    ASSERT_TRUE(card);
    // The first row was selected at the start, so the heart button also selects the track of its
    // card.
    EXPECT_EQ(*window->playback().selected_track_id(), ids[1]);
    EXPECT_EQ(window->now_details->text(), QStringLiteral("Artiste • Album\n0 lecture(s) • favori"));
    settle();
    // Checked a second time, in case a later step of the refresh replaces the card.
    ASSERT_TRUE(card);
    EXPECT_EQ(card_for(ids[1]), card.data());
    EXPECT_NE(card->favorite_badge, nullptr);

    QTest::mouseClick(card->favorite_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(qobject_cast<TrackCard*>(card_for(ids[1]))->favorite_badge, nullptr);
}

TEST_F(GridTest, NewResultsReuseCardsAndEveryCardShowsItsTrack)
{
    open_window(numbered_tracks(300));
    // Counts hidden cards as well, since `findChildren()` does not look at visibility; cards
    // waiting for reuse are therefore included.
    const auto cards = [&] { return window->card_view->findChildren<TrackCard*>().size(); };

    // Compares each built card with the result: a refilled card that kept the row or title of its
    // former track would fail here.
    const auto expect_cards_match_result = [&](const char* when) {
        SCOPED_TRACE(when);
        const QVector<qsizetype> built = window->card_view->built_indexes();
        // Cards exist exactly when the result has rows; this also covers the search that finds
        // nothing.
        ASSERT_EQ(built.isEmpty(), window->playback().shown_ids().isEmpty());
        for (const qsizetype i : built) {
            auto* card = qobject_cast<TrackCard*>(window->card_view->card_at(i));
            ASSERT_NE(card, nullptr);
            EXPECT_TRUE(card->isVisible());
            EXPECT_EQ(card->row.id, window->card_view->id_at(i));
            EXPECT_EQ(card->title_label->text(), card->row.title);
        }
    };
    const qsizetype made = cards();
    // The most cards shown at once so far. It is the measure for how many the view may have made.
    qsizetype most_shown = window->card_view->built_indexes().size();
    const auto show = [&](const char* text) {
        window->search->setText(QString::fromLatin1(text));
        settle();
        expect_cards_match_result(text);
        most_shown = std::max(most_shown, window->card_view->built_indexes().size());
    };

    // A track still in the new result keeps its card.
    QPointer<QWidget> kept = card_for(ids[1]);
    ASSERT_TRUE(kept);
    // With five digits this matches 00000 to 00009, so `ids[1]` stays listed while most other rows
    // go.
    show("Titre 0000");
    EXPECT_EQ(card_for(ids[1]), kept.data());
    // Others are shown in refilled cards: no card is built while one waits in the pool.
    for (const char* text : {"Titre 0001", "Titre 002", "", "Titre 0000", "zzz", "Titre 00"})
        show(text);
    // The total may grow only when a result shows more cards than were ever made. An equal count
    // shows that the cards were refilled, even after the empty result.
    EXPECT_EQ(cards(), std::max(made, most_shown));

    // Scrolling to the end and back too.
    QScrollBar* bar = window->scroll->verticalScrollBar();
    // The three positions are worked out once, before the loop starts. The last search matches all
    // 300 tracks, so there is a long way to scroll.
    for (int value : {bar->maximum(), bar->maximum() / 2, 0}) {
        bar->setValue(value);
        settle();
        expect_cards_match_result("scrolled");
        most_shown = std::max(most_shown, window->card_view->built_indexes().size());
    }
    // Scrolling may leave some spare cards, but their number stays limited and does not grow with
    // the rows passed.
    EXPECT_LE(cards(), most_shown + 96);
}

// A recording "xdg-open" first on PATH: it writes its argument count and arguments.
struct FolderTest : GridTest {
    QTemporaryDir bin;
    // Read when the fixture is constructed, before `SetUp()` changes the variable.
    QByteArray saved_path = qgetenv("PATH");
    QString record;

    void SetUp() override
    {
        record = bin.filePath(QStringLiteral("calls.txt"));
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // `arg()` fills in `%1` and leaves the `%s` for the shell's `printf`. A call with one
        // folder appends a line such as `1|/music/Band`; the leading count shows whether a path
        // with spaces arrived whole or in pieces.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '%1'\n").arg(record).toUtf8());
        // Closed before use: the text must be on disk, and a file still open for writing cannot be
        // executed on Linux.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front, so this script is found before an installed one while the other programs
        // stay reachable.
        qputenv("PATH", bin.path().toUtf8() + ":" + saved_path);
    }
    // The environment belongs to the whole process, so the old value must return before the next
    // test.
    void TearDown() override { qputenv("PATH", saved_path); }

    // Waits for the detached script to write `lines` lines.
    QStringList calls(int lines)
    {
        QStringList out;
        // At most 200 tries of 50 ms, about 10 seconds. On timeout the lines found so far are
        // returned, so callers check the size before they read an entry.
        for (int i = 0; i < 200; ++i) {
            QFile f(record);
            if (f.open(QIODevice::ReadOnly)) {
                // The last line ends with a newline, and skipping empty parts keeps it from
                // counting as one more line.
                out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (out.size() >= lines)
                    break;
            }
            QThread::msleep(50);
        }
        return out;
    }
};

TEST_F(FolderTest, FolderButtonsOpenTheTracksFolderWithXdgOpen)
{
    // The folder names hold spaces, a semicolon and a `$(...)`, which would be split or run if a
    // shell ever read the path.
    const QString music = dir.file(QStringLiteral("my music"));
    open_window({{music + "/Band/one.mp3", "One", "", "", "", "", 0, "", 0, 0},
                 {music + "/Other; $(touch x)/two.mp3", "Two", "", "", "", "", 0, "", 0, 0}});
    window->select_track(ids[0]);

    // The card's own button opens its folder and leaves the selection alone.
    auto* second = qobject_cast<TrackCard*>(card_for(ids[1]));
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second->folder_button, Qt::LeftButton);
    QStringList got = calls(1);
    ASSERT_EQ(got.size(), 1);
    // One argument, with each special character unchanged: the path was handed over directly and
    // not through a command line.
    EXPECT_EQ(got[0], "1|" + music + "/Other; $(touch x)");
    EXPECT_EQ(*window->playback().selected_track_id(), ids[0]);

    // The side-bar button opens the selected track's folder.
    window->folder_btn->click();
    got = calls(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1], "1|" + music + "/Band");

    // An unknown identifier starts nothing; the next real call is the third line.
    window->open_folder_by_id(424242);
    // Opened right after the unknown id, so this call must supply the third line. The calls run
    // detached, which is why the test waits for a line instead of for the absence of one.
    window->open_folder_by_id(ids[0]);
    got = calls(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[2], "1|" + music + "/Band");
}

TEST_F(FolderTest, MissingFileManagerIsNotReported)
{
    auto dialogs = std::make_unique<RecordingDialogs>();
    // Taken before the move, after which `dialogs` is null; the list stays readable here while the
    // window owns the dialogs.
    auto shown = dialogs->shown;
    open_window({{"/nowhere/a.mp3", "A", "", "", "", "", 0, "", 0, 0}});
    window->set_dialogs(std::move(dialogs));
    // Replaces the whole search path with a directory that this fixture does not create, so
    // `xdg-open` cannot be found. `TearDown()` puts the old value back.
    qputenv("PATH", bin.path().toUtf8() + "/empty");
    window->open_current_folder();
    // The first row is selected on opening, so there is a folder to open; the failed start must
    // stay without a message.
    EXPECT_TRUE(shown->empty());
}

}  // namespace

int main(int argc, char** argv)
{
    // Called before the tests run, because Qt needs its application object before the first widget
    // or pixmap is made.
    test_app();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
