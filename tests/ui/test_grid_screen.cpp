// A real X window: the grid of generated tracks with covers, captured from the
// screen and saved under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>

#include "grid_fixture.h"
#include "library/covers/covers.h"
#include "library/current/library_files.h"
#include "ui/card_grid_view.h"
#include "ui/style.h"
#include "ui/track_card.h"

namespace {

TEST(GridScreen, ScreenshotOfAGridWithCovers)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    TempAppDir dir;
    const QList<QColor> colours = {QColor(200, 40, 40), QColor(40, 160, 70), QColor(40, 90, 210),
                                   QColor(220, 170, 40), QColor(150, 60, 200), QColor(30, 170, 170)};
    QVector<TrackFixture> tracks;
    for (int i = 0; i < 14; ++i) {
        TrackFixture t;
        t.path = QStringLiteral("/music/Album %1/%2 - Morceau.mp3").arg(i / 3).arg(i + 1);
        t.title = i == 4 ? QString() : QStringLiteral("Morceau numéro %1").arg(i + 1);
        t.artist = i % 5 == 2 ? QString() : QStringLiteral("Artiste %1").arg(i % 4);
        t.album = QStringLiteral("Album %1").arg(i / 3);
        t.year = QString::number(1990 + i);
        t.genre = i % 2 ? QStringLiteral("Rock") : QStringLiteral("Jazz");
        t.duration = 150 + 17 * i;
        t.favorite = i % 4 == 1;
        t.play_count = i % 3;
        // Two tracks in three get a cleaned cover; the others show the placeholder.
        if (i % 3 != 2) {
            t.cover_path = QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(i, 16, 16, QLatin1Char('0')));
            write_jpeg(t.cover_path, colours[i % colours.size()], 600);
        }
        tracks << t;
    }
    write_tracks(dir.paths().db_file, tracks);

    const std::unique_ptr<VeloraMusicRizad> made = make_main_window(dir.context());
    VeloraMusicRizad& window = *made;
    window.resize(1500, 960);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    QTest::qWait(200);
    settle();

    const QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    ASSERT_FALSE(shot.isNull());
    const QString out = QDir(qEnvironmentVariable("VELORA_BIN_DIR")).absoluteFilePath(QStringLiteral("../grid_screenshot.png"));
    ASSERT_TRUE(shot.save(out)) << out.toStdString();
    std::printf("screenshot: %s\n", qPrintable(QDir::cleanPath(out)));

    // What the screen shows inside the covers: the placeholder for a track
    // without one, and the picture for a cover the sanitiser accepts.
    auto* first = qobject_cast<TrackCard*>(window.card_view->card_at(0));
    ASSERT_NE(first, nullptr);
    const QImage image = shot.toImage();
    const QPoint centre = first->cover->mapTo(&window, first->cover->rect().center());
    const QColor seen(image.pixel(centre));
    // Empty artists sort first, so the first card is the third track, which
    // has no cover; the check on a real cover takes the first card with one.
    TrackCard* with_cover = nullptr;
    for (qsizetype i = 0; i < window.card_view->count() && !with_cover; ++i) {
        auto* card = qobject_cast<TrackCard*>(window.card_view->card_at(i));
        if (card && !card->row.cover_path.isEmpty())
            with_cover = card;
    }
    ASSERT_NE(with_cover, nullptr);
    EXPECT_TRUE(first->row.cover_path.isEmpty());
    EXPECT_EQ(seen, QColor(0x11, 0x11, 0x11));  // placeholder fill
    const QColor cover_seen(image.pixel(with_cover->cover->mapTo(&window, with_cover->cover->rect().center())));
    if (!sanitize_cover_file(with_cover->row.cover_path).isEmpty()) {
        // The centre of every generated cover is its colour darkened by half.
        qsizetype index = 0;
        while (tracks[index].path != with_cover->row.path)
            ++index;
        const QColor expected = colours[index % colours.size()].darker(200);
        EXPECT_NEAR(cover_seen.red(), expected.red(), 25);
        EXPECT_NEAR(cover_seen.green(), expected.green(), 25);
        EXPECT_NEAR(cover_seen.blue(), expected.blue(), 25);
    } else {
        EXPECT_EQ(cover_seen, QColor(0x11, 0x11, 0x11));
    }
    // Scrolled down a little, the lower half of the cards: badges, texts, buttons.
    window.scroll->verticalScrollBar()->setValue(200);
    settle();
    QTest::qWait(200);
    const QPixmap lower = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    ASSERT_TRUE(lower.save(QDir(QFileInfo(out).path()).filePath(QStringLiteral("grid_screenshot_scrolled.png"))));

    // The count in the heading and the status line agree with the library.
    EXPECT_EQ(window.count->text(), QStringLiteral("14 titres"));
    EXPECT_EQ(window.status->text(), QStringLiteral("14 titre(s) affiché(s)."));
}

// Tracks whose file is gone: their cards are dimmed, cover included, and say
// "Introuvable"; the others look as usual.
TEST(GridScreen, MissingTracksCardsAreDimmedOnScreen)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    TempAppDir dir;
    QVector<TrackFixture> tracks;
    for (int i = 0; i < 6; ++i) {
        TrackFixture t;
        t.path = QStringLiteral("/music/Album/%1 - Morceau.mp3").arg(i + 1);
        t.title = QStringLiteral("Morceau numéro %1").arg(i + 1);
        t.artist = QStringLiteral("Artiste");
        t.album = QStringLiteral("Album");
        t.year = QStringLiteral("2004");
        t.duration = 200 + i;
        t.play_count = i == 1 ? 3 : 0;
        t.favorite = i == 1;
        t.cover_path = QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(i, 16, 16, QLatin1Char('0')));
        write_jpeg(t.cover_path, QColor(40, 160, 210), 600);
        tracks << t;
    }
    const QVector<qint64> ids = write_tracks(dir.paths().db_file, tracks);
    {
        Database db;
        db.open(dir.paths().db_file);
        create_library_tables(db);
        for (const int i : {1, 4})
            db.execute(QStringLiteral("INSERT INTO track_missing (track_id) VALUES (?)"), {ids[i]});
        db.commit();
    }

    const std::unique_ptr<VeloraMusicRizad> made = make_main_window(dir.context());
    VeloraMusicRizad& window = *made;
    window.resize(1500, 960);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    QTest::qWait(200);
    settle();
    const QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    const QString out =
        QDir(qEnvironmentVariable("VELORA_BIN_DIR")).absoluteFilePath(QStringLiteral("../grid_missing_screenshot.png"));
    ASSERT_TRUE(shot.save(out)) << out.toStdString();
    std::printf("screenshot: %s\n", qPrintable(QDir::cleanPath(out)));

    const QImage image = shot.toImage();
    auto brightness = [&](TrackCard* card) {
        const QColor c(image.pixel(card->cover->mapTo(&window, card->cover->rect().center())));
        return c.red() + c.green() + c.blue();
    };
    int dimmed = 0;
    int present = 0;
    for (qsizetype i = 0; i < window.card_view->count(); ++i) {
        auto* card = qobject_cast<TrackCard*>(window.card_view->card_at(i));
        ASSERT_NE(card, nullptr);
        const bool missing = card->row.id == ids[1] || card->row.id == ids[4];
        EXPECT_EQ(card->missing(), missing);
        EXPECT_EQ(card->detail_label->text().startsWith(QStringLiteral("Introuvable • ")), missing);
        (missing ? dimmed : present) = brightness(card);
    }
    // The same picture, faded to about a third on a missing track's card.
    EXPECT_LT(dimmed * 2, present) << dimmed << " against " << present;
}

}  // namespace

int main(int argc, char** argv)
{
    // A real window needs the X server; the offscreen platform is for the other tests.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    test_app().setStyleSheet(STYLE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
