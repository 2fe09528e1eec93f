#pragma once
// The two splash windows shown while the main window is built, and the
// start-up phase that picks one and later reveals the main window.
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/splash_paint.h"

class QApplication;
class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

// Plays the packaged video in a frameless window; not looped, not timed here.
// The window alone shows at once in the video's dark background; the video
// output and the player, slow to set up, come with start_video.
class VeloraVideoSplash : public QWidget {
    Q_OBJECT
public:
    explicit VeloraVideoSplash(const QString& video_path);
    // Builds the video output and the player and starts the video, once.
    void start_video();
    void stop_playback();

    QString video_path;
    QVideoWidget* video = nullptr;
    QMediaPlayer* player = nullptr;
    QAudioOutput* audio = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Violet and gold animated emblem with the title and a progress bar.
class VeloraMusicSplash : public QWidget, public MusicSplashAnimation {
    Q_OBJECT
public:
    explicit VeloraMusicSplash(int duration_ms = 2600);

    QTimer* timer = nullptr;

public slots:
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Moves `widget` so it sits in the middle of the primary screen's available area.
void center_on_available_area(QWidget* widget);

// Start-up timing for the benchmarks: with VELORA_STARTUP_TIMES set, the
// splash phase prints "<event> <steady clock in ns>" lines on standard output
// when the splash first reaches the screen and when the main window is built.
void report_startup_time(const char* event);

// The splash phase of start-up: shows the splash and lets it reach the
// screen, then starts its video, builds the main window hidden (the slow part
// of start-up runs in `make_window`), and reveals it `splash_duration` ms
// after its construction ends. A click on the splash or any key cuts it
// short: the main window shows at once, or as soon as it is built.
class SplashPhase {
public:
    // `video_file` is where the optional splash video is looked for.
    SplashPhase(const std::function<std::unique_ptr<QWidget>()>& make_window, const QString& video_file);
    ~SplashPhase();

    // Closes the splash and shows the main window; once only.
    void reveal_main_window();
    // The user asked to skip the splash.
    void skip();
    bool revealed() const { return revealed_; }

    // Gone once the main window is revealed.
    std::unique_ptr<QWidget> splash;
    int splash_duration = 0;
    std::unique_ptr<QWidget> window;
    // Single-shot; started only once the main window exists.
    QTimer reveal_timer;

private:
    class _SkipWatch;
    std::unique_ptr<_SkipWatch> skip_watch_;
    bool skip_asked_ = false;
    bool revealed_ = false;
};

// The whole splash phase followed by the event loop. Returns the exit status:
// 1 with one line on standard error when the main window cannot be built.
int run_with_splash(QApplication& app, const std::function<std::unique_ptr<QWidget>()>& make_window,
                    const QString& video_file);
