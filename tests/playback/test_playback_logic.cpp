// Widget-free playback rules: percents, tick counts, presets, queue moves and
// the end-of-track decisions.
#include <gtest/gtest.h>

#include "playback/playback_logic.h"

// Feeds literal inputs to the playback functions and compares the results with literal
// expectations, so no player or audio device is needed. The tests share no state and can run in
// any order. Table-driven cases stream their input into the assertion, so a failure names the row,
// and EXPECT lets the remaining rows still run.
TEST(VolumePercent, TruncatesInDoublePrecision)
{
    // 0.29, 0.57 and 0.58 times 100 fall just below the whole number.
    for (int v = 0; v <= 100; ++v) {
        const int expected = (v == 29 || v == 57 || v == 58) ? v - 1 : v;
        EXPECT_EQ(volume_percent(v / 100.0), expected) << v;
    }
    EXPECT_EQ(volume_percent(-0.5), 0);
    EXPECT_EQ(volume_percent(1.7), 100);
    // 74.99 must give 74, so rounding to nearest would fail here.
    EXPECT_EQ(volume_percent(0.7499), 74);
}

TEST(Crossfade, TickCountsPerLength)
{
    // The longer lengths fit one tick per 80 ms, rounded down: 5000 / 80 = 62.5 gives 62. By that
    // rule 500 would give 6, but short lengths, even 0, are held at 12.
    const std::pair<int, int> cases[] = {{3000, 37}, {5000, 62}, {8000, 100}, {12000, 150}, {500, 12}, {0, 12}};
    for (const auto& [ms, ticks] : cases)
        EXPECT_EQ(crossfade_ticks(ms), ticks) << ms;
}

TEST(Crossfade, LevelsFollowTheMasterReadAtEachTick)
{
    // Halfway through, each side gets 0.75 * 0.5 = 0.375, which truncates to 37 percent.
    const CrossfadeLevels mid = crossfade_levels(31, 62, 0.75);
    EXPECT_DOUBLE_EQ(mid.ratio, 0.5);
    EXPECT_EQ(volume_percent(mid.old_volume), 37);
    EXPECT_EQ(volume_percent(mid.new_volume), 37);
    // Both a tick beyond the last step and a master above 1.0 are capped.
    const CrossfadeLevels past_end = crossfade_levels(70, 62, 1.5);
    EXPECT_DOUBLE_EQ(past_end.ratio, 1.0);
    EXPECT_DOUBLE_EQ(past_end.new_volume, 1.0);
    EXPECT_DOUBLE_EQ(past_end.old_volume, 0.0);
    // Zero steps counts as a finished fade instead of dividing by zero.
    const CrossfadeLevels zero_steps = crossfade_levels(1, 0, 0.5);
    EXPECT_DOUBLE_EQ(zero_steps.ratio, 1.0);
}

TEST(Presets, UnknownNameGivesFlat)
{
    EXPECT_EQ(eq_preset_names().size(), 6);
    const EqPreset night = eq_preset(QStringLiteral("Night Mode"));
    EXPECT_EQ(night.preamp, -5);
    EXPECT_EQ(night.bands, QVector<double>({-2, -2, -1, 0, 1, 1, 0, -1, -2, -3}));
    // An unknown name still yields ten bands, all zero, not an empty list.
    const EqPreset unknown = eq_preset(QStringLiteral("Jazz"));
    EXPECT_EQ(unknown.preamp, 0);
    EXPECT_EQ(unknown.bands, QVector<double>(10, 0.0));
    for (const QString& name : eq_preset_names())
        EXPECT_EQ(eq_preset(name).bands.size(), 10) << name.toStdString();
}

TEST(EngineOptions, PluginPathOnlyWhenSet)
{
    EXPECT_EQ(vlc_engine_options(QString()), QStringList({"--no-video", "--quiet"}));
    EXPECT_EQ(vlc_engine_options(QStringLiteral("/e/plugins")),
              QStringList({"--no-video", "--quiet", "--plugin-path=/e/plugins"}));
}

TEST(Queue, WrapsBothWays)
{
    EXPECT_EQ(wrap_index(-1, 5), 4);
    EXPECT_EQ(wrap_index(5, 5), 0);
    // More than one full lap also wraps: 12 - 2 * 5 = 2.
    EXPECT_EQ(wrap_index(12, 5), 2);
    // An empty queue gives 0, which is not a usable index there.
    EXPECT_EQ(wrap_index(3, 0), 0);
}

TEST(EndOfTrack, AdvanceAndGuardDecisions)
{
    struct Case {
        qint64 length, position;
        bool guard, playing, ended, schedule, clear;
    };
    const Case cases[] = {
        {10000, 9650, false, true, false, true, false},    // just inside the end window
        {10000, 9649, false, true, false, false, false},   // just outside it
        {10000, 9900, true, true, false, false, false},    // already scheduled
        {10000, 9900, false, false, false, false, false},  // stopped or paused by a command
        {10000, 9900, false, false, true, true, false},    // ended by itself between two polls
        {10000, 9900, true, false, true, false, false},    // ... with the advance already pending
        {10000, 300, false, false, true, true, true},      // ended, with a lagging position
        {0, 0, false, false, true, false, false},          // ended before its length was known
        {0, 0, false, true, false, false, false},          // length not known yet
        {10000, 8799, true, true, false, false, true},     // well before the end
        {2400, 1199, true, true, false, false, true},      // the usual margin before the end...
        {2400, 1200, true, true, false, false, false},
        {1200, 0, true, true, false, false, true},         // ... or the first half of a shorter track,
        {1000, 499, true, true, false, false, true},       // so a jingle's own end leads on
        {1000, 500, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(should_schedule_advance(c.length, c.position, c.guard, c.playing, c.ended), c.schedule)
            << c.length << " " << c.position << " ended " << c.ended;
        EXPECT_EQ(should_clear_end_guard(c.length, c.position), c.clear) << c.length << " " << c.position;
    }
}

TEST(TimeLabel, UsesTheSharedDurationFormat)
{
    EXPECT_EQ(time_label_text(65000, 187000), QStringLiteral("1:05 / 3:07"));
    EXPECT_EQ(time_label_text(-1, -1), QStringLiteral(" / "));
    // Less than one second gives an empty label, as a negative time does, while the separator
    // stays.
    EXPECT_EQ(time_label_text(999, 3725000), QStringLiteral(" / 1:02:05"));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(EndMix, TheFadeEndsAtTheLastSoundAndNeverTakesTheFirstHalf)
{
    const struct {
        const char* name;
        qint64 length;
        std::optional<SoundSpan> sound;
        int crossfade_ms;
        qint64 start, sound_end;
    } cases[] = {
        {"not measured: the nominal end", 200000, std::nullopt, 5000, 195000, 200000},
        {"trailing silence", 200000, SoundSpan{0, 180000, 200000}, 5000, 175000, 180000},
        {"leading silence counts for the half", 10000, SoundSpan{4000, 10000, 10000}, 5000, 7000, 10000},
        {"shorter than two fades", 6000, SoundSpan{0, 6000, 6000}, 12000, 3000, 6000},
        // libVLC's length is shorter than the decoded one: the fade ends there.
        {"sound past libVLC's end", 9000, SoundSpan{0, 9500, 9500}, 3000, 6000, 9000},
    };
    for (const auto& c : cases) {
        const EndMixPoint p = end_mix_point(c.length, c.sound, c.crossfade_ms);
        EXPECT_EQ(p.start_ms, c.start) << c.name;
        EXPECT_EQ(p.sound_end_ms, c.sound_end) << c.name;
    }
    const EndMixPoint p{175000, 180000};
    EXPECT_EQ(end_mix_fade_ms(p, 175200, 5000), 4800);  // a poll a little late: the fade still ends there
    EXPECT_EQ(end_mix_fade_ms(p, 160000, 5000), 5000);
    EXPECT_EQ(end_mix_fade_ms(p, 181000, 5000), 0);
}

TEST(DeckPreamp, TheDecksGainAddsToThePresetsAndTheMakeUpWithinTheEqualizersRange)
{
    EXPECT_EQ(deck_preamp_db(0.0, 0.0), 12.0);  // flat: the engine's quarter made up
    EXPECT_EQ(deck_preamp_db(-5.0, 0.0), 7.0);
    EXPECT_EQ(deck_preamp_db(2.0, -6.5), 7.5);
    EXPECT_EQ(deck_preamp_db(3.0, 6.0), EQ_PREAMP_LIMIT_DB);  // +9 asked, +8 left above the make-up
    EXPECT_EQ(deck_preamp_db(-5.0, -30.0), -EQ_PREAMP_LIMIT_DB);
}

TEST(PlayCount, HalfTheLengthOrFourMinutesWhicheverComesFirst)
{
    const std::pair<qint64, qint64> cases[] = {
        {0, 240000},        // length not known: the four minutes
        {-1, 240000},
        {1, 1},             // never counted unheard
        {999, 500},         // rounded up
        {1000, 500},
        {30000, 15000},
        {479999, 240000},   // just under eight minutes: the cap already
        {480000, 240000},
        {3600000, 240000},  // an hour-long mix: four minutes
    };
    for (const auto& [length, point] : cases)
        EXPECT_EQ(play_count_point(length), point) << length;
}

TEST(PlayCount, OnlyProgressThatTimeAllowsIsHeard)
{
    struct Case {
        qint64 from, to, allowed, heard;
    } cases[] = {
        {0, 250, 250, 250},          // a poll's progress
        {1000, 1000, 250, 0},        // paused
        {5000, 4000, 250, 0},        // moved back
        {0, 2000, 0, 2000},          // a late poll, or a coarse engine clock
        {0, 2001, 0, 0},             // a seek forward: skipped, not heard
        {0, 60000, 250, 0},
        {10000, 15000, 5000, 5000},  // the event loop held up for 5 s: still heard
    };
    for (const Case& c : cases)
        EXPECT_EQ(heard_step(c.from, c.to, c.allowed), c.heard) << c.from << " -> " << c.to << " in " << c.allowed;
}
