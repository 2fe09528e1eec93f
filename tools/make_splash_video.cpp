// Renders the animated splash's own frames and encodes them with ffmpeg into
// the optional splash video, so the video splash has content of our making.
// usage: velora_make_splash_video FFMPEG OUTPUT.mp4
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QProcess>
#include <cstdio>

namespace {

// The video is optional: a failed encoding leaves it out, with a warning,
// instead of failing the whole build.
int give_up(const char* why, const char* output)
{
    std::fprintf(stderr, "velora_make_splash_video: %s; no splash video\n", why);
    QFile::remove(QString::fromLocal8Bit(output));
    return 0;
}

}  // namespace

#include "app/splash_paint.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: velora_make_splash_video FFMPEG OUTPUT.mp4\n");
        return 2;
    }
    // The video window is 900 x 506; the emblem keeps its own 820 x 460 size
    // in the middle, on the video widget's dark background.
    const QSize video_size(900, 506);
    const QSize emblem_size(820, 460);
    const int fps = 30;
    const int length_ms = 6000;  // the video splash lasts 6300 ms; the last frames are dark

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QString::fromLocal8Bit(argv[1]),
                 {"-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                  QStringLiteral("%1x%2").arg(video_size.width()).arg(video_size.height()), "-r", QString::number(fps),
                  "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-crf", "26", "-pix_fmt", "yuv420p",
                  "-movflags", "+faststart", QString::fromLocal8Bit(argv[2])});
    if (!ffmpeg.waitForStarted())
        return give_up("ffmpeg did not start", argv[2]);

    MusicSplashAnimation animation;
    animation.duration_ms = length_ms;
    QImage frame(video_size, QImage::Format_ARGB32);
    const int frames = length_ms * fps / 1000;
    for (int f = 0; f < frames; ++f) {
        // The animation counts 16 ms ticks; catch up to this frame's time.
        while (16 * animation.frame < f * 1000 / fps)
            animation.step();
        frame.fill(QColor(5, 3, 9));
        QPainter p(&frame);
        p.translate((video_size.width() - emblem_size.width()) / 2, (video_size.height() - emblem_size.height()) / 2);
        paint_music_splash(p, emblem_size, animation);
        p.end();
        const char* bytes = reinterpret_cast<const char*>(frame.constBits());
        qint64 left = frame.sizeInBytes();
        while (left > 0) {
            const qint64 written = ffmpeg.write(bytes, left);
            if (written < 0 || !ffmpeg.waitForBytesWritten(-1))
                return give_up("ffmpeg stopped reading", argv[2]);
            bytes += written;
            left -= written;
        }
    }
    ffmpeg.closeWriteChannel();
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return give_up("ffmpeg failed", argv[2]);
    return 0;
}
