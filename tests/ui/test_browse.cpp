// Browsing by album, artist, genre and folder in the real window over a real
// catalogue file: the way back keeps the scroll and the search, the search
// narrows every view, an album page groups its discs, and the keyboard
// walks the cards.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "grid_fixture.h"
#include "library/covers/covers.h"
#include "library/current/library_files.h"
#include "library/store/album_index.h"
#include "ui/album_page.h"
#include "ui/browse_card.h"
#include "ui/card_grid_view.h"
#include "ui/style.h"

namespace {
using View = VeloraMusicRizad::View;

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        music = QDir(dir.path()).filePath(QStringLiteral("music"));
        QVector<TrackFixture> tracks;
        const auto add = [&](const QString& folder, const QString& file, const QString& title, const QString& artist,
                             const QString& album, const QString& genre) {
            TrackFixture t;
            t.path = music + QLatin1Char('/') + folder + QLatin1Char('/') + file;
            t.title = title;
            t.artist = artist;
            t.album = album;
            t.genre = genre;
            t.year = QStringLiteral("1999");
            t.duration = 180 + tracks.size() % 60;
            // One cover per folder, as the scan gives them.
            const QString cover = QDir(cover_settings().covers_dir).filePath(QStringLiteral("%1.jpg").arg(qHash(folder), 16, 16, QLatin1Char('0')));
            if (!QFile::exists(cover))
                write_jpeg(cover, QColor::fromHsv(int(qHash(folder) % 360), 150, 210), 300);
            t.cover_path = cover;
            tracks << t;
        };
        // 40 albums by 8 artists, three tracks each, then a two-disc album
        // split into CD1 and CD2, and a compilation of two artists.
        for (int a = 0; a < 40; ++a)
            for (int t = 1; t <= 3; ++t)
                add(QStringLiteral("Artiste %1/Album %2").arg(a % 8).arg(a, 2, 10, QLatin1Char('0')),
                    QStringLiteral("%1 piste.mp3").arg(t), QStringLiteral("Chanson %1-%2").arg(a).arg(t),
                    QStringLiteral("Artiste %1").arg(a % 8), QStringLiteral("Album %1").arg(a, 2, 10, QLatin1Char('0')),
                    a % 2 ? QStringLiteral("Jazz") : QStringLiteral("Rock; Pop"));
        add("Zoé/Double/CD1", "01.mp3", "Ouverture", "Zoé", "Double", "Rock");
        add("Zoé/Double/CD1", "02.mp3", "Second", "Zoé", "Double", "Rock");
        add("Zoé/Double/CD2", "01.mp3", "Reprise", "Zoé", "Double", "Rock");
        add("Mix", "01.mp3", "Premier du mix", "Zoé", "Le Mix", "Rock");
        add("Mix", "02.mp3", "Second du mix", "Artiste 1", "Le Mix", "Rock");
        ids = write_tracks(dir.paths().db_file, tracks);
        Database db;
        db.open(dir.paths().db_file);
        create_library_tables(db);
        remember_library_folder(db, music);
        set_track_missing(db, ids[121], true);  // the double album's second track
        db.commit();
        window = make_main_window(dir.context());
        window->set_dialogs(std::make_unique<RecordingDialogs>());
        window->resize(1440, 860);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }

    // The index of the first card whose row shows at the viewport's top.
    qsizetype first_in_view()
    {
        for (qsizetype i : window->browse_view->built_indexes())
            if (window->browse_view->card_at(i)->geometry().bottom() >= bar()->value())
                return i;
        return -1;
    }

    void nav(const QString& key)
    {
        for (const auto& [k, button] : window->nav_buttons)
            if (k == key)
                QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    BrowseCard* card(qsizetype index)
    {
        window->browse_view->scroll_to_index(index);
        settle();
        return qobject_cast<BrowseCard*>(window->browse_view->card_at(index));
    }

    QStringList titles()
    {
        QStringList out;
        if (!window->browse_view || !window->browse_view->isVisible())
            return out;  // the view shows its empty text
        for (qsizetype i = 0; i < window->browse_view->count(); ++i)
            if (BrowseCard* c = card(i))
                out << c->content().title;
        return out;
    }

    int album_named(const QString& title)
    {
        const auto& albums = window->album_index()->albums();
        for (size_t i = 0; i < albums.size(); ++i)
            if (albums[i].title == title)
                return static_cast<int>(i);
        return -1;
    }

    QScrollBar* bar() { return window->scroll->verticalScrollBar(); }

    TempAppDir dir;
    QString music;
    QVector<qint64> ids;
    std::unique_ptr<VeloraMusicRizad> window;
};

TEST_F(BrowseTest, EveryWayBackReturnsToTheSameScrollAndSearch)
{
    const std::pair<const char*, std::function<void(VeloraMusicRizad&)>> ways[] = {
        {"Retour", [](VeloraMusicRizad& w) { QTest::mouseClick(w.back_btn, Qt::LeftButton); }},
        {"Backspace", [](VeloraMusicRizad& w) { QTest::keyClick(w.scroll, Qt::Key_Backspace); }},
        {"Alt+Left", [](VeloraMusicRizad& w) { QTest::keyClick(w.scroll, Qt::Key_Left, Qt::AltModifier); }},
        {"mouse back button", [](VeloraMusicRizad& w) {
             QTest::mousePress(w.scroll->viewport(), Qt::BackButton);
             QTest::mouseRelease(w.scroll->viewport(), Qt::BackButton);
         }},
    };
    nav(QStringLiteral("albums"));
    ASSERT_EQ(window->current_view(), View::Albums);
    ASSERT_EQ(window->browse_view->count(), 42);
    ASSERT_GT(bar()->maximum(), 0);
    for (const auto& [name, back] : ways) {
        SCOPED_TRACE(name);
        const int scrolled = bar()->maximum() / 2;
        bar()->setValue(scrolled);
        settle();
        BrowseCard* target = card(window->browse_view->built_indexes().last());
        ASSERT_NE(target, nullptr);
        const qsizetype first_shown = first_in_view();
        const QString title = target->content().title;
        const int scroll_before = bar()->value();
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
        ASSERT_EQ(window->current_view(), View::Album);
        ASSERT_NE(window->album_page, nullptr);
        EXPECT_EQ(window->album_page->title_label->text(), title);
        EXPECT_TRUE(window->back_btn->isVisible());

        back(*window);
        settle();

        EXPECT_EQ(window->current_view(), View::Albums);
        EXPECT_EQ(bar()->value(), scroll_before);
        EXPECT_EQ(first_in_view(), first_shown);
        EXPECT_FALSE(window->back_btn->isVisible());
        EXPECT_EQ(window->history_depth(), 0);
    }

    // The search typed before opening comes back with the grid it narrowed;
    // the page itself opened whole.
    window->search->setText(QStringLiteral("zoé"));
    settle();
    ASSERT_EQ(titles(), (QStringList{"Double", "Le Mix"}));
    QTest::mouseClick(card(0), Qt::LeftButton);
    settle();
    EXPECT_TRUE(window->search->text().isEmpty());
    EXPECT_EQ(window->album_page->track_ids().size(), 3);
    EXPECT_TRUE(window->go_back());
    settle();
    EXPECT_EQ(window->search->text(), QStringLiteral("zoé"));
    EXPECT_EQ(titles(), (QStringList{"Double", "Le Mix"}));
    // A new search starts at the top.
    window->search->clear();
    bar()->setValue(bar()->maximum());
    QTest::keyClicks(window->search, QStringLiteral("a"));
    settle();
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(BrowseTest, AnAlbumPageGroupsItsDiscsAndShowsOtherArtistsAndMissingTracks)
{
    nav(QStringLiteral("albums"));
    window->open_album(album_named(QStringLiteral("Double")));
    settle();
    AlbumPage* page = window->album_page;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->disc_headers(), (QStringList{"Disque 1", "Disque 2"}));
    EXPECT_EQ(page->track_ids(), (QVector<qint64>{ids[120], ids[121], ids[122]}));
    EXPECT_EQ(page->artist_label->text(), QStringLiteral("Zoé"));
    EXPECT_TRUE(page->info_label->text().contains(QStringLiteral("Rock")));
    const QVector<AlbumTrackLine*>& lines = page->lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0]->number_label->text(), QStringLiteral("1"));
    EXPECT_EQ(lines[2]->number_label->text(), QStringLiteral("1"));  // numbered again on disc 2
    EXPECT_EQ(lines[0]->artist_label, nullptr);  // the album artist's own track
    EXPECT_TRUE(lines[1]->missing());
    EXPECT_FALSE(lines[0]->missing());
    EXPECT_EQ(lines[1]->property("missing").toBool(), true);

    // A compilation names each track's artist; one disc has no header.
    window->go_back();
    window->open_album(album_named(QStringLiteral("Le Mix")));
    settle();
    page = window->album_page;
    EXPECT_TRUE(page->disc_headers().isEmpty());
    ASSERT_EQ(page->lines().size(), 2);
    ASSERT_NE(page->lines()[1]->artist_label, nullptr);
    EXPECT_EQ(page->lines()[1]->artist_label->text(), QStringLiteral("Artiste 1"));

    // The page narrows itself to the search; « Tout lire » plays what it lists.
    QTest::keyClicks(window->search, QStringLiteral("second"));
    settle();
    EXPECT_EQ(window->album_page->track_ids(), QVector<qint64>{ids[124]});
    EXPECT_EQ(window->listed_track_ids(), QVector<qint64>{ids[124]});

    // The card menu of a line is the grid's.
    emit window->album_page->lines()[0]->menu_requested(ids[124], window->mapToGlobal(QPoint(50, 50)));
    ASSERT_NE(window->card_menu, nullptr);
    QStringList entries;
    for (QAction* a : window->card_menu->actions())
        entries << a->text();
    EXPECT_TRUE(entries.contains(QStringLiteral("Lire ensuite")));
    window->card_menu->close();
}

TEST_F(BrowseTest, TheSearchNarrowsEveryViewAndPlayAllTakesWhatIsListed)
{
    const struct {
        const char* nav;
        const char* search;
        QStringList titles;
    } cases[] = {
        // By their tracks, in the grid's order: album artist, then year and title.
        {"albums", "chanson 7-2", {"Album 17", "Album 27", "Album 37", "Album 07"}},
        {"albums", "ouverture", {"Double"}},
        {"albums", "ZOE", {"Double", "Le Mix"}},  // by album artist or a track's artist, folded
        {"artists", "zoe", {"Zoé", "Artistes divers"}},
        {"artists", "divers", {"Artistes divers"}},
        {"genres", "po", {"Pop"}},
        {"genres", "metal", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nav) + " / " + c.search);
        nav(QString::fromLatin1(c.nav));
        window->search->setText(QString::fromUtf8(c.search));
        settle();
        EXPECT_EQ(titles(), c.titles);
        window->search->clear();
        settle();
    }

    // « Tout lire » on a narrowed album grid: every track of the listed
    // albums, album after album, each in album order.
    nav(QStringLiteral("albums"));
    window->search->setText(QStringLiteral("zoé"));
    settle();
    EXPECT_EQ(window->listed_track_ids(), (QVector<qint64>{ids[120], ids[121], ids[122], ids[123], ids[124]}));
    // The genres of « Rock; Pop » count in both.
    window->search->clear();
    nav(QStringLiteral("genres"));
    EXPECT_EQ(titles(), (QStringList{"Jazz", "Pop", "Rock"}));
}

TEST_F(BrowseTest, TheArtistPageListsOwnAlbumsThenCompilationsAndAllTitles)
{
    nav(QStringLiteral("artists"));
    const QStringList names = titles();
    const int zoe = static_cast<int>(names.indexOf(QStringLiteral("Zoé")));
    ASSERT_GE(zoe, 0);
    QTest::mouseClick(card(zoe), Qt::LeftButton);
    settle();
    ASSERT_EQ(window->current_view(), View::Artist);
    EXPECT_EQ(titles(), (QStringList{"Double", "Le Mix"}));
    EXPECT_TRUE(window->all_titles_btn->isVisible());
    QTest::mouseClick(window->all_titles_btn, Qt::LeftButton);
    settle();
    ASSERT_EQ(window->current_view(), View::ArtistTracks);
    EXPECT_EQ(window->listed_track_ids(), (QVector<qint64>{ids[120], ids[121], ids[122], ids[123]}));
    EXPECT_EQ(window->card_view->count(), 4);
    window->go_back();
    window->go_back();
    settle();
    EXPECT_EQ(window->current_view(), View::Artists);
}

TEST_F(BrowseTest, TheFolderViewWalksTheTreeWithABreadcrumb)
{
    nav(QStringLiteral("folders"));
    ASSERT_EQ(titles(), QStringList{QDir::toNativeSeparators(music)});
    QTest::mouseClick(card(0), Qt::LeftButton);
    settle();
    QStringList top = titles();
    ASSERT_EQ(top.size(), 10);  // eight artists, Mix and Zoé: folders only at this level
    EXPECT_EQ(top.first(), QStringLiteral("Artiste 0"));
    EXPECT_EQ(top.last(), QStringLiteral("Zoé"));
    // The search narrows a level to the names that match.
    window->search->setText(QStringLiteral("zo"));
    settle();
    EXPECT_EQ(titles(), QStringList{"Zoé"});
    window->search->clear();
    settle();
    QTest::mouseClick(card(9), Qt::LeftButton);  // Zoé
    settle();
    QTest::mouseClick(card(0), Qt::LeftButton);  // Double
    settle();
    EXPECT_EQ(titles(), (QStringList{"CD1", "CD2"}));
    EXPECT_TRUE(window->crumbs->isVisible());
    EXPECT_TRUE(window->view_play_btn->isVisible());
    // « Lire ce dossier » plays every track below, in the order shown.
    EXPECT_EQ(window->listed_track_ids(), (QVector<qint64>{ids[120], ids[121], ids[122]}));
    QTest::mouseClick(card(0), Qt::LeftButton);  // CD1: its tracks by file name
    settle();
    EXPECT_EQ(titles(), (QStringList{"Ouverture", "Second"}));
    EXPECT_TRUE(card(1)->content().dimmed);
    // A crumb opens its level.
    QList<QPushButton*> crumbs = window->crumbs->findChildren<QPushButton*>();
    QPushButton* zoe = nullptr;
    for (QPushButton* crumb : crumbs)
        if (crumb->text() == QStringLiteral("Zoé"))
            zoe = crumb;
    ASSERT_NE(zoe, nullptr);
    QTest::mouseClick(zoe, Qt::LeftButton);
    settle();
    EXPECT_EQ(titles(), QStringList{"Double"});
}

// A new grouping (a scan, a pass) renumbers the albums: the page shown
// finds its album again, and one whose album is gone gives way to the grid.
TEST_F(BrowseTest, AnAlbumPageFollowsTheGroupingsThroughChanges)
{
    nav(QStringLiteral("albums"));
    window->open_album(album_named(QStringLiteral("Le Mix")));
    settle();
    ASSERT_EQ(window->album_page->title_label->text(), QStringLiteral("Le Mix"));
    Database& db = window->library().database();
    // An album that sorts first shifts every other one.
    db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album) VALUES (?, ?, ?, ?)"),
               {music + QStringLiteral("/Aaron/Premier/01.mp3"), QStringLiteral("Un"), QStringLiteral("Aaron"),
                QStringLiteral("Premier")});
    db.commit();
    ASSERT_TRUE(window->library().reload_catalogue());
    settle();
    ASSERT_EQ(window->current_view(), View::Album);
    EXPECT_EQ(window->album_page->title_label->text(), QStringLiteral("Le Mix"));
    EXPECT_EQ(window->current_place().index, album_named(QStringLiteral("Le Mix")));

    db.execute(QStringLiteral("DELETE FROM music_tracks WHERE album = ?"), {QStringLiteral("Le Mix")});
    db.commit();
    ASSERT_TRUE(window->library().reload_catalogue());
    settle();
    EXPECT_EQ(window->current_view(), View::Albums);
    EXPECT_EQ(window->browse_view->count(), 42);  // 40, the double album and Aaron's
    EXPECT_EQ(window->history_depth(), 0);
}

// Pictures of each view at a laptop's and a desktop's size, for the README
// (docs/screens): the album grid, a two-disc album's page, the artist grid
// and a folder's level. Each shows what it is for.
TEST_F(BrowseTest, ScreensOfEachView)
{
    const QString bin = qEnvironmentVariable("VELORA_BIN_DIR");
    QDir out(bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests"));
    out.mkpath(QStringLiteral("screenshots/browse"));
    out.cd(QStringLiteral("screenshots/browse"));
    for (const auto& [size, name] : {std::pair{QSize(1366, 720), "1366x768"}, std::pair{QSize(1920, 1040), "1920x1080"}}) {
        SCOPED_TRACE(name);
        window->resize(size);
        settle();
        QTest::qWait(100);
        settle();
        const auto save = [&](const char* what) {
            settle();
            window->grab().save(out.filePath(QString::fromLatin1(name) + QLatin1Char('_') + QString::fromLatin1(what) +
                                             QStringLiteral(".png")));
        };
        nav(QStringLiteral("albums"));
        EXPECT_GE(window->browse_view->built_indexes().size(), window->browse_view->columns());
        save("albums");
        window->open_album(album_named(QStringLiteral("Double")));
        settle();
        // The disc headings in view below the page's heading: the first at least.
        const QRect viewport(window->scroll->viewport()->mapTo(window.get(), QPoint()), window->scroll->viewport()->size());
        const QList<QLabel*> headers = window->album_page->findChildren<QLabel*>(QStringLiteral("DiscHeader"));
        ASSERT_EQ(headers.size(), 2);
        for (QLabel* header : headers.mid(0, size.height() > 1000 ? 2 : 1))
            EXPECT_TRUE(viewport.contains(QRect(header->mapTo(window.get(), QPoint()), header->size())));
        save("album_two_discs");
        nav(QStringLiteral("artists"));
        save("artists");
        nav(QStringLiteral("folders"));
        QTest::mouseClick(card(0), Qt::LeftButton);
        settle();
        QTest::mouseClick(card(9), Qt::LeftButton);  // Zoé
        settle();
        QTest::mouseClick(card(0), Qt::LeftButton);  // Double
        settle();
        QTest::mouseClick(card(0), Qt::LeftButton);  // CD1
        settle();
        save("folders");
    }
}

TEST_F(BrowseTest, TheKeyboardWalksTheCardsOpensAndComesBack)
{
    nav(QStringLiteral("albums"));
    window->scroll->setFocus();
    const int columns = window->browse_view->columns();
    QTest::keyClick(window->scroll, Qt::Key_Right);
    QTest::keyClick(window->scroll, Qt::Key_Down);
    settle();
    EXPECT_EQ(window->browse_view->selected_id(), window->browse_view->id_at(columns + 1));
    BrowseCard* marked = card(columns + 1);
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->property("selected").toBool());
    // Far down: the grid scrolls to keep the card in view.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(window->scroll, Qt::Key_Down);
    settle();
    const qsizetype at = window->browse_view->index_of(window->browse_view->selected_id());
    EXPECT_GT(bar()->value(), 0);
    ASSERT_NE(window->browse_view->card_at(at), nullptr);
    const QString title = qobject_cast<BrowseCard*>(window->browse_view->card_at(at))->content().title;

    QTest::keyClick(window->scroll, Qt::Key_Return);
    settle();
    ASSERT_EQ(window->current_view(), View::Album);
    EXPECT_EQ(window->album_page->title_label->text(), title);
    QTest::keyClick(window->scroll, Qt::Key_Down);
    EXPECT_EQ(window->album_page->selected(), window->album_page->track_ids().value(1));

    // Ctrl+F still goes to the search, whose Backspace edits the text.
    QTest::keyClick(window->scroll, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->search->hasFocus());
    QTest::keyClicks(window->search, QStringLiteral("ab"));
    QTest::keyClick(window->search, Qt::Key_Backspace);
    EXPECT_EQ(window->search->text(), QStringLiteral("a"));
    EXPECT_EQ(window->current_view(), View::Album);

    window->scroll->setFocus();
    QTest::keyClick(window->scroll, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(window->current_view(), View::Albums);
    EXPECT_EQ(window->browse_view->index_of(window->browse_view->selected_id()), at);  // the card it left

    // The track grid's arrows move the selection the same way.
    nav(QStringLiteral("all"));
    window->scroll->setFocus();
    // The track selected on the album page stays selected: start from the first card.
    window->select_track(window->card_view->id_at(0));
    QTest::keyClick(window->scroll, Qt::Key_Down);
    EXPECT_EQ(window->playback().selected_track_id(), window->card_view->id_at(window->card_view->columns()));
    QTest::keyClick(window->scroll, Qt::Key_Left);
    EXPECT_EQ(window->playback().selected_track_id(), window->card_view->id_at(window->card_view->columns() - 1));
    QTest::keyClick(window->scroll, Qt::Key_Up);
    QTest::keyClick(window->scroll, Qt::Key_Up);  // stops at the first row
    EXPECT_EQ(window->playback().selected_track_id(), window->card_view->id_at(0));
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    init_cover_pipeline(argv[0], {});
    test_app().setStyleSheet(STYLE);
    return RUN_ALL_TESTS();
}
