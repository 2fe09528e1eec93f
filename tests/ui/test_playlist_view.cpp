// A playlist shown as a list of its tracks: only the rows shown are read,
// a missing entry is dimmed, and Delete, a drop and activation ask the
// playlists' controller, whose new entries come back to the view.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "library/library_controller.h"
#include "library/playlists/playlist_controller.h"
#include "support/helpers.h"
#include "ui/playlist_view.h"

namespace {
// Plays both sides of the view without a main window: a catalogue of three tracks, a view that
// reads them by id, and wire() to join the view to the playlists' controller.
class PlaylistViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        library = std::make_unique<LibraryController>(app.context().library);
        // The tests count on these rows getting the ids 1, 2 and 3 in this order.
        for (const char* title : {"Alpha", "Bravo", "Charlie"})
            library->database().execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, duration) "
                                                       "VALUES (?, ?, 'Zed', 200)"),
                                        {app.file(QString::fromLatin1(title) + QStringLiteral(".mp3")),
                                         QString::fromLatin1(title)});
        library->database().commit();
        // The rows were written by plain SQL, past the controller, so the catalogue is reloaded
        // before a track is read.
        library->reload_catalogue();
        view = std::make_unique<PlaylistView>([this](qint64 id) { return library->read_track(id); });
        view->resize(400, 300);
    }

    // The window's wiring, in short: the view asks, the controller changes,
    // the view shows the controller's entries.
    void wire(qint64 id)
    {
        PlaylistController& lists = library->playlists();
        // This lambda outlives wire(): its reference is to the controller itself, which belongs to
        // library, not to the local name.
        const auto show = [this, id, &lists] {
            QVector<PlaylistEntriesModel::Row> rows;
            const QVector<PlaylistEntry> kept = lists.stored_entries(id);
            const QVector<PlaylistController::Entry> entries = lists.entries(id);
            // Both lists are read by position, so they must be in the same order. value(i) gives
            // an empty entry, not a crash, if kept is the shorter.
            for (qsizetype i = 0; i < entries.size(); ++i)
                rows.append({entries[i].track_id, entries[i].missing, kept.value(i).title, kept.value(i).artist});
            view->entries().set_rows(rows);
        };
        QObject::connect(&lists, &PlaylistController::entries_changed, view.get(), show);
        // Row numbers go out unchanged as playlist positions, which holds only while row i shows
        // entry i.
        QObject::connect(view.get(), &PlaylistView::move_requested, &lists,
                         [&lists, id](const QVector<int>& p, int to) { lists.move_entries(id, p, to); });
        QObject::connect(view.get(), &PlaylistView::remove_requested, &lists,
                         [&lists, id](const QVector<int>& p) { lists.remove_entries(id, p); });
        // The signal tells of changes only, so the first filling is done by hand.
        show();
    }

    // A missing entry comes out as 0, in its place.
    QVector<qint64> shown_ids() const
    {
        QVector<qint64> out;
        for (const PlaylistEntriesModel::Row& r : view->entries().rows())
            out.append(r.track_id);
        return out;
    }

    void select(std::initializer_list<int> rows)
    {
        // Select adds to what is selected, so an earlier choice has to be cleared first.
        view->clearSelection();
        for (const int r : rows)
            view->selectionModel()->select(view->entries().index(r), QItemSelectionModel::Select);
    }

    // Destroyed from the last to the first: the view goes before the library its reader calls, and
    // the library before the folder holding its files.
    TempAppDir app;
    std::unique_ptr<LibraryController> library;
    std::unique_ptr<PlaylistView> view;
};
}  // namespace

TEST_F(PlaylistViewTest, DeleteAndDropEditThePlaylistAndAMissingEntryIsDimmed)
{
    PlaylistController& lists = library->playlists();
    // Track 1 is there twice, so an edit that went by id instead of position would show.
    const qint64 id = lists.create_playlist(QStringLiteral("Soir"), {1, 2, 3, 1});
    // Put in at position 2, between tracks 2 and 3.
    lists.add_entries(id, {{0, QStringLiteral("/ailleurs/x.mp3"), QStringLiteral("Perdu"), QStringLiteral("Quelqu'un"), 0}}, 2);
    wire(id);
    ASSERT_EQ(shown_ids(), (QVector<qint64>{1, 2, 0, 3, 1}));

    const PlaylistEntriesModel& model = view->entries();
    // 200 seconds read as 3:20.
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("Alpha — Zed  3:20"));
    EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("Introuvable · Perdu — Quelqu'un"));
    EXPECT_EQ(model.data(model.index(2), Qt::ForegroundRole).value<QBrush>().color(),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_FALSE(model.data(model.index(0), Qt::ForegroundRole).isValid());
    // What plays skips it, in place.
    EXPECT_EQ(lists.playable_ids(id), (QVector<qint64>{1, 2, 3, 1}));

    // The last Alpha dropped on top, then the first two removed with Delete.
    select({4});
    view->drop_selected_before(0);
    EXPECT_EQ(shown_ids(), (QVector<qint64>{1, 1, 2, 0, 3}));
    view->show();
    // Both positions count from the list before the removal. From {1, 1, 2, 0, 3}, rows 0 and 2
    // leave {1, 0, 3}; taking row 0 out first and then the new row 2 would lose the missing entry
    // and keep track 2.
    select({0, 2});
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(shown_ids(), (QVector<qint64>{1, 0, 3}));
    EXPECT_EQ(lists.stored_entries(id).at(1).title, QStringLiteral("Perdu"));

    QSignalSpy play(view.get(), &PlaylistView::play_requested);
    view->setCurrentIndex(view->entries().index(2));
    // The key is sent to the viewport and to the view, and one request from either is enough. What
    // is asked for is the row, 2, not the id of its track, 3.
    QTest::keyClick(view->viewport(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_GE(play.count(), 1);
    EXPECT_EQ(play.first().at(0).toInt(), 2);
}

TEST_F(PlaylistViewTest, ALongPlaylistReadsOnlyTheRowsItShows)
{
    QVector<PlaylistEntriesModel::Row> rows;
    // The id works out as i + 1: for i = 4, 1 + 1 + 3 = 5. Only 1 to 3 are in the catalogue.
    for (int i = 0; i < 10000; ++i)
        rows.append({1 + i % 3 + 3 * (i / 3), false, {}, {}});  // 10,000 distinct ids, most unknown
    view->entries().set_rows(rows);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->repaint();
    // Above zero proves that something was painted; without it, a view that read nothing would
    // pass the upper bound.
    EXPECT_GT(view->entries().rows_read(), 0);
    EXPECT_LT(view->entries().rows_read(), 200);
    view->scrollToBottom();
    view->repaint();
    // The bound is wider to leave room for a second screenful at the end, still far from the
    // 10,000 rows in between.
    EXPECT_LT(view->entries().rows_read(), 400);
}
