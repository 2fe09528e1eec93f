#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace {
QString theme_png(int size)
{
    return QDir(QStringLiteral(VELORA_TEST_ICON_THEME_DIR))
        .filePath(QStringLiteral("%1x%1/apps/velora-music-rizad.png").arg(size));
}
}  // namespace

// Every size is painted, not resampled: a transparent corner outside the
// rounded square and an opaque middle, at the size its folder names.
TEST(ThemeIcons, EverySizeIsThePaintedIcon)
{
    const QStringList sizes = QStringLiteral(VELORA_TEST_ICON_SIZES).split(QLatin1Char(','));
    ASSERT_EQ(sizes.size(), 7);
    for (const QString& text : sizes) {
        const int size = text.toInt();
        const QImage image(theme_png(size));
        ASSERT_FALSE(image.isNull()) << theme_png(size).toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}

// The window icon and the theme's 256-pixel icon come from one painting.
TEST(ThemeIcons, Size256MatchesTheWindowIcon)
{
    const QImage ico(QDir(qEnvironmentVariable("VELORA_BIN_DIR")).filePath(QStringLiteral("velora_music_icon.ico")));
    const QImage png(theme_png(256));
    ASSERT_FALSE(ico.isNull());
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(ico.convertToFormat(QImage::Format_ARGB32), png.convertToFormat(QImage::Format_ARGB32));
}
