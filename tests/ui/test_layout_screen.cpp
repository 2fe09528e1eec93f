// The window at the sizes people run it at, in a real X window (Xvfb): whole
// rows of cards show without scrolling, the equalizer's sliders and value
// labels and the two meters never overlap or get cut, and the wheel moves
// the grid by a good part of a card. Screenshots go under the build folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <map>

#include "grid_fixture.h"
#include "library/covers/covers.h"
#include "library/store/album_index.h"
#include "ui/album_page.h"
#include "ui/browse_card.h"
#include "library/playlists/playlist_controller.h"
#include "ui/card_grid_view.h"
#include "ui/live_eq_bars.h"
#include "ui/playlists_section.h"
#include "ui/style.h"
#include "ui/track_card.h"
#include "ui/vu_meter.h"

namespace {

QString screenshot_dir()
{
    const QString bin = qEnvironmentVariable("VELORA_BIN_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests"));
    dir.mkpath(QStringLiteral("screenshots/layout"));
    return dir.filePath(QStringLiteral("screenshots/layout"));
}

QRect in_window(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

class LayoutScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run through scripts/test.sh)";
        QVector<TrackFixture> tracks = numbered_tracks(60);
        for (int i = 0; i < tracks.size(); ++i) {
            if (i % 10 == 0)
                write_jpeg(QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(i / 10, 16, 16, QLatin1Char('0'))),
                           QColor::fromHsv((i * 37) % 360, 160, 200), 500);
            tracks[i].cover_path = QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(i / 10, 16, 16, QLatin1Char('0')));
            tracks[i].artist = QStringLiteral("Artiste au nom assez long pour deux lignes %1").arg(i % 4);
            tracks[i].year = QStringLiteral("1999");
            tracks[i].genre = QStringLiteral("Rock");
            tracks[i].duration = 200 + i;
        }
        // One track whose every text is longer than any line it gets.
        tracks[1].title = QStringLiteral("Drascula: The Vampire Strikes Back, Original Soundtrack, Remastered Edition");
        tracks[1].artist = QStringLiteral("Alcachofa Soft featuring the Whole Orchestra of the Vampire's Castle");
        tracks[1].album = QStringLiteral("Drascula: The Vampire Strikes Back (Complete Recordings)");
        ids = write_tracks(dir.paths().db_file, tracks);
        window = make_main_window(dir.context());
    }

    void show_at(QSize size)
    {
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        QTest::qWait(150);
        settle();
    }

    void save(const QString& name)
    {
        window->grab().save(screenshot_dir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Grid rows whose every card, title included, lies inside the grid's viewport.
    int whole_rows()
    {
        CardGridView* view = window->card_view;
        const QRect viewport = in_window(window->scroll->viewport(), window.get());
        int whole = 0;
        for (qsizetype first = 0; first < view->count(); first += view->columns()) {
            bool row_whole = true;
            for (qsizetype i = first; i < std::min(view->count(), first + view->columns()); ++i) {
                auto* card = static_cast<TrackCard*>(view->card_at(i));
                if (!card || !card->isVisible() || !viewport.contains(in_window(card, window.get())) ||
                    !viewport.contains(in_window(card->title_label, window.get())))
                    row_whole = false;
            }
            whole += row_whole;
        }
        return whole;
    }

    // Every slider's full travel and value label, and both meters, inside
    // the panel and clear of each other.
    void expect_studio_clear()
    {
        const QRect panel = in_window(window->hero, window.get());
        const QRect spectrum = in_window(window->eq_visualizer, window.get());
        const QRect meter = in_window(window->vu_meter, window.get());
        EXPECT_TRUE(panel.contains(spectrum)) << "spectrum cut";
        EXPECT_TRUE(panel.contains(meter)) << "VU meter cut";
        EXPECT_FALSE(spectrum.intersects(meter)) << "meters overlap";
        EXPECT_GE(meter.height(), window->vu_meter->minimumHeight());
        EXPECT_GE(spectrum.height(), window->eq_visualizer->minimumHeight());
        EXPECT_GE(meter.width(), 400);
        EXPECT_GE(spectrum.width(), 240);
        for (int i = 0; i < window->eq_sliders.size(); ++i) {
            SCOPED_TRACE(i);
            for (const QWidget* part : {static_cast<const QWidget*>(window->eq_sliders[i]),
                                        static_cast<const QWidget*>(window->eq_value_labels[i])}) {
                const QRect r = in_window(part, window.get());
                EXPECT_TRUE(part->isVisible());
                EXPECT_TRUE(panel.contains(r));
                EXPECT_FALSE(r.intersects(spectrum)) << "under the spectrum";
                EXPECT_FALSE(r.intersects(meter)) << "under the VU meter";
            }
            EXPECT_EQ(window->eq_sliders[i]->height(), 138);
        }
    }

    // The transport and mix controls (and, in the full panel, the preset):
    // each shown whole inside the panel, none over another.
    void expect_commands_clear()
    {
        std::vector<QWidget*> parts = {window->prev_btn,    window->play_btn,       window->next_btn,
                                       window->stop_btn,    window->time_label,     window->volume,
                                       window->automix_btn, window->crossfade_combo, window->equal_loudness_check,
                                       window->end_mix_check};
        if (window->compact_layout())
            parts.push_back(window->studio_btn);
        else
            parts.insert(parts.end(), {window->eq_combo, window->pro_visual_check});
        const QRect panel = in_window(window->hero, window.get());
        for (size_t i = 0; i < parts.size(); ++i) {
            const QRect r = in_window(parts[i], window.get());
            EXPECT_TRUE(parts[i]->isVisible()) << i;
            EXPECT_TRUE(panel.contains(r)) << i;
            EXPECT_GE(r.width(), parts[i]->minimumSizeHint().width()) << i << " squeezed";
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(r.intersects(in_window(parts[j], window.get()))) << i << " over " << j;
        }
    }

    // Where each control lies in the window, by name.
    std::map<QString, QRect> control_places()
    {
        std::map<QString, QRect> places;
        const std::pair<const char*, QWidget*> controls[] = {
            {"prev", window->prev_btn},           {"play", window->play_btn},
            {"next", window->next_btn},           {"stop", window->stop_btn},
            {"progress", window->progress},       {"volume", window->volume},
            {"automix", window->automix_btn},     {"crossfade", window->crossfade_combo},
            {"equal loudness", window->equal_loudness_check}, {"end mix", window->end_mix_check},
            {"EQ", window->studio_btn},           {"preset", window->eq_combo},
            {"pro visual", window->pro_visual_check}, {"voice", window->voice_button},
            {"show all", window->show_all_btn},   {"folders", window->library_folders_btn},
            {"diagnostic", window->diag_btn},     {"scan", window->scan_btn},
            {"play all", window->play_all_btn},
        };
        for (const auto& [name, widget] : controls)
            if (widget->isVisible())
                places[QString::fromLatin1(name)] = in_window(widget, window.get());
        for (const auto& [key, button] : window->nav_buttons)
            places[key] = in_window(button, window.get());
        return places;
    }

    TempAppDir dir;
    QVector<qint64> ids;
    std::unique_ptr<VeloraMusicRizad> window;
};

// The sizes people run the window at: a laptop screen less its title bar,
// the default window, and a maximised 1920 × 1080 less title bar and panel.
const struct {
    QSize size;
    int rows;
    const char* name;
} WINDOW_SIZES[] = {
    {{1366, 720}, 1, "1366x768"},
    {{1440, 860}, 1, "1440x860"},
    {{1920, 1040}, 2, "1920x1080"},
};

TEST_F(LayoutScreenTest, WholeRowsOfCardsShowAtEverySize)
{
    for (const auto& s : WINDOW_SIZES) {
        SCOPED_TRACE(s.name);
        show_at(s.size);
        save(QString::fromLatin1(s.name));
        EXPECT_TRUE(window->compact_layout());
        EXPECT_GE(whole_rows(), s.rows);
        expect_commands_clear();
        // The window can be made this small: it fits the screen.
        EXPECT_LE(window->minimumSizeHint().width(), s.size.width());
        EXPECT_LE(window->minimumSizeHint().height(), s.size.height());
    }
}

TEST_F(LayoutScreenTest, EqualizerAndMetersNeverOverlap)
{
    // The full panel on a tall window.
    show_at({1920, 1170});
    EXPECT_FALSE(window->compact_layout());
    EXPECT_FALSE(window->studio_btn->isVisible());
    save(QStringLiteral("1920x1200_full_panel"));
    expect_studio_clear();
    expect_commands_clear();

    // The compact panel's drawer, opened on a laptop screen. The first
    // resize stops at the full panel's minimum and switches the layout.
    show_at({1366, 720});
    show_at({1366, 720});
    ASSERT_TRUE(window->compact_layout());
    EXPECT_FALSE(window->studio->isVisible());
    window->studio_btn->click();
    settle();
    QTest::qWait(100);
    settle();
    save(QStringLiteral("1366x768_equalizer_open"));
    expect_studio_clear();
    // The preset lives in the drawer here, above the spectrum.
    const QRect preset = in_window(window->eq_combo, window.get());
    EXPECT_TRUE(window->eq_combo->isVisible());
    EXPECT_TRUE(in_window(window->hero, window.get()).contains(preset));
    EXPECT_FALSE(preset.intersects(in_window(window->eq_visualizer, window.get())));
    EXPECT_FALSE(in_window(window->pro_visual_check, window.get()).intersects(in_window(window->eq_visualizer, window.get())));
    EXPECT_EQ(window->height(), 720);  // the drawer did not push the window off the screen
    window->studio_btn->click();
    settle();
    EXPECT_FALSE(window->studio->isVisible());
    EXPECT_GE(whole_rows(), 1);
}

// The equalizer drawer opens inside the window at every size: the window
// keeps its size, open and closed, and the drawer's parts are all in view.
TEST_F(LayoutScreenTest, TheEqualizerDrawerFitsInsideTheWindowAtEverySize)
{
    for (const auto& s : WINDOW_SIZES) {
        SCOPED_TRACE(s.name);
        show_at(s.size);
        show_at(s.size);  // the first resize may stop at the full panel's minimum
        ASSERT_TRUE(window->compact_layout());
        ASSERT_EQ(window->size(), s.size);
        window->studio_btn->setChecked(true);
        settle();
        QTest::qWait(100);
        settle();
        save(QString::fromLatin1(s.name) + QStringLiteral("_equalizer_open"));
        EXPECT_EQ(window->size(), s.size) << "opening the drawer resized the window";
        EXPECT_LE(window->minimumSizeHint().width(), s.size.width());
        EXPECT_LE(window->minimumSizeHint().height(), s.size.height());
        EXPECT_TRUE(window->studio->isVisible());
        expect_studio_clear();
        expect_commands_clear();
        const QRect panel = in_window(window->hero, window.get());
        EXPECT_TRUE(window->rect().contains(panel)) << "the panel runs off the window";
        for (QWidget* part : {static_cast<QWidget*>(window->eq_combo), static_cast<QWidget*>(window->pro_visual_check),
                              static_cast<QWidget*>(window->reset_eq_btn), static_cast<QWidget*>(window->play_all_btn),
                              static_cast<QWidget*>(window->voice_top_btn)})
            EXPECT_TRUE(window->rect().contains(in_window(part, window.get()))) << part->metaObject()->className();
        window->studio_btn->setChecked(false);
        settle();
        EXPECT_EQ(window->size(), s.size) << "closing the drawer left the window resized";
        EXPECT_FALSE(window->studio->isVisible());
    }
}

// The controls stay where they are whatever the window shows: a track whose
// texts overflow, playing, Auto Mix on, voice mode on, long status lines.
TEST_F(LayoutScreenTest, ControlsKeepTheirPlaceThroughStateChanges)
{
    const QSize sizes[] = {{1366, 720}, {1920, 1040}, {1920, 1170}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width() * 10000 + size.height());
        window.reset();
        window = make_main_window(dir.context());
        show_at(size);
        show_at(size);
        const std::map<QString, QRect> before = control_places();

        window->select_track(ids[1]);
        emit window->playback().play_button_text_changed(QStringLiteral("Pause"));
        emit window->playback().automix_changed(true);
        emit window->playback().time_text_changed(QStringLiteral("1:02:05 / 1:10:00"));
        emit window->voice().active_changed(true);
        emit window->voice().status_changed(
            QStringLiteral("Vocal actif · dites : Velora lecture, Velora pause, Velora cherche Metallica..."));
        window->status->setText(
            QStringLiteral("Bibliothèque à jour : 154 ajouté(s), 12 mis à jour · Analyse du volume terminée : 154 titre(s)."));
        settle();
        QTest::qWait(50);
        settle();
        save(QStringLiteral("states_%1x%2").arg(size.width()).arg(size.height()));
        if (size.width() == 1366) {  // the long title is cut at the panel's edge, and whole in its tooltip
            EXPECT_TRUE(window->now_title->elided());
            EXPECT_EQ(window->now_title->toolTip(), window->now_title->text());
        }
        EXPECT_EQ(window->play_btn->text(), QStringLiteral("Pause"));
        EXPECT_EQ(window->automix_btn->objectName(), QStringLiteral("AutoMixOn"));
        const std::map<QString, QRect> after = control_places();
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, place] : before)
            EXPECT_EQ(after.at(name), place) << name.toStdString();
        EXPECT_EQ(window->size(), size);
    }
}

// The side bar's eight entries, and each browsing view, at every size and
// in both panels: whole entries clear of each other, a whole row of cards,
// and the album page's heading and buttons in view.
TEST_F(LayoutScreenTest, EveryBrowsingViewFitsAtEverySize)
{
    struct Size {
        QSize size;
        const char* name;
    };
    const Size sizes[] = {{{1366, 720}, "1366x768"}, {{1440, 860}, "1440x860"}, {{1920, 1040}, "1920x1080"},
                          {{1920, 1170}, "1920x1200"}};
    const auto open = [this](const QString& key) {
        for (const auto& [k, button] : window->nav_buttons)
            if (k == key)
                button->click();
        settle();
    };
    const auto expect_whole_card_row = [this] {
        CardGridView* view = window->browse_view;
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        const QRect viewport = in_window(window->scroll->viewport(), window.get());
        int whole = 0;
        for (qsizetype i = 0; i < std::min<qsizetype>(view->count(), view->columns()); ++i) {
            auto* card = qobject_cast<BrowseCard*>(view->card_at(i));
            whole += card && card->isVisible() && viewport.contains(in_window(card, window.get())) &&
                     viewport.contains(in_window(card->detail_label, window.get()));
        }
        EXPECT_EQ(whole, std::min<qsizetype>(view->count(), view->columns()));
    };
    const auto expect_in_window = [this](QWidget* part, const char* what) {
        EXPECT_TRUE(part->isVisible()) << what;
        EXPECT_TRUE(window->rect().contains(in_window(part, window.get()))) << what;
        EXPECT_GE(part->width(), part->minimumSizeHint().width()) << what << " squeezed";
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.name);
        show_at(s.size);
        show_at(s.size);
        EXPECT_EQ(window->compact_layout(), s.size.height() < VeloraMusicRizad::FULL_LAYOUT_MIN_HEIGHT);
        // Eight entries, each whole and clear of the next, above the tools.
        ASSERT_EQ(window->nav_buttons.size(), 8);
        for (qsizetype i = 0; i < window->nav_buttons.size(); ++i) {
            QPushButton* button = window->nav_buttons[i].second;
            const QRect r = in_window(button, window.get());
            EXPECT_GE(r.height(), button->minimumSizeHint().height()) << i;
            if (i > 0) {
                EXPECT_FALSE(r.intersects(in_window(window->nav_buttons[i - 1].second, window.get()))) << i;
            }
            EXPECT_LT(r.bottom(), in_window(window->diag_btn, window.get()).top()) << i;
        }

        for (const char* key : {"albums", "artists", "genres"}) {
            SCOPED_TRACE(key);
            open(QString::fromLatin1(key));
            expect_whole_card_row();
            expect_in_window(window->view_title, "title");
        }
        open(QStringLiteral("albums"));
        save(QString::fromLatin1(s.name) + QStringLiteral("_albums"));
        window->open_album(0);
        settle();
        ASSERT_NE(window->album_page, nullptr);
        save(QString::fromLatin1(s.name) + QStringLiteral("_album_page"));
        const QRect viewport = in_window(window->scroll->viewport(), window.get());
        for (QWidget* part : {static_cast<QWidget*>(window->album_page->play_button),
                              static_cast<QWidget*>(window->album_page->shuffle_button),
                              static_cast<QWidget*>(window->album_page->title_label)})
            EXPECT_TRUE(viewport.contains(in_window(part, window.get()))) << part->metaObject()->className();
        expect_in_window(window->back_btn, "« Retour »");
        ASSERT_FALSE(window->album_page->lines().isEmpty());
        const AlbumTrackLine* line = window->album_page->lines().first();
        EXPECT_TRUE(viewport.contains(in_window(line->favorite_button, window.get()))) << "a line's ♥ out of view";
        EXPECT_GE(line->title_label->width(), 150);

        // A folder's level: its tracks as cards, the breadcrumb and « Lire ce dossier » in the heading.
        open(QStringLiteral("folders"));
        expect_whole_card_row();
        QTest::mouseClick(window->browse_view->card_at(0), Qt::LeftButton);
        settle();
        expect_whole_card_row();
        expect_in_window(window->view_play_btn, "« Lire ce dossier »");
        expect_in_window(window->crumbs, "breadcrumb");
        save(QString::fromLatin1(s.name) + QStringLiteral("_folder"));
        EXPECT_EQ(window->size(), s.size) << "a view resized the window";
    }
}

// The side bar holds the view entries, the « Playlists » section (its list
// showing a few rows, scrolling past them) and the tools, each whole and none
// over another, down to 1366 × 768.
TEST_F(LayoutScreenTest, TheSideBarFitsThePlaylistsSectionAtEverySize)
{
    PlaylistController& lists = window->library().playlists();
    for (int i = 0; i < 14; ++i)
        lists.create_playlist(QStringLiteral("Playlist au nom plutôt long numéro %1").arg(i));
    for (const auto& s : WINDOW_SIZES) {
        SCOPED_TRACE(s.name);
        show_at(s.size);
        const QWidget* side = window->findChild<QWidget*>(QStringLiteral("SideBar"));
        ASSERT_NE(side, nullptr);
        const QRect bar = in_window(side, window.get());
        std::vector<std::pair<QString, QWidget*>> parts;
        for (const auto& [key, button] : window->nav_buttons)
            parts.push_back({key, button});
        PlaylistsSection* section = window->playlists_section;
        const std::pair<QString, QWidget*> below[] = {
            {"add", section->add_button},          {"list", section->list},
            {"diagnostic", window->diag_btn},      {"show all", window->show_all_btn},
            {"folders", window->library_folders_btn}, {"voice", window->voice_button},
            {"voice status", window->voice_status}, {"status", window->status}};
        parts.insert(parts.end(), std::begin(below), std::end(below));
        for (size_t i = 0; i < parts.size(); ++i) {
            const QRect r = in_window(parts[i].second, window.get());
            const std::string name = parts[i].first.toStdString();
            EXPECT_TRUE(parts[i].second->isVisible()) << name;
            EXPECT_TRUE(bar.contains(r)) << name;
            // The list scrolls: its rows are checked below instead.
            if (parts[i].second != section->list) {
                EXPECT_GE(r.height(), parts[i].second->minimumSizeHint().height()) << name << " squeezed";
            }
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(r.intersects(in_window(parts[j].second, window.get())))
                    << name << " over " << parts[j].first.toStdString();
        }
        // At least three playlists in view; the rest a scroll away.
        const int row = section->list->sizeHintForRow(0);
        EXPECT_GE(section->list->viewport()->height(), 3 * row);
        EXPECT_EQ(section->list->count(), lists.playlists().size());
        save(QStringLiteral("%1_side_bar_playlists").arg(QString::fromLatin1(s.name)));
    }
}

TEST_F(LayoutScreenTest, AWheelNotchScrollsAThirdOfACardAtLeast)
{
    show_at({1440, 860});
    QScrollBar* bar = window->scroll->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    QWidget* viewport = window->scroll->viewport();
    const QPoint at = viewport->rect().center();
    QWheelEvent notch(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &notch);
    EXPECT_GE(bar->value() * 3, window->card_view->row_height());
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    init_cover_pipeline(argv[0], {});
    test_app().setStyleSheet(STYLE);  // as start-up applies it
    return RUN_ALL_TESTS();
}
