// Motion models and painting of the VU meter and the live EQ spectrum, plus
// the PRO VISUAL switch of the main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

#include "support/helpers.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/vu_meter.h"

namespace {

// Works for both models, which need share no base class, only step(). The source is taken by
// reference, so a second run continues the random sequence instead of repeating it.
template <class Model>
void run_ticks(Model& model, RandomSource& random, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        model.step(random);
}

// Renders a widget's own paint into a transparent image of its size.
QImage render(QWidget& widget, QSize size)
{
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty flags switch off the window background and child widgets that render() draws by
    // default, so a pixel the widget does not paint keeps alpha 0.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// What a source colour of `alpha` painted over `below` gives, per channel.
int over(int src, int alpha, int below) { return static_cast<int>(std::lround(src * alpha / 255.0 + below * (1 - alpha / 255.0))); }

// Compares colours but not alpha, and treats `below` as opaque. White at alpha 14 over a channel
// of 20 gives 14 + 20 × 241/255 ≈ 33; the tolerance absorbs rounding in the painter.
void expect_blend(QRgb actual, QColor src, QRgb below, int tolerance, const char* what)
{
    EXPECT_NEAR(qRed(actual), over(src.red(), src.alpha(), qRed(below)), tolerance) << what;
    EXPECT_NEAR(qGreen(actual), over(src.green(), src.alpha(), qGreen(below)), tolerance) << what;
    EXPECT_NEAR(qBlue(actual), over(src.blue(), src.alpha(), qBlue(below)), tolerance) << what;
}

// QRect includes its last column and row: QRect(2, 2, 496, 126) covers x from 2 to 497 and y from
// 2 to 127.
bool transparent_outside(const QImage& image, const QRect& inside)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!inside.contains(x, y) && qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Applies a repaint request the way the window's backing store does: the
// region gets back what lies behind the widget, then the widget paints it.
void repaint_region(QWidget& widget, QImage& shown, const QRegion& region)
{
    // Needed because render() takes an empty region to mean the whole widget. A tick that reported
    // nothing would then get a full repaint, and a missing region would go unnoticed.
    if (region.isEmpty())
        return;
    QPainter p(&shown);
    // In the default mode, filling with a transparent colour would leave the old pixels as they
    // are; Source mode overwrites them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& part : region)
        p.fillRect(part, Qt::transparent);
    // Ended before render(), since an image can have only one active painter at a time.
    p.end();
    // render() puts the region's top-left corner at the given point, so passing that same corner
    // keeps the pixels in place.
    widget.render(&shown, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
}

// Steps a meter through playing and stopping until it rests, repainting only
// what each tick reports, and checks frames against a full repaint, the
// frame left on screen at rest included.
template <class Meter>
void expect_partial_repaints_match_full_frames(Meter& meter, QSize size)
{
    QImage shown = render(meter, size);
    int checked = 0;
    int t = 0;
    // Plays for ticks 0 to 349, then stops; 5000 is only a limit for a meter that would never
    // rest.
    for (; t < 5000; ++t) {
        meter.set_playing(t < 350);
        repaint_region(meter, shown, meter.advance());
        // Leaves after the repaint but before the sampling, so the last frame is compared once,
        // after the loop.
        if (t > 350 && meter.resting())
            break;
        // Full frames are compared on every seventh tick, and on each tick just after the start
        // and the stop.
        if (t % 7 == 0 || t < 20 || (t > 350 && t < 370)) {
            const QImage full = render(meter, size);
            ASSERT_EQ(shown, full) << "tick " << t;
            ++checked;
        }
    }
    ASSERT_TRUE(meter.resting()) << "still moving " << t - 350 << " ticks after the stop";
    EXPECT_EQ(shown, render(meter, size)) << "resting frame";
    // Up to tick 370 this makes 87 comparisons: 53 multiples of 7, 17 more among the first 20
    // ticks and 17 more after the stop. Passing 100 takes 14 further multiples, up to tick 462, so
    // a meter that rested too early would fail here.
    EXPECT_GT(checked, 100);
}

}  // namespace

// ---- VU meter model

TEST(VuMeterModel, EnergyCoversSixtyThreePercentInTwelveTicks)
{
    // The bounds pin the smoothing factor closely. A factor of 0.92 a tick, for example, gives 1 −
    // 0.92^11 ≈ 0.600 and 1 − 0.92^12 ≈ 0.632, on either side of 0.63.
    VuMeterModel vu;
    RandomSource random(1);
    vu.set_playing(true);
    run_ticks(vu, random, 11);
    EXPECT_LT(vu.energy, 0.63);
    vu.step(random);
    EXPECT_GE(vu.energy, 0.63);
    EXPECT_LT(vu.energy, 0.64);
}

TEST(VuMeterModel, NeedlesMoveApartAndNeverReachTheRightStop)
{
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        VuMeterModel vu;
        RandomSource random(seed);
        vu.set_playing(true);
        double max_level = 0.0;
        double max_apart = 0.0;
        // At the 16 ms timer interval, 20000 ticks stand for more than five minutes of playing;
        // three seeds keep the bounds from resting on one random sequence.
        for (int i = 0; i < 20000; ++i) {
            vu.step(random);
            max_level = std::max({max_level, vu.level_l, vu.level_r, vu.peak_l, vu.peak_r});
            max_apart = std::max(max_apart, std::abs(vu.level_l - vu.level_r));
        }
        EXPECT_LE(max_level, 0.99) << "seed " << seed;
        EXPECT_GT(max_level, 0.6) << "seed " << seed;
        EXPECT_GT(max_apart, 0.1) << "seed " << seed;
        // The needle turns from 152 degrees at level 0 to 28 at level 1, so level 0.99 gives 28 +
        // 1.24 = 29.24. The 1e-9 leaves room for rounding when the level is exactly 0.99.
        EXPECT_GT(vu_needle_angle(max_level), 28.0 + 124.0 * 0.01 - 1e-9);
    }
}

TEST(VuMeterModel, RestsAtTheLeftStopWithADimLed)
{
    RandomSource random(7);
    VuMeterModel fresh;
    run_ticks(fresh, random, 500);
    // Exact equality is right here: a model that never played has not moved, so no rounding has
    // built up.
    EXPECT_EQ(fresh.level_l, 0.0);
    EXPECT_EQ(fresh.level_r, 0.0);
    EXPECT_DOUBLE_EQ(vu_needle_angle(fresh.level_l), 152.0);
    EXPECT_EQ(vu_led_alpha(fresh.peak_l), 45);
    EXPECT_EQ(vu_led_alpha(fresh.peak_r), 45);

    // Long after playback stopped the meter is back at rest too.
    VuMeterModel stopped;
    stopped.set_playing(true);
    run_ticks(stopped, random, 300);
    // Makes sure there is something to fall from; otherwise the checks after the stop would prove
    // nothing.
    ASSERT_GT(stopped.peak_l, 0.2);
    stopped.set_playing(false);
    run_ticks(stopped, random, 80);
    EXPECT_LT(stopped.level_l, 0.03) << "needles back near the stop after about 80 ticks";
    EXPECT_LT(stopped.level_r, 0.03);
    run_ticks(stopped, random, 400);
    // The fall approaches the stop gradually, so the angle is compared with a tolerance. The LED
    // alpha is a whole number and has to be back at exactly 45.
    EXPECT_NEAR(vu_needle_angle(stopped.level_l), 152.0, 1e-6);
    EXPECT_NEAR(vu_needle_angle(stopped.level_r), 152.0, 1e-6);
    EXPECT_EQ(vu_led_alpha(stopped.peak_l), 45);
    EXPECT_EQ(vu_led_alpha(stopped.peak_r), 45);
}

TEST(VuMeterModel, PeakHoldsThenDecaysThreePointTwoPercentATick)
{
    VuMeterModel vu;
    RandomSource random(3);
    // The peaks are set by hand while the needles lie at 0 and nothing plays, so decay alone acts
    // on them from the first step: 0.8 becomes 0.7744.
    vu.peak_l = 0.8;
    vu.peak_r = 0.5;
    vu.step(random);
    EXPECT_DOUBLE_EQ(vu.peak_l, 0.8 * 0.968);
    run_ticks(vu, random, 19);
    // One step plus 19 makes 20, leaving about 0.417 of the initial 0.8. Repeated multiplication
    // and pow() round differently, hence the tolerance.
    EXPECT_NEAR(vu.peak_l, 0.8 * std::pow(0.968, 20), 1e-12);
    EXPECT_NEAR(vu.peak_r, 0.5 * std::pow(0.968, 20), 1e-12);

    // A rising needle drags the peak with it.
    vu.set_playing(true);
    for (int i = 0; i < 50; ++i) {
        vu.step(random);
        EXPECT_GE(vu.peak_l, vu.level_l);
        EXPECT_GE(vu.peak_r, vu.level_r);
    }
}

TEST(VuMeterGeometry, SmallMetersKeepTheirMinimumRadius)
{
    // At the maximum height of 146 px, each meter is 120 px high.
    const VuMeterGeometry tall = vu_meter_geometry(QRectF(2, 20, 400, 120));
    EXPECT_DOUBLE_EQ(tall.base_y, 122.0);
    // 0.92 × 74 = 68.08.
    EXPECT_NEAR(tall.radius, 68.08, 1e-9);  // the height decides: 74 px free above the base
    const VuMeterGeometry tiny = vu_meter_geometry(QRectF(0, 0, 30, 30));
    // The minimum wins even though 38 px is more than the box's own 30 px. Painting therefore has
    // to clip, which a paint test below checks.
    EXPECT_DOUBLE_EQ(tiny.radius, 38.0);
}

// ---- EQ spectrum model

TEST(EqSpectrumModel, GainIsLinearInDecibelsAndClamped)
{
    // The gain is 1.07 + 0.0175 × dB, with the decibels first limited to ±20: 10 dB gives 1.245,
    // while −35 dB gives the same 0.72 as −20 dB.
    const struct {
        double db;
        double gain;
    } cases[] = {{-20, 0.72}, {0, 1.07}, {20, 1.42}, {-35, 0.72}, {48, 1.42}, {10, 1.245}};
    for (const auto& c : cases)
        EXPECT_NEAR(EqSpectrumModel::band_gain(c.db), c.gain, 1e-12) << c.db << " dB";
}

TEST(EqSpectrumModel, BoostedBandsRunHigherButStayUnderTheDrive)
{
    // Each run starts from the same seed, so the sums differ through the band setting and not
    // through luck.
    auto run = [](double db) {
        EqSpectrumModel m;
        RandomSource random(11);
        m.set_eq_bands(QVector<double>(10, db));
        m.set_master_volume(1.0);
        m.set_playing(true);
        double sum = 0.0;
        for (int t = 0; t < 2000; ++t) {
            m.step(random);
            for (int i = 0; i < 10; ++i) {
                // The energy is the ceiling for each bar on each tick, even with a boost of 20 dB;
                // 1e-12 allows for rounding.
                EXPECT_LE(m.levels[i], m.energy + 1e-12);
                // The first ticks are left out of the sum, while the energy is still climbing from
                // zero.
                if (t > 200)
                    sum += m.levels[i];
            }
        }
        return sum;
    };
    const double low = run(-20), flat = run(0), high = run(20);
    EXPECT_LT(low, flat);
    EXPECT_LT(flat, high);
}

TEST(EqSpectrumModel, EqBandsArePaddedOrCutToTen)
{
    EqSpectrumModel m;
    // Missing bands become 0. The 25 is stored unchanged, although it lies beyond the ±20 dB
    // limit, which is applied when the gain is worked out.
    m.set_eq_bands({3, -4.5, 25});
    EXPECT_EQ(m.eq_bands, (QVector<double>{3, -4.5, 25, 0, 0, 0, 0, 0, 0, 0}));
    m.set_eq_bands({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(m.eq_bands, (QVector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // One value that is not a number discards the whole set and gives ten flat bands, not just one
    // zero in its place.
    m.set_eq_bands({1, std::nan(""), 3});
    EXPECT_EQ(m.eq_bands, QVector<double>(10, 0.0));
    m.set_eq_bands({});
    EXPECT_EQ(m.eq_bands, QVector<double>(10, 0.0));
}

TEST(EqSpectrumModel, MasterVolumeIsClamped)
{
    const struct {
        double given;
        double stored;
    } cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}, {std::nan(""), 0.75}};
    for (const auto& c : cases) {
        EqSpectrumModel m;
        // Starting from 0.3 shows that a NaN leads to the fallback of 0.75 and does not simply
        // leave the previous volume standing.
        m.set_master_volume(0.3);
        m.set_master_volume(c.given);
        EXPECT_DOUBLE_EQ(m.master_volume, c.stored) << c.given;
    }
}

TEST(EqSpectrumModel, DriveFollowsVolumeWithAFloor)
{
    // The drive equals the volume but does not drop below 0.08, so bars still move a little when
    // the volume is 0.
    const struct {
        double volume;
        double drive;
    } cases[] = {{0.0, 0.08}, {0.5, 0.5}, {1.0, 1.0}};
    for (const auto& c : cases) {
        EqSpectrumModel m;
        RandomSource random(5);
        m.set_master_volume(c.volume);
        m.set_playing(true);
        run_ticks(m, random, 14);
        // Each tick closes 7 % of the distance to the drive. After 14 ticks 0.93^14 ≈ 0.362 of it
        // is left, so at volume 0.5 the energy is about 0.319.
        EXPECT_NEAR(m.energy, c.drive * (1 - std::pow(0.93, 14)), 1e-12);
        run_ticks(m, random, 600);
        EXPECT_NEAR(m.energy, c.drive, 1e-9);
        // Scaled by the drive, so the same check holds at low volume, where the bars are small.
        EXPECT_GT(*std::max_element(m.levels.cbegin(), m.levels.cend()), 0.3 * c.drive);
    }
}

TEST(EqSpectrumModel, BarsSinkWhenStoppedOrVisualOff)
{
    // Stopping playback and switching the visual off must have the same effect on the bars, so
    // both go through the same bounds.
    for (bool stop_playback : {true, false}) {
        EqSpectrumModel m;
        RandomSource random(9);
        m.set_master_volume(1.0);
        m.set_playing(true);
        run_ticks(m, random, 300);
        ASSERT_GT(m.levels[0], 0.3);
        if (stop_playback)
            m.set_playing(false);
        else
            m.set_visual_enabled(false);
        run_ticks(m, random, 80);
        EXPECT_LT(*std::max_element(m.levels.cbegin(), m.levels.cend()), 0.05);
        // The peak lines fall more slowly than the bars, hence the 400 further ticks before they
        // are checked.
        run_ticks(m, random, 400);
        EXPECT_LT(*std::max_element(m.peaks.cbegin(), m.peaks.cend()), 1e-4);
    }
}

// ---- PRO VISUAL in the main window

TEST(ProVisual, OffSinksTheBarsWhileTheVuKeepsMoving)
{
    test_app();
    TempAppDir dir;
    const std::unique_ptr<VeloraMusicRizad> made = make_main_window(dir.context());
    VeloraMusicRizad& window = *made;
    auto* spectrum = window.eq_visualizer;
    auto* vu = window.vu_meter;
    // The timers are stopped and the random sources seeded, so that the test ticks both meters by
    // hand and gets the same motion each run.
    spectrum->timer->stop();
    vu->timer->stop();
    spectrum->set_random_source(RandomSource(21));
    vu->set_random_source(RandomSource(22));
    spectrum->set_playing(true);
    vu->set_playing(true);
    for (int i = 0; i < 200; ++i) {
        spectrum->tick();
        vu->tick();
    }
    ASSERT_GT(spectrum->levels[0], 0.2);

    // The box starts ticked, so this is a real change and its handler runs.
    window.pro_visual_check->setChecked(false);
    EXPECT_EQ(window.status->text(), QStringLiteral("PRO VISUAL désactivé."));
    EXPECT_FALSE(spectrum->enabled_visual);
    double vu_min = 1.0;
    for (int i = 0; i < 400; ++i) {
        spectrum->tick();
        vu->tick();
        // Keeps the lowest value reached by the louder of the two channels. A single needle may
        // dip, but both must not lie down together while music plays.
        vu_min = std::min(vu_min, std::max(vu->level_l, vu->level_r));
    }
    EXPECT_LT(*std::max_element(spectrum->peaks.cbegin(), spectrum->peaks.cend()), 0.01);
    EXPECT_GT(vu_min, 0.05) << "the VU meter does not follow PRO VISUAL";

    window.pro_visual_check->setChecked(true);
    EXPECT_EQ(window.status->text(), QStringLiteral("PRO VISUAL activé : spectre EQ vivant."));
    EXPECT_TRUE(spectrum->enabled_visual);
}

// ---- painting

TEST(VuMeterPaint, PeakLedGlowsDimAtRestAndBrightAtFullPeak)
{
    test_app();
    VeloraStereoVUMeter vu;
    vu.timer->stop();
    // 600 x 140: r = (2, 2, 596, 136); meters 291 x 114 from y 20; right meter from x 307.
    const QSize size(600, 140);
    // The right LED sits 305 px after the left one: a meter's width of 291 plus the gap of 14.
    const QPoint led_l(275, 38), led_r(580, 38);
    const QImage rest = render(vu, size);
    // The panel beside the LED is the same body and glass.
    expect_blend(rest.pixel(led_l), QColor(255, 205, 82, 45), rest.pixel(led_l + QPoint(9, 0)), 3, "left LED at rest");
    expect_blend(rest.pixel(led_r), QColor(255, 205, 82, 45), rest.pixel(led_r + QPoint(9, 0)), 3, "right LED at rest");

    // The peak is set without a tick, so nothing else in the meter moves and the pixel beside the
    // LED in the resting picture still serves as background.
    vu.peak_l = 1.0;
    const QImage lit = render(vu, size);
    expect_blend(lit.pixel(led_l), QColor(255, 205, 82, 250), rest.pixel(led_l + QPoint(9, 0)), 3, "left LED lit");
    EXPECT_EQ(lit.pixel(led_r), rest.pixel(led_r)) << "channels are independent";
}

TEST(VuMeterPaint, NeedleFollowsTheLevel)
{
    test_app();
    VeloraStereoVUMeter vu;
    vu.timer->stop();
    const QSize size(600, 140);
    // Has to match the rectangle the widget gives its left meter at this size; otherwise the
    // sampled points miss the needle.
    const VuMeterGeometry g = vu_meter_geometry(QRectF(2, 20, 291, 114));
    // Turns an angle and a distance from the hub into a pixel. The sine is subtracted because y
    // grows downwards: 90 degrees points straight up and 152 up to the left.
    auto point_at = [&](double angle, double distance) {
        return QPoint(static_cast<int>(g.cx + distance * std::cos(angle * M_PI / 180)),
                      static_cast<int>(g.base_y - distance * std::sin(angle * M_PI / 180)));
    };
    // Halfway along the needle, between the hub and the tick marks.
    const double along = (g.radius - 18) * 0.6;
    const QImage rest = render(vu, size);
    vu.level_l = 0.5;
    const QImage half = render(vu, size);
    auto brightness = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
    // The needle at 152 degrees at rest, at 90 degrees at half scale.
    EXPECT_GT(brightness(rest.pixel(point_at(152, along))), brightness(half.pixel(point_at(152, along))) + 150);
    EXPECT_GT(brightness(half.pixel(point_at(90, along))), brightness(rest.pixel(point_at(90, along))) + 150);
    // The right meter did not move.
    EXPECT_EQ(rest.copy(307, 20, 291, 114), half.copy(307, 20, 291, 114));
}

TEST(VuMeterPaint, NothingLeavesTheMetersEvenWhenTiny)
{
    test_app();
    VeloraStereoVUMeter vu;
    vu.timer->stop();
    // Level and peak at their maximum on both sides put the needles at the far right and the LEDs
    // at their brightest.
    vu.level_l = vu.level_r = vu.peak_l = vu.peak_r = 1.0;
    // A narrow widget: the 38 px minimum radius overflows each meter.
    const QSize size(120, 132);
    const QImage image = render(vu, size);
    const QRect r(2, 2, 116, 128);
    // Each meter is (116 − 14) / 2 = 51 px wide, while a dial of radius 38 spans 76. The gap
    // checked below covers x from 53 to 66.
    const double w = (r.width() - 14) / 2.0;
    EXPECT_TRUE(transparent_outside(image, r));
    // The gap between the meters, under the title, stays empty.
    for (int y = r.top() + 20; y <= r.bottom(); ++y)
        for (int x = static_cast<int>(std::ceil(r.left() + w)); x < static_cast<int>(r.left() + w + 14); ++x)
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

TEST(EqSpectrumPaint, SlotIsAFaintWhiteVeil)
{
    test_app();
    VeloraLiveEQSpectrum spectrum;
    spectrum.timer->stop();
    // 500 x 130: r = (2, 2, 496, 126); bars from (14, 30), 472 x 78, bw = 40.
    const QImage image = render(spectrum, QSize(500, 130));
    // Ten slots of 40 px and nine gaps of 8 px fill the 472 px. The first slot runs from x 14 to
    // 53 and the first gap from 54 to 61, so 51 and 58 fall on either side of the edge.
    const QPoint in_slot(51, 60), in_gap(58, 60);
    expect_blend(image.pixel(in_slot), QColor(255, 255, 255, 14), image.pixel(in_gap), 2, "slot over the background");
    EXPECT_GT(qAlpha(image.pixel(in_gap)), 240);
    EXPECT_TRUE(transparent_outside(image, QRect(2, 2, 496, 126)));
}

TEST(EqSpectrumPaint, FullBarsTurnGoldAtTheTopAndAreClipped)
{
    test_app();
    VeloraLiveEQSpectrum spectrum;
    spectrum.timer->stop();
    spectrum.levels.fill(1.0);
    spectrum.peaks.fill(1.0);
    const QImage wide = render(spectrum, QSize(500, 130));
    // x 34 is the middle of the first bar. The bars span y 30 to 107, so the two samples lie a few
    // pixels inside the top and the foot.
    const QRgb top = wide.pixel(34, 33), bottom = wide.pixel(34, 104);
    EXPECT_GT(qRed(top), 190) << "gold near the top of a full bar";
    EXPECT_LT(qBlue(top), 140);
    EXPECT_GT(qBlue(bottom), 200) << "violet at the foot";
    EXPECT_LT(qRed(bottom), 150);

    // Narrower than 200 px, the bars keep 10 px and run into the clip.
    const QImage narrow = render(spectrum, QSize(150, 130));
    EXPECT_TRUE(transparent_outside(narrow, QRect(2, 2, 146, 126)));
    EXPECT_GT(qAlpha(narrow.pixel(146, 60)), 0);
}

TEST(EqSpectrumPaint, OverlayCurveOnlyAbove104Pixels)
{
    test_app();
    VeloraLiveEQSpectrum spectrum;
    spectrum.timer->stop();
    spectrum.levels.fill(0.5);
    // The phase moves nothing but the overlay curve.
    auto differs_with_phase = [&](int width) {
        // Nothing but the phase changes between the two pictures, so a single differing pixel
        // means the curve was drawn.
        spectrum.phase = 0.0;
        const QImage a = render(spectrum, QSize(width, 130));
        spectrum.phase = 1.3;
        const QImage b = render(spectrum, QSize(width, 130));
        return a != b;
    };
    // 104 and 105 sit on either side of the limit, so a comparison that wrongly included 104 would
    // be caught.
    EXPECT_FALSE(differs_with_phase(104));
    EXPECT_FALSE(differs_with_phase(90));
    EXPECT_TRUE(differs_with_phase(105));
}

// ---- repainting only what moved

TEST(VuMeterPaint, RepaintingWhatMovedGivesTheSamePixels)
{
    test_app();
    VeloraStereoVUMeter vu;
    vu.timer->stop();
    // A fixed seed keeps a failing tick number reproducible.
    vu.set_random_source(RandomSource(31));
    expect_partial_repaints_match_full_frames(vu, QSize(600, 140));
}

TEST(VuMeterPaint, AtRestNothingIsRepainted)
{
    test_app();
    VeloraStereoVUMeter vu;
    vu.timer->stop();
    vu.resize(600, 140);
    vu.advance();  // the first tick shows the initial state
    for (int t = 0; t < 50; ++t)
        EXPECT_TRUE(vu.advance().isEmpty()) << t;
}

TEST(EqSpectrumPaint, RepaintingWhatMovedGivesTheSamePixels)
{
    test_app();
    VeloraLiveEQSpectrum spectrum;
    spectrum.timer->stop();
    spectrum.set_random_source(RandomSource(32));
    spectrum.set_master_volume(1.0);
    // Mixed boosts and cuts make neighbouring bars differ in height, so they don't all move alike.
    spectrum.set_eq_bands({20, 20, 0, -20, 0, 5, 20, 20, 10, 20});
    expect_partial_repaints_match_full_frames(spectrum, QSize(500, 130));
}

// ---- resting

// Ticks `meter` until its timer stops; false when it still runs after `limit` ticks.
template <class Meter>
bool ticks_to_rest(Meter& meter, int limit, int* ticks = nullptr)
{
    int t = 0;
    while (meter.timer->isActive() && t < limit) {
        meter.tick();
        ++t;
    }
    // Written whether or not the meter came to rest, so a caller can report the count either way.
    if (ticks)
        *ticks = t;
    // Asks the timer and not the count: a meter that stops on exactly the last allowed tick has
    // rested.
    return !meter.timer->isActive();
}

TEST(MeterRest, RestingMetersStopTheirTimerUntilAnInputChanges)
{
    test_app();
    VeloraStereoVUMeter vu;
    VeloraLiveEQSpectrum spectrum;
    vu.resize(600, 140);
    spectrum.resize(500, 130);
    // Nothing has played: the first frame is the last until something changes.
    EXPECT_TRUE(ticks_to_rest(vu, 3));
    EXPECT_TRUE(ticks_to_rest(spectrum, 3));

    // What the poll repeats every 250 ms while nothing plays changes nothing.
    vu.set_playing(false);
    spectrum.set_playing(false);
    // These repeat the values already in force. A setter that woke the timer without comparing
    // first would restart the animation four times a second on an idle window.
    spectrum.set_master_volume(0.75);
    spectrum.set_eq_bands(QVector<double>(10, 0.0));
    spectrum.set_visual_enabled(true);
    EXPECT_FALSE(vu.timer->isActive());
    EXPECT_FALSE(spectrum.timer->isActive());

    // Any changed input wakes the spectrum; with nothing playing it rests again.
    const struct {
        const char* what;
        std::function<void()> change;
    } inputs[] = {
        {"volume", [&] { spectrum.set_master_volume(0.3); }},
        {"equalizer", [&] { spectrum.set_eq_bands({6.0}); }},
        {"visual mode", [&] { spectrum.set_visual_enabled(false); }},
        {"playing", [&] { spectrum.set_playing(true); spectrum.set_playing(false); }},
    };
    // The entries run in order on the same spectrum, so each change has to differ from what the
    // previous ones left; the visual mode is still off when the last entry runs.
    for (const auto& input : inputs) {
        input.change();
        EXPECT_TRUE(spectrum.timer->isActive()) << input.what;
        // Three ticks are enough because the bars never rose: even the "playing" entry switches
        // off again before a single tick.
        EXPECT_TRUE(ticks_to_rest(spectrum, 3)) << input.what;
    }
    vu.set_playing(true);
    EXPECT_TRUE(vu.timer->isActive());
    EXPECT_EQ(vu.timer->interval(), 16);
    EXPECT_EQ(spectrum.timer->interval(), 16);
}

TEST(MeterRest, PlayingNeverRestsAndAStopRestsOnceAllIsDown)
{
    test_app();
    VeloraStereoVUMeter vu;
    VeloraLiveEQSpectrum spectrum;
    vu.set_random_source(RandomSource(41));
    spectrum.set_random_source(RandomSource(42));
    vu.resize(600, 140);
    spectrum.resize(500, 130);
    vu.set_playing(true);
    spectrum.set_playing(true);
    // 1500 ticks are 24 seconds at 16 ms. Checking on each one shows that a quiet moment in the
    // random motion is not taken for rest.
    for (int t = 0; t < 1500; ++t) {
        vu.tick();
        spectrum.tick();
        ASSERT_TRUE(vu.timer->isActive() && spectrum.timer->isActive()) << "tick " << t;
    }

    // PRO VISUAL off while playing: the bars sink and rest, the VU plays on.
    spectrum.set_visual_enabled(false);
    int ticks = 0;
    // Written out instead of calling ticks_to_rest because the VU meter has to tick alongside and
    // stay awake on each tick.
    while (spectrum.timer->isActive() && ticks < 3000) {
        vu.tick();
        spectrum.tick();
        ASSERT_TRUE(vu.timer->isActive());
        ++ticks;
    }
    EXPECT_FALSE(spectrum.timer->isActive());
    EXPECT_GT(ticks, 200) << "the peak lines take seconds to fall";
    EXPECT_LT(*std::max_element(spectrum.peaks.cbegin(), spectrum.peaks.cend()), 1e-6);

    vu.set_playing(false);
    // At 0.968 a tick, a peak of 1 needs about 425 ticks to fall below 1e-6, so the limit of 3000
    // leaves ample room. `ticks` is overwritten with the VU meter's own count.
    ASSERT_TRUE(ticks_to_rest(vu, 3000, &ticks));
    EXPECT_GT(ticks, 100) << "the needles take over a second to fall";
    EXPECT_LT(std::max(vu.level_l, vu.level_r), 1e-6);
    EXPECT_EQ(vu_led_alpha(std::max(vu.peak_l, vu.peak_r)), 45) << "LEDs back at their resting glow";
}
