// Real X windows (Xvfb) of the main window with its meters moving and of the
// animated splash, saved as screenshots under the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "app/splash.h"
#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "support/helpers.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/vu_meter.h"

namespace {

QString screenshot_dir()
{
    const QString bin = qEnvironmentVariable("VELORA_BIN_DIR");
    // Next to the executable check's screenshot: <build>/tests/screenshots.
    QDir dir(bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests"));
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots"));
}

// What the X server shows in `widget`'s area, not what Qt believes it drew.
QImage grab_from_screen(QWidget& widget)
{
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    return widget.screen()->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height()).toImage();
}

int count_pixels(const QImage& image, const std::function<bool(QRgb)>& match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixel(x, y));
    return n;
}

bool goldish(QRgb c) { return qRed(c) > 190 && qGreen(c) > 130 && qBlue(c) < 140; }
bool violetish(QRgb c) { return qBlue(c) > 180 && qRed(c) < 190 && qGreen(c) < 150; }


class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run through scripts/test.sh)";
    }
};

}  // namespace

TEST_F(ScreenshotTest, MainWindowWithMetersPlaying)
{
    TempAppDir dir;
    const std::unique_ptr<VeloraMusicRizad> made = make_main_window(dir.context());
    VeloraMusicRizad& window = *made;
    // Playback is not part of this check: the meters are driven directly and
    // the poll, which would report "not playing", is held.
    window.playback().progress_timer()->stop();
    window.vu_meter->timer->stop();
    window.eq_visualizer->timer->stop();
    window.vu_meter->set_random_source(RandomSource(42));
    window.eq_visualizer->set_random_source(RandomSource(43));
    window.vu_meter->set_playing(true);
    window.eq_visualizer->set_playing(true);
    for (int i = 0; i < 150; ++i) {
        window.vu_meter->tick();
        window.eq_visualizer->tick();
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);  // let the window manager-less server settle the first paint

    const QImage full = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(full.isNull());
    EXPECT_TRUE(full.save(screenshot_dir() + QStringLiteral("/main_window_playing.png")));

    grab_from_screen(*window.vu_meter).save(screenshot_dir() + QStringLiteral("/vu_meter_playing.png"));
    grab_from_screen(*window.eq_visualizer).save(screenshot_dir() + QStringLiteral("/eq_bars_playing.png"));
    // Checks read the widgets' own rendering: other tests may show windows
    // on the same X server at the same time and cover parts of the screen.
    const QImage vu = window.vu_meter->grab().toImage();
    const QImage spectrum = window.eq_visualizer->grab().toImage();
    // Gold needles and hubs, violet-to-gold bars.
    EXPECT_GT(count_pixels(vu, goldish), 100);
    EXPECT_GT(count_pixels(spectrum, violetish), 500);
}

TEST_F(ScreenshotTest, MainWindowWithATrackPlaying)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        GTEST_SKIP() << "no PulseAudio daemon (scripts/test.sh starts one)";
    TempAppDir dir;
    try {
        dir.context().playback = {load_system_vlc(EngineFolders{dir.path(), QString(), QString()}), QString()};
    } catch (const VlcError& e) {
        GTEST_SKIP() << "no system libVLC: " << e.what();
    }

    const QString track = dir.file(QStringLiteral("tone.wav"));
    write_tone(track, 330.0, 30.0, 0.25);
    const std::unique_ptr<VeloraMusicRizad> made = make_main_window(dir.context());
    VeloraMusicRizad& window = *made;
    ASSERT_TRUE(window.playback().vlc_ready()) << window.playback().vlc_error().toStdString();
    Database& db = window.library().database();
    db.query(QStringLiteral("INSERT INTO music_tracks (path, title, artist) VALUES (?, ?, ?)"),
             {track, QStringLiteral("Tonalité d'essai"), QStringLiteral("Velora")});
    db.commit();
    const qint64 id = db.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
    window.library().reload_catalogue();
    window.load_tracks();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The real path: the play command, the 250 ms poll, the meters' own timers.
    window.playback().play_track_by_id(id);
    QTest::qWait(2500);
    ASSERT_TRUE(window.playback().is_current_playing()) << "libVLC did not start the tone";
    EXPECT_TRUE(window.vu_meter->playing);
    EXPECT_TRUE(window.eq_visualizer->playing);
    EXPECT_GT(window.vu_meter->energy, 0.5);
    EXPECT_GT(std::max(window.vu_meter->level_l, window.vu_meter->level_r), 0.05);
    EXPECT_GT(*std::max_element(window.eq_visualizer->levels.cbegin(), window.eq_visualizer->levels.cend()), 0.05);
    window.screen()->grabWindow(window.winId()).save(screenshot_dir() + QStringLiteral("/main_window_track_playing.png"));

    window.playback().stop_playback();
    EXPECT_FALSE(window.vu_meter->playing);
    EXPECT_FALSE(window.eq_visualizer->playing);
}

TEST_F(ScreenshotTest, AnimatedSplash)
{
    VeloraMusicSplash splash;
    splash.timer->stop();
    for (int i = 0; i < 70; ++i)
        splash.tick();
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    QTest::qWait(300);

    EXPECT_TRUE(grab_from_screen(splash).save(screenshot_dir() + QStringLiteral("/animated_splash.png")));
    // The play triangle sits just right of the emblem's centre (410, 222).
    const QImage own = splash.grab().toImage();
    EXPECT_TRUE(goldish(own.pixel(415, 222)));
    const QRect area = splash.screen()->availableGeometry();
    EXPECT_LE(std::abs(splash.geometry().center().x() - area.center().x()), 1);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // These checks are about real windows: use the X server when there is one.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    test_app().setStyleSheet(STYLE);  // as start-up applies it
    return RUN_ALL_TESTS();
}
