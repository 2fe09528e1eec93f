// Paints the application icon from the palette and writes it as an .ico file.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velora_make_icon OUTPUT.ico\n");
        return 2;
    }
    const int size = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, size, size);
    bg.setColorAt(0.0, QColor(23, 8, 38));
    bg.setColorAt(1.0, QColor(15, 15, 16));
    p.setPen(QPen(QColor(122, 60, 255), 6));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(4, 4, size - 8, size - 8), 52, 52);
    QRadialGradient halo(size / 2.0, size / 2.0, size / 2.2);
    halo.setColorAt(0.0, QColor(215, 162, 74, 150));
    halo.setColorAt(1.0, QColor(122, 60, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), size / 2.4, size / 2.4);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(170);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(215, 162, 74));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("♪"));
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "ICO")) {
        // Some Qt builds lack the ICO writer; a PNG payload under the same
        // name is still read back by Qt's loader.
        if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG"))
            return 1;
    }
    return 0;
}
