// Paints the application icon from the palette and writes it as an .ico file,
// and optionally as the PNG sizes a desktop icon theme asks for.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>

namespace {
// The artwork is drawn on a 256-pixel canvas; other sizes scale the painter
// so every size shows the same picture, drawn sharp rather than resampled.
constexpr int DESIGN_SIZE = 256;
constexpr int THEME_SIZES[] = {16, 32, 48, 64, 128, 256, 512};

QImage paint_icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (size != DESIGN_SIZE)
        p.scale(size / double(DESIGN_SIZE), size / double(DESIGN_SIZE));
    const int s = DESIGN_SIZE;
    QLinearGradient bg(0, 0, s, s);
    bg.setColorAt(0.0, QColor(23, 8, 38));
    bg.setColorAt(1.0, QColor(15, 15, 16));
    p.setPen(QPen(QColor(122, 60, 255), 6));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(4, 4, s - 8, s - 8), 52, 52);
    QRadialGradient halo(s / 2.0, s / 2.0, s / 2.2);
    halo.setColorAt(0.0, QColor(215, 162, 74, 150));
    halo.setColorAt(1.0, QColor(122, 60, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(s / 2.0, s / 2.0), s / 2.4, s / 2.4);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(170);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(215, 162, 74));
    p.drawText(QRect(0, 0, s, s), Qt::AlignCenter, QStringLiteral("♪"));
    p.end();
    return image;
}

// Writes <dir>/<N>x<N>/apps/<name>.png for every theme size, the layout of a
// freedesktop icon theme, so the tree installs as it is.
bool write_theme_pngs(const QString& dir, const QString& name)
{
    for (const int size : THEME_SIZES) {
        const QString sub = QStringLiteral("%1x%1/apps").arg(size);
        if (!QDir(dir).mkpath(sub)) {
            std::fprintf(stderr, "velora_make_icon: cannot create %s/%s\n", qPrintable(dir), qPrintable(sub));
            return false;
        }
        const QString file = QDir(dir).filePath(sub + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!paint_icon(size).save(file, "PNG")) {
            std::fprintf(stderr, "velora_make_icon: cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: velora_make_icon OUTPUT.ico [ICON_THEME_DIR]\n");
        return 2;
    }
    const QImage image = paint_icon(DESIGN_SIZE);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "ICO")) {
        // Some Qt builds lack the ICO writer; a PNG payload under the same
        // name is still read back by Qt's loader.
        if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG"))
            return 1;
    }
    if (argc == 3 && !write_theme_pngs(QString::fromLocal8Bit(argv[2]), QStringLiteral("velora-music-rizad")))
        return 1;
    return 0;
}
