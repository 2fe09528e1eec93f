#include "app/splash.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QVideoWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#ifdef __GLIBC__
#include <malloc.h>
#endif


namespace {

constexpr Qt::WindowFlags SPLASH_FLAGS = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool;

// The video's background, shown before its first frame.
const QColor VIDEO_BACKGROUND(0x05, 0x03, 0x09);

// Runs `then` once from the event loop after `window` is first exposed. The
// expose is painted and flushed right after the filters have seen it, so by
// the time `then` runs the first pixels are out.
class _FirstExposeWatch : public QObject {
public:
    _FirstExposeWatch(QWindow* window, std::function<void()> then) : window_(window), then_(std::move(then))
    {
        window_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Expose && window_->isExposed()) {
            seen_ = true;
            QTimer::singleShot(0, this, then_);
        }
        return false;
    }

private:
    QWindow* window_;
    std::function<void()> then_;
    bool seen_ = false;
};

// Shows `splash` and runs the event loop until its first frame is out, or
// for a second at most should the window never be exposed.
void _show_until_painted(QWidget& splash)
{
    splash.winId();  // the platform window exists first, so its expose cannot be missed
    QEventLoop loop;
    _FirstExposeWatch watch(splash.windowHandle(), [&loop] {
        report_startup_time("splash_on_screen");
        loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    splash.show();
    // It takes the keyboard, so that a key can skip it.
    splash.activateWindow();
    loop.exec();
}

}  // namespace

void report_startup_time(const char* event)
{
    static const bool wanted = qEnvironmentVariableIsSet("VELORA_STARTUP_TIMES");
    if (!wanted)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%s %lld\n", event,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
}

void center_on_available_area(QWidget* widget)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area leaves out the task bar.
    const QPoint centre = screen->availableGeometry().center();
    widget->move(centre.x() - widget->width() / 2, centre.y() - widget->height() / 2);
}

// ---- video splash

VeloraVideoSplash::VeloraVideoSplash(const QString& path) : QWidget(nullptr, SPLASH_FLAGS), video_path(path)
{
    setFixedSize(900, 506);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, VIDEO_BACKGROUND);
    setPalette(dark);
    setAutoFillBackground(true);
    center_on_available_area(this);
}

void VeloraVideoSplash::start_video()
{
    if (player)
        return;
    video = new QVideoWidget(this);
    video->setGeometry(0, 0, width(), height());
    video->setStyleSheet(QStringLiteral("background:#050309;"));
    player = new QMediaPlayer(this);
    audio = new QAudioOutput(this);
    player->setAudioOutput(audio);
    player->setVideoOutput(video);
    audio->setVolume(0.85f);
    video->show();
    if (QFileInfo::exists(video_path)) {
        player->setSource(QUrl::fromLocalFile(video_path));
        player->play();
    }
}

void VeloraVideoSplash::stop_playback()
{
    // Qt's player reports failures through signals, never by throwing; an
    // unplayable file simply leaves the dark background on screen.
    // A video that already reached its end has stopped by itself; stopping
    // it again tears down a pipeline that GStreamer may be tearing down
    // already, which it reports on standard error.
    if (player && player->playbackState() != QMediaPlayer::StoppedState)
        player->stop();
}

void VeloraVideoSplash::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (video)
        video->setGeometry(0, 0, width(), height());
}

void VeloraVideoSplash::closeEvent(QCloseEvent* event)
{
    stop_playback();
    QWidget::closeEvent(event);
}

// ---- animated splash

VeloraMusicSplash::VeloraMusicSplash(int duration) : QWidget(nullptr, SPLASH_FLAGS)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(820, 460);
    duration_ms = duration;
    frame = 0;
    phase = 0.0;
    opacity = 1.0;
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &VeloraMusicSplash::tick);
    timer->start(16);
    center_on_available_area(this);
}

void VeloraMusicSplash::tick()
{
    step();
    update();
}

void VeloraMusicSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint_music_splash(p, size(), *this);
    p.end();
}

// ---- splash phase of start-up

// Watches the whole application while the splash is up: a press on the
// splash (on its window, its video or the widget itself) and any key skip
// it. Keys are caught wherever they land. The skip runs from the event loop,
// once the event that asked for it is done with.
class SplashPhase::_SkipWatch : public QObject {
public:
    explicit _SkipWatch(SplashPhase& phase) : phase_(phase) { qApp->installEventFilter(this); }
    ~_SkipWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (phase_.revealed() || (type != QEvent::KeyPress && type != QEvent::MouseButtonPress))
            return false;
        if (type == QEvent::MouseButtonPress && !_on_splash(watched))
            return false;
        if (!asked_) {
            asked_ = true;
            QMetaObject::invokeMethod(this, [this] { phase_.skip(); }, Qt::QueuedConnection);
        }
        return true;
    }

private:
    bool _on_splash(QObject* watched) const
    {
        QWidget* splash = phase_.splash.get();
        if (!splash)
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget == splash || splash->isAncestorOf(widget);
        // The platform window, or one inside it (a video output).
        for (auto* window = qobject_cast<QWindow*>(watched); window; window = window->parent())
            if (window == splash->windowHandle())
                return true;
        return false;
    }

    SplashPhase& phase_;
    bool asked_ = false;
};

SplashPhase::SplashPhase(const std::function<std::unique_ptr<QWidget>()>& make_window, const QString& video_file)
{
    if (QFileInfo::exists(video_file)) {
        splash = std::make_unique<VeloraVideoSplash>(video_file);
        splash_duration = 6300;
    } else {
        splash = std::make_unique<VeloraMusicSplash>(2600);
        splash_duration = 2600;
    }
    skip_watch_ = std::make_unique<_SkipWatch>(*this);
    // The splash's first frame goes out before anything slow runs: setting
    // up the video output alone takes longer than showing the window.
    _show_until_painted(*splash);
    if (auto* video_splash = dynamic_cast<VeloraVideoSplash*>(splash.get()))
        video_splash->start_video();
    window = make_window();
    report_startup_time("main_window_built");
    window->hide();
    // Counted from the end of construction: a slow start lengthens the splash
    // but never shortens its time on screen.
    reveal_timer.setSingleShot(true);
    QObject::connect(&reveal_timer, &QTimer::timeout, [this] { reveal_main_window(); });
    // Skipped before the window existed: it shows now that it does.
    if (skip_asked_)
        reveal_main_window();
    else
        reveal_timer.start(splash_duration);
}

SplashPhase::~SplashPhase() = default;

void SplashPhase::skip()
{
    skip_asked_ = true;
    if (window)
        reveal_main_window();
}

void SplashPhase::reveal_main_window()
{
    if (revealed_)
        return;
    revealed_ = true;
    reveal_timer.stop();
    // The splash goes with its video's pipeline, its decoding threads and
    // its frames: none of them is needed again.
    if (splash) {
        splash->close();
        splash.release()->deleteLater();
#ifdef __GLIBC__
        // The video's decoding threads leave their freed frames in arenas of
        // their own; handed back, they no longer count as the program's.
        QTimer::singleShot(1000, [] { malloc_trim(0); });
#endif
    }
    window->show();
    window->raise();
    window->activateWindow();
}

int run_with_splash(QApplication& app, const std::function<std::unique_ptr<QWidget>()>& make_window,
                    const QString& video_file)
{
    std::unique_ptr<SplashPhase> phase;
    try {
        phase = std::make_unique<SplashPhase>(make_window, video_file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora Music Rizad ne peut pas démarrer : %s\n", e.what());
        return 1;
    }
    return app.exec();
}
