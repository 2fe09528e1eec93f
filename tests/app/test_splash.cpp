// The two splash windows, the animated emblem's clock and picture, and the
// splash phase that reveals the main window.
#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMediaPlayer>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QVideoWidget>
#include <QWindow>
#include <cmath>
#include <stdexcept>

#include "app/splash.h"
#include "support/helpers.h"

namespace {

// Checks that a window sits in the middle of the primary screen's available area, which leaves out
// panels and docks. One pixel of difference is allowed on each axis, because QRect::center() works
// in whole pixels and rounds when the sizes are of different parity.
void expect_centred_on_available_area(const QWidget& widget)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(widget.pos(), widget.size());
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1) << "x";
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1) << "y";
}

// Checks what both splash windows share: no frame, kept on top, a tool window, and no parent.
void expect_splash_flags(const QWidget& widget)
{
    const Qt::WindowFlags flags = widget.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Window types share bits: Qt::SplashScreen contains all the bits of Qt::Tool, so
    // testFlag(Qt::Tool) would accept it too. Masking out the type and comparing it whole accepts
    // Qt::Tool alone.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(widget.parentWidget(), nullptr);
}

// Fires a single-shot timer now instead of waiting for it.
void fire(QTimer& timer) { ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection)); }

}  // namespace

// Each step stands for 16 ms of a 2600 ms run. Opacity is the time left divided by 420, held
// between 0 and 1, while progress fills over the first 2280 ms and then stays at 1. At tick 137,
// 2192 ms have passed and 408 remain, so opacity is 408/420 and progress 2192/2280.
TEST(MusicSplashAnimation, FadesOverTheLastFourHundredTwentyMilliseconds)
{
    // The rows sit on both sides of each change: 136/137 for the start of the fade, 142/143 for
    // progress reaching 1 (2272 ms, then 2288), and 162/163 for the end (2592 ms, then 2608). The
    // 400 row checks that nothing goes below 0 or above 1 long after that.
    const struct {
        int ticks;
        double opacity;
        double progress;
    } cases[] = {
        {1, 1.0, 16.0 / 2280},  {136, 1.0, 2176.0 / 2280}, {137, (2600 - 2192) / 420.0, 2192.0 / 2280},
        {142, (2600 - 2272) / 420.0, 2272.0 / 2280}, {143, (2600 - 2288) / 420.0, 1.0}, {162, 8 / 420.0, 1.0},
        {163, 0.0, 1.0},        {400, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        // A fresh animation for each row, since ticks are counted from zero.
        MusicSplashAnimation a;
        for (int i = 0; i < c.ticks; ++i)
            a.step();
        EXPECT_EQ(a.frame, c.ticks);
        // The phase grows by 0.035 a tick and goes on after the fade: 400 ticks give 14.0.
        EXPECT_NEAR(a.phase, 0.035 * c.ticks, 1e-9);
        EXPECT_NEAR(a.opacity, c.opacity, 1e-12) << "tick " << c.ticks;
        EXPECT_NEAR(a.progress(), c.progress, 1e-12) << "tick " << c.ticks;
    }
    EXPECT_NEAR(MusicSplashAnimation{}.opacity, 1.0, 0.0);
}

TEST(MusicSplashPaint, InnermostRingIsGoldAtAlpha105)
{
    test_app();
    const MusicSplashAnimation fresh;  // phase 0: pulse 1, ring 0 has radius 68
    QImage image(820, 460, QImage::Format_ARGB32_Premultiplied);
    // An opaque background keeps every painted pixel opaque, so the channels read back below are
    // the blended colours themselves.
    image.fill(Qt::black);
    QPainter p(&image);
    paint_music_splash(p, image.size(), fresh);
    p.end();
    // Top of ring 0 at (410, 222 - 68); the halo at the same distance from
    // the centre, inside the ring, is what lies under it.
    const QRgb ring = image.pixel(410, 153);
    const QRgb below = image.pixel(410 + 68, 222);
    // Source-over blending of one channel at alpha 105: the ring gives 105/255 of its colour and
    // what lies below keeps the other 150/255. Over pure black, red 215 would give 215 * 105 / 255
    // = 88.5, rounded to 89.
    auto over = [](int src, int below_value) { return std::lround(src * 105 / 255.0 + below_value * (150 / 255.0)); };
    // The margin of 3 levels leaves room for rounding in the 8-bit premultiplied channels.
    EXPECT_NEAR(qRed(ring), over(215, qRed(below)), 3);
    EXPECT_NEAR(qGreen(ring), over(162, qGreen(below)), 3);
    EXPECT_NEAR(qBlue(ring), over(74, qBlue(below)), 3);
}

TEST(MusicSplashPaint, FadedOutFrameDrawsNothing)
{
    test_app();
    MusicSplashAnimation done;
    // 163 steps make 2608 ms, the first tick past 2600 and so the first with opacity 0; at 162
    // there is still 8/420 left.
    for (int i = 0; i < 163; ++i)
        done.step();
    QImage image(820, 460, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint_music_splash(p, image.size(), done);
    p.end();
    // A new QImage has uninitialised pixels, so it must be filled before it can serve as the
    // reference. It takes the same size and format so that the comparison is about pixels alone.
    QImage empty(image.size(), image.format());
    empty.fill(Qt::transparent);
    EXPECT_EQ(image, empty);
}

TEST(MusicSplash, WindowAndTimer)
{
    test_app();
    VeloraMusicSplash splash;
    EXPECT_EQ(splash.size(), QSize(820, 460));
    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    expect_splash_flags(splash);
    expect_centred_on_available_area(splash);
    EXPECT_EQ(splash.timer->interval(), 16);
    EXPECT_TRUE(splash.timer->isActive());
    EXPECT_EQ(splash.duration_ms, 2600);
    // Emits the tick directly. The test runs no event loop here, so this is the one tick that the
    // frame count below can show.
    fire(*splash.timer);
    EXPECT_EQ(splash.frame, 1);
}

TEST(SplashPhase, AnimatedSplashWithoutVideoThenMainWindowAfter2600ms)
{
    test_app();
    TempAppDir dir;
    bool splash_up_during_construction = false;
    QWidget* made = nullptr;
    // The builder runs inside the SplashPhase constructor, so the locals it captures by reference
    // are already set when the checks below read them.
    SplashPhase phase(
        [&] {
            // Shown and already painted: the slow start-up work comes after
            // the splash's first frame.
            for (QWidget* w : QApplication::topLevelWidgets())
                splash_up_during_construction |= w->isVisible() && w->windowHandle()->isExposed() &&
                                                  dynamic_cast<VeloraMusicSplash*>(w) != nullptr;
            // A slow construction: the reveal timer must not be counting yet.
            QThread::msleep(400);
            auto window = std::make_unique<QWidget>();
            window->show();  // the phase hides it again
            // The raw address is kept before ownership moves out with the return; comparing it
            // later shows that the phase holds this very window.
            made = window.get();
            return window;
        },
        dir.file(QStringLiteral("splash_video.mp4")));

    EXPECT_TRUE(splash_up_during_construction);
    ASSERT_NE(dynamic_cast<VeloraMusicSplash*>(phase.splash.get()), nullptr);
    EXPECT_EQ(phase.splash_duration, 2600);
    EXPECT_EQ(phase.window.get(), made);
    EXPECT_FALSE(phase.window->isVisible());
    EXPECT_TRUE(phase.splash->isVisible());
    EXPECT_TRUE(phase.reveal_timer.isSingleShot());
    EXPECT_EQ(phase.reveal_timer.interval(), 2600);
    ASSERT_TRUE(phase.reveal_timer.isActive());
    // The builder sleeps 400 ms, so a timer started before it would have at most 2200 ms left and
    // fail this 2400 ms bound. The 200 ms of slack is for a slow machine.
    EXPECT_GT(phase.reveal_timer.remainingTime(), 2600 - 200) << "started only after construction";
    expect_centred_on_available_area(*phase.splash);

    // A QPointer turns null when its object is destroyed. It is taken before the reveal because
    // the phase gives up its splash there, and it serves both to see the splash hidden and then to
    // see it deleted.
    const QPointer<QWidget> shown = phase.splash.get();
    fire(phase.reveal_timer);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(phase.window->isVisible());
    // Nothing of the splash stays once the window is up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

TEST(SplashPhase, VideoSplashWhenTheVideoExists)
{
    test_app();
    TempAppDir dir;
    // Present but not playable: the splash still shows its dark background.
    const QString video = dir.file(QStringLiteral("splash_video.mp4"));
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();

    bool video_started_on_screen = false;
    SplashPhase phase(
        [&] {
            // The phase is still being constructed here, so the splash is looked up among the
            // top-level widgets instead of through the phase.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = dynamic_cast<VeloraVideoSplash*>(w))
                    video_started_on_screen = s->windowHandle()->isExposed() && s->player != nullptr;
            return std::make_unique<QWidget>();
        },
        video);
    EXPECT_TRUE(video_started_on_screen) << "the video runs while the main window is built";
    auto* splash = dynamic_cast<VeloraVideoSplash*>(phase.splash.get());
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(phase.splash_duration, 6300);
    EXPECT_EQ(phase.reveal_timer.interval(), 6300);
    EXPECT_EQ(splash->size(), QSize(900, 506));
    expect_splash_flags(*splash);
    expect_centred_on_available_area(*splash);
    EXPECT_EQ(splash->video->geometry(), QRect(0, 0, 900, 506));
    EXPECT_FLOAT_EQ(splash->audio->volume(), 0.85f);
    EXPECT_EQ(splash->player->audioOutput(), splash->audio);
    EXPECT_EQ(splash->player->source(), QUrl::fromLocalFile(video));

    // Once the deferred deletions are delivered, the raw splash pointer dangles. The player is
    // therefore watched through its own QPointer, while the checks made through splash all come
    // before that delivery.
    const QPointer<QMediaPlayer> player = splash->player;
    fire(phase.reveal_timer);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(phase.window->isVisible());
    // The player and its pipeline go with the splash.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(player.isNull());
}

TEST(VideoSplash, MissingFileLeavesThePlayerIdle)
{
    test_app();
    TempAppDir dir;
    VeloraVideoSplash splash(dir.file(QStringLiteral("absent.mp4")));
    splash.start_video();
    EXPECT_TRUE(splash.player->source().isEmpty());
    // The window refuses the new size, so the video area must still fill the original 900 by 506.
    splash.resize(640, 360);
    EXPECT_EQ(splash.video->geometry(), QRect(0, 0, 900, 506)) << "fixed size";
}

TEST(SplashPhase, FailedMainWindowEndsStartUpWithStatusOne)
{
    TempAppDir dir;
    testing::internal::CaptureStderr();
    // The builder throws instead of returning a window. The exception must not leave
    // run_with_splash: it becomes exit status 1, with its message on stderr.
    const int status = run_with_splash(test_app(), []() -> std::unique_ptr<QWidget> {
        throw std::runtime_error("base illisible");
    }, QString());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("base illisible"), std::string::npos) << err;
    // Covers every top-level widget of the process, so a window left visible by an earlier test
    // would fail here too.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << "the splash is gone with the failed start";
}

// The ways out of the splash: each shows the main window at once and ends
// the splash's time, whether it comes after the window is built or while it
// is being built (then the window shows as soon as it exists).
TEST(SplashPhase, AClickOrAnyKeySkipsTheSplash)
{
    test_app();
    TempAppDir dir;
    const auto press = [](QWidget* target) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(40, 40), target->mapToGlobal(QPointF(40, 40)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    const auto key = [](QWidget* target) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(target, &event);
    };
    const struct {
        const char* name;
        std::function<void(QWidget*)> act;
        bool while_building;
    } cases[] = {
        {"click after the window is built", press, false},
        {"click on the platform window, as the window system sends it",
         [](QWidget* target) { QTest::mousePress(target->windowHandle(), Qt::LeftButton, {}, QPoint(40, 40)); },
         false},
        {"key after the window is built", key, false},
        {"Escape after the window is built",
         [](QWidget* target) {
             QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(target, &event);
         },
         false},
        {"click while the window is built", press, true},
        {"key while the window is built", key, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplashPhase phase(
            [&] {
                // The phase variable cannot be used while its constructor runs, so the splash is
                // found by type. The visibility test passes over any hidden one.
                if (c.while_building)
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (dynamic_cast<VeloraMusicSplash*>(w) && w->isVisible())
                            c.act(w);
                // A line edit records the keys it receives, which the last check of the loop
                // relies on.
                return std::make_unique<QLineEdit>();
            },
            dir.file(QStringLiteral("splash_video.mp4")));
        if (!c.while_building) {
            ASSERT_TRUE(phase.reveal_timer.isActive());
            EXPECT_FALSE(phase.window->isVisible());
            c.act(phase.splash.get());
        }
        // Lets whatever the click or key has queued run before the result is checked. The reveal
        // timer is not fired in this test, so the window can show early only through the skip.
        QCoreApplication::processEvents();
        EXPECT_TRUE(phase.window->isVisible());
        EXPECT_EQ(phase.splash, nullptr) << "the splash goes once the window shows";
        EXPECT_FALSE(phase.reveal_timer.isActive()) << "the splash's time is over";
        // Later keys reach the main window: the splash phase takes no more of them.
        key(phase.window.get());
        // Exactly one "a" means that the later key got through and that the key used to skip was
        // not typed into the window as well.
        EXPECT_EQ(static_cast<QLineEdit*>(phase.window.get())->text(), QStringLiteral("a"));
    }
}

TEST(SplashPhase, AClickOnAnotherWindowDoesNotSkipTheSplash)
{
    test_app();
    TempAppDir dir;
    // Never shown: the press is sent straight to it, so it needs no place on screen.
    QWidget other;
    other.resize(100, 100);
    SplashPhase phase([] { return std::make_unique<QWidget>(); }, dir.file(QStringLiteral("splash_video.mp4")));
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&other, &event);
    QCoreApplication::processEvents();
    // A skip would have stopped this timer and shown the window, so both checks together prove
    // that the click was ignored.
    EXPECT_TRUE(phase.reveal_timer.isActive());
    EXPECT_FALSE(phase.window->isVisible());
    // The phase must still end in the normal way after the ignored click.
    fire(phase.reveal_timer);
    EXPECT_TRUE(phase.window->isVisible());
}
