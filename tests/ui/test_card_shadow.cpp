// A track card's painted drop shadow against Qt's own drop-shadow effect:
// the same card rendered both ways, at rest and under the pointer, compared
// pixel by pixel. The renderings and their difference are saved as PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/helpers.h"
#include "ui/style.h"
#include "ui/track_card.h"

namespace {

QString output_dir()
{
    const QString bin = qEnvironmentVariable("VELORA_BIN_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests"));
    dir.mkpath(QStringLiteral("screenshots/card_shadow"));
    return dir.filePath(QStringLiteral("screenshots/card_shadow"));
}

TrackRow sample_row()
{
    TrackRow row;
    row.id = 1;
    row.path = QStringLiteral("/musique/Nuit blanche.mp3");
    row.title = QStringLiteral("Nuit blanche");
    row.artist = QStringLiteral("Lune Rouge");
    row.album = QStringLiteral("Horizons");
    row.duration = 245;
    row.favorite = 1;
    return row;
}

// A card set on `stage`, dressed as the grid's background, with 48 px of
// room around it.
TrackCard* place_card(QWidget& stage)
{
    stage.setObjectName(QStringLiteral("CardsRoot"));
    stage.setAttribute(Qt::WA_StyledBackground);
    auto* card = new TrackCard(sample_row());
    card->setParent(&stage);
    card->setGeometry(48, 48, 265, card->sizeHint().height());
    stage.resize(card->width() + 96, card->height() + 96);
    return card;
}

// The card on the grid's background with 48 px of room around it, as the
// window shows it, with its own shadow or, when `qt_effect`, with Qt's
// drop-shadow effect set to the same look in its place.
QImage show_card(bool hover, bool qt_effect)
{
    QWidget stage;
    TrackCard* card = place_card(stage);
    if (hover) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(card, &enter);
    }
    if (qt_effect) {
        auto* effect = new QGraphicsDropShadowEffect;
        effect->setBlurRadius(card->shadow->blur_radius());
        effect->setOffset(card->shadow->offset());
        effect->setColor(card->shadow->color());
        card->setGraphicsEffect(effect);  // deletes the card's own
        card->shadow = nullptr;
        // Its own hover handler would reach for the effect just deleted.
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    stage.show();
    if (!QTest::qWaitForWindowExposed(&stage))
        return QImage();
    stage.repaint();
    return stage.screen()->grabWindow(stage.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The same card drawn into a picture by QWidget::render, which paints with
// one shared painter instead of the window's.
QImage render_card()
{
    QWidget stage;
    place_card(stage);
    QImage image(stage.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    stage.render(&image);
    return image;
}

struct Difference {
    int max = 0;       // largest difference of one channel, 0 to 255
    double mean = 0;   // per pixel, the largest of its channel differences, averaged
    int changed = 0;   // pixels that differ at all
    QImage picture;    // each channel's difference times 16, on black
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    d.picture = QImage(a.size(), QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)),
                      db = std::abs(qBlue(p) - qBlue(q)), da = std::abs(qAlpha(p) - qAlpha(q));
            const int worst = std::max({dr, dg, db, da});
            d.max = std::max(d.max, worst);
            d.changed += worst > 0;
            sum += worst;
            d.picture.setPixel(x, y, qRgb(std::min(255, 16 * dr), std::min(255, 16 * dg), std::min(255, 16 * db)));
        }
    }
    d.mean = sum / (a.width() * a.height());
    return d;
}

class CardShadow : public ::testing::Test {
protected:
    void SetUp() override { test_app().setStyleSheet(STYLE); }
    void TearDown() override { test_app().setStyleSheet(QString()); }
};

}  // namespace

TEST_F(CardShadow, PaintedShadowLooksLikeQtsDropShadowAtRestAndUnderThePointer)
{
    const QDir out(output_dir());
    for (const bool hover : {false, true}) {
        const char* state = hover ? "hover" : "rest";
        SCOPED_TRACE(state);
        const QImage before = show_card(hover, true);
        const QImage after = show_card(hover, false);
        ASSERT_FALSE(before.isNull());
        ASSERT_EQ(before.size(), after.size());
        const Difference d = compare(before, after);
        ASSERT_TRUE(before.save(out.filePath(QStringLiteral("%1_qt_effect.png").arg(QLatin1String(state)))));
        ASSERT_TRUE(after.save(out.filePath(QStringLiteral("%1_painted.png").arg(QLatin1String(state)))));
        ASSERT_TRUE(d.picture.save(out.filePath(QStringLiteral("%1_difference_x16.png").arg(QLatin1String(state)))));
        std::printf("%s: %dx%d px, max difference %d/255, mean %.3f, %d pixels differ; images in %s\n", state,
                    before.width(), before.height(), d.max, d.mean, d.changed, qPrintable(out.absolutePath()));

        // There is a shadow at all: under the card, the background is darker
        // (or more violet) than far from it.
        const QRgb background = after.pixel(2, 2);
        const QRgb under = after.pixel(after.width() / 2, after.height() - 48 + 4);
        EXPECT_NE(under, background);
        // Only the colour's rounding may differ: one step of one channel.
        EXPECT_LE(d.max, 2);
        EXPECT_LT(d.mean, 0.1);
    }
}

TEST_F(CardShadow, RenderingIntoAPictureMatchesTheWindow)
{
    // Grabs and renders paint through a shared painter: the card must land
    // where the window puts it, not shifted by its position a second time.
    const QImage shown = show_card(false, false);
    const QImage rendered = render_card();
    ASSERT_EQ(shown.size(), rendered.size());
    const Difference d = compare(shown, rendered);
    EXPECT_LE(d.max, 2) << d.changed << " pixels differ";
}
