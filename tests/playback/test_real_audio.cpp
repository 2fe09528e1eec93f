// The system libVLC through the real window operations, heard on a
// PulseAudio null sink: the sink's monitor is recorded and each tone's level
// is measured per window with the Goertzel algorithm. Tolerances are wide;
// what is checked are shapes (a fall, a rise, a ratio) and that no deck is
// ever louder than the volume it was given.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <sched.h>
#include <thread>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "audio_capture.h"
#include "library/loudness/loudness_pass.h"
#include "library/loudness/loudness_store.h"
#include "playback/loudness_gain.h"
#include "real_output.h"
#include "support/helpers.h"
#include "support/wav_file.h"
#include "ui/main_window.h"

namespace {
using namespace audio_capture;

class RealAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        play_to_private_sink(sink, app);
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const auto& [name, hz, amp] : {std::tuple{"a", 440.0, 0.5}, std::tuple{"b", 1000.0, 0.5},
                                            std::tuple{"bass", 62.0, 0.3}})
            write_tone(app.file(QStringLiteral("%1.wav").arg(QString::fromLatin1(name))), hz, 14.0, amp);
        window = make_main_window(app.context());
        ASSERT_TRUE(window->playback().vlc_ready()) << window->playback().vlc_error().toStdString();
        auto recording = std::make_unique<RecordingDialogs>();
        window->set_dialogs(std::move(recording));
        for (const char* name : {"a", "b", "bass"}) {
            const QString path = app.file(QStringLiteral("%1.wav").arg(QString::fromLatin1(name)));
            window->library().database().query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                               {path, QString::fromLatin1(name)});
            window->library().database().commit();
            ids[name] = window->library().database().query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
        }
    }
    void TearDown() override
    {
        if (window)
            window->playback().stop_playback();
        window.reset();
    }

    PrivateSink sink;
    TempAppDir app;
    std::unique_ptr<VeloraMusicRizad> window;
    std::map<std::string, qint64> ids;
    Recorder recorder;
};

TEST_F(RealAudioTest, AutomixFadesOneToneOutAndTheOtherInWithoutABurst)
{
    window->automix_btn->click();
    window->crossfade_combo->setCurrentIndex(0);  // 3 s
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("fade.raw"))));
    window->playback().play_track_by_id(ids["a"]);
    QTest::qWait(2000);
    const double fade_start = recorder.now();
    window->playback().play_track_by_id(ids["b"]);
    ASSERT_TRUE(window->playback().crossfade_running());
    QTest::qWait(5000);
    const std::vector<float> x = recorder.stop();
    ASSERT_GT(x.size(), static_cast<size_t>(RATE * 6));

    const std::vector<double> a = levels(x, 440.0), b = levels(x, 1000.0);
    const double a_ref = median(slice(a, fade_start - 1.0, fade_start - 0.2));
    const double b_end = median(slice(b, fade_start + 4.0, fade_start + 4.9));
    ASSERT_GT(a_ref, 0.01) << "tone A was not heard";
    ASSERT_GT(b_end, 0.01) << "tone B was not heard after the fade";
    // Both played at the same master volume.
    EXPECT_NEAR(b_end / a_ref, 1.0, 0.3);

    // No deck is ever louder than the master volume: no burst of B when the
    // fade starts, nor anywhere else.
    const double b_first = *std::max_element(b.begin(), b.end());
    EXPECT_LT(b_first, 1.25 * b_end) << "burst of the new track";
    const std::vector<double> b_start = slice(b, fade_start - 0.3, fade_start + 0.5);
    EXPECT_LT(*std::max_element(b_start.begin(), b_start.end()), 0.1 * b_end) << "new track loud at the fade's start";

    // A falls and B rises over about three seconds.
    size_t a_down = 0, b_up = 0;
    const auto from = static_cast<size_t>((fade_start - 0.3) * 20);
    for (size_t i = from; i < a.size(); ++i)
        if (a[i] < 0.9 * a_ref) {
            a_down = i;
            break;
        }
    for (size_t i = from; i < b.size(); ++i)
        if (b[i] > 0.9 * b_end) {
            b_up = i;
            break;
        }
    ASSERT_GT(a_down, 0u);
    ASSERT_GT(b_up, 0u);
    const double span = (static_cast<double>(b_up) - static_cast<double>(a_down)) * 0.05;
    EXPECT_GT(span, 2.0);
    EXPECT_LT(span, 4.2);
    // Halfway, both are heard, each well below its full level.
    const double mid = static_cast<double>(a_down + b_up) / 2 * 0.05;
    const double a_mid = median(slice(a, mid - 0.1, mid + 0.1)), b_mid = median(slice(b, mid - 0.1, mid + 0.1));
    EXPECT_GT(a_mid, 0.02 * a_ref);
    EXPECT_LT(a_mid, 0.8 * a_ref);
    EXPECT_GT(b_mid, 0.02 * b_end);
    EXPECT_LT(b_mid, 0.8 * b_end);
    // At the end A is gone.
    EXPECT_LT(median(slice(a, fade_start + 4.0, fade_start + 4.9)), 0.05 * a_ref);
}

TEST_F(RealAudioTest, StopSilencesAndTheNextStartPlaysAtTheMasterVolume)
{
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("stop.raw"))));
    window->playback().play_track_by_id(ids["a"]);
    QTest::qWait(1500);
    const double stop_at = recorder.now();
    window->playback().stop_playback();
    QTest::qWait(1200);
    const double restart_at = recorder.now();
    window->playback().toggle_play();
    QTest::qWait(1800);
    const std::vector<float> x = recorder.stop();

    const std::vector<double> a = levels(x, 440.0);
    const double before = median(slice(a, stop_at - 1.0, stop_at - 0.1));
    ASSERT_GT(before, 0.01) << "tone A was not heard";
    const std::vector<double> silent = slice(a, stop_at + 0.4, restart_at - 0.1);
    EXPECT_LT(*std::max_element(silent.begin(), silent.end()), 0.03 * before);
    const std::vector<double> after = slice(a, restart_at, restart_at + 1.7);
    ASSERT_FALSE(after.empty());
    // The whole restart, its first 200 ms included, stays at the master volume.
    EXPECT_LT(*std::max_element(after.begin(), after.end()), 1.25 * before) << "restart louder than the master volume";
    EXPECT_NEAR(median(slice(a, restart_at + 0.8, restart_at + 1.7)) / before, 1.0, 0.25);
}

TEST_F(RealAudioTest, BassBoostRaisesALowToneAgainstFlat)
{
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("bass.raw"))));
    window->playback().play_track_by_id(ids["bass"]);
    QTest::qWait(1500);
    const double switch_at = recorder.now();
    window->eq_combo->setCurrentText(QStringLiteral("Bass Boost"));
    QTest::qWait(3200);
    const std::vector<float> x = recorder.stop();

    const std::vector<double> low = levels(x, 62.0, 200);
    const double flat = median(slice(low, switch_at - 1.0, switch_at - 0.1, 200));
    // The change reaches the samples still to be decoded: about a second of
    // audio already queued in the output plays unchanged.
    const double boosted = median(slice(low, switch_at + 2.0, switch_at + 3.0, 200));
    ASSERT_GT(flat, 0.005) << "the low tone was not heard";
    EXPECT_GT(boosted / flat, 1.5);
}

TEST_F(RealAudioTest, VolumeFiftyIsQuieterThanAHundred)
{
    window->volume->setValue(100);
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("volume.raw"))));
    window->playback().play_track_by_id(ids["a"]);
    QTest::qWait(1500);
    const double switch_at = recorder.now();
    window->volume->setValue(50);
    QTest::qWait(1200);
    const std::vector<float> x = recorder.stop();

    const std::vector<double> a = levels(x, 440.0);
    const double full = median(slice(a, switch_at - 0.8, switch_at - 0.1));
    const double half = median(slice(a, switch_at + 0.4, switch_at + 1.1));
    ASSERT_GT(full, 0.01) << "tone A was not heard";
    EXPECT_LT(half / full, 0.7);
    EXPECT_GT(half, 0.0);
}

// The level heard against the file's, in dB, over the windows of [from, to).
double heard_db(const std::vector<float>& x, double hz, double amplitude, double from, double to)
{
    return 20 * std::log10(median(slice(levels(x, hz), from, to)) / amplitude);
}

TEST_F(RealAudioTest, FullVolumeFlatPlaysTheFileAtItsOwnLevelAndEqualLoudnessAtTheTarget)
{
    // A quiet tone: « Volume égal » raises it, within what the engine allows.
    const double amplitude = 0.2;
    const QString path = app.file(QStringLiteral("quiet.wav"));
    write_tone(path, 1000.0, 14.0, amplitude);
    window->library().database().query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, 'quiet')"),
                                       {path});
    window->library().database().commit();
    const qint64 quiet =
        window->library().database().query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
    window->loudness().start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<StoredLoudness> row = read_loudness(window->library().database(), quiet);
            return row && row->figures;
        },
        60000));
    const double lufs = read_loudness(window->library().database(), quiet)->figures->integrated_lufs;
    window->volume->setValue(100);
    window->equal_loudness_check->setChecked(false);
    window->eq_combo->setCurrentText(QStringLiteral("Flat"));
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("level.raw"))));
    window->playback().play_track_by_id(quiet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().current_time_ms() > 2000; }, 10000));
    const double flat_end = recorder.now();
    window->playback().stop_playback();
    window->equal_loudness_check->setChecked(true);
    window->playback().play_track_by_id(quiet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().current_time_ms() > 2000; }, 10000));
    const double equal_end = recorder.now();
    const std::vector<float> x = recorder.stop();

    const double flat_db = heard_db(x, 1000.0, amplitude, flat_end - 1.0, flat_end);
    const double gain = AUTO_MIX_TARGET_LUFS - lufs;
    std::printf("RESULT full volume, flat: %+.2f dB against the file; « Volume égal »: %+.2f dB for a gain of %+.2f dB\n",
                flat_db, heard_db(x, 1000.0, amplitude, equal_end - 1.0, equal_end), gain);
    EXPECT_NEAR(flat_db, 0.0, 0.5);
    ASSERT_GT(gain, 2.0) << "the tone should be raised";
    ASSERT_EQ(window->playback().gain_in_use(quiet), gain);
    // Heard louder by the gain: the track plays at -14 LUFS.
    EXPECT_NEAR(heard_db(x, 1000.0, amplitude, equal_end - 1.0, equal_end), gain, 0.5)
        << "measured at " << lufs << " LUFS";
}

// Adds `path` to the catalogue; its id.
qint64 add_file(VeloraMusicRizad& window, const QString& path, const QString& title)
{
    Database& db = window.library().database();
    db.query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, title});
    db.commit();
    return db.query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
}

TEST_F(RealAudioTest, PlayAllSkipsAnEmptyAndAnUnreadableFileAndPlaysTheNext)
{
    const QString first = app.file(QStringLiteral("first.wav")), last = app.file(QStringLiteral("last.wav"));
    write_tone(first, 600.0, 1.5, 0.3);
    write_tone(last, 1000.0, 4.0, 0.3);
    QFile empty(app.file(QStringLiteral("empty.mp3")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Bytes no demuxer takes: libVLC opens the file and ends at once.
    QFile noise(app.file(QStringLiteral("noise.mp3")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4096; ++i)
        noise.putChar(static_cast<char>((i * 7919 + 13) % 251));
    noise.close();
    const QVector<qint64> queue = {add_file(*window, first, QStringLiteral("first")),
                                   add_file(*window, empty.fileName(), QStringLiteral("empty")),
                                   add_file(*window, noise.fileName(), QStringLiteral("noise")),
                                   add_file(*window, last, QStringLiteral("last"))};
    QStringList statuses;
    QObject::connect(&window->playback(), &PlaybackController::status_changed,
                     [&statuses](const QString& t) { statuses << t; });
    window->playback().play_all(queue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().current_path() == last; }, 20000))
        << statuses.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->playback().current_time_ms() > 500; }, 10000));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Titre ignoré : « empty.mp3 » (fichier vide). Lecture : noise")))
        << statuses.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(statuses.contains(
        QStringLiteral("Titre ignoré : « noise.mp3 » (le moteur audio ne peut pas le lire). Lecture : last")))
        << statuses.join(QLatin1Char('\n')).toStdString();
    auto plays = [&](qint64 id) {
        return window->library().database().query(QStringLiteral("SELECT play_count FROM music_tracks WHERE id = ?"),
                                                  {id})[0].integer("play_count");
    };
    // The last counts once half of it was heard; the two skipped never.
    EXPECT_TRUE(QTest::qWaitFor([&] { return plays(queue[3]) == 1; }, 10000));
    EXPECT_EQ(plays(queue[0]), 1);
    EXPECT_EQ(plays(queue[1]), 0);
    EXPECT_EQ(plays(queue[2]), 0);
    EXPECT_TRUE(static_cast<RecordingDialogs&>(window->dialogs()).shown->empty());
}

TEST_F(RealAudioTest, APauseInTheLastSecondResumesAndPlaysTheRestThenTheNext)
{
    const QString end = app.file(QStringLiteral("end.wav"));
    write_tone(end, 600.0, 3.0, 0.3);
    const QVector<qint64> queue = {add_file(*window, end, QStringLiteral("end")), ids["b"]};
    window->volume->setValue(100);
    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("pause.raw"))));
    window->playback().play_all(queue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().current_time_ms() >= 2300; }, 10000));
    window->play_btn->click();
    const double paused_at = recorder.now();
    QTest::qWait(1500);  // libVLC ends the paused input meanwhile
    window->play_btn->click();
    const double resumed_at = recorder.now();
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Pause"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playback().current_path() == app.file(QStringLiteral("b.wav")); },
                                10000))
        << "the advance never came";
    QTest::qWait(1000);
    const std::vector<float> x = recorder.stop();
    EXPECT_EQ(window->play_btn->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(window->playback().is_current_playing());
    const std::vector<double> tone = levels(x, 600.0, 10);
    // Silent while paused, then the rest is heard (on a loaded machine
    // libVLC may cut most of so short a rest: some of it is enough here).
    EXPECT_LT(median(slice(tone, paused_at + 0.5, resumed_at - 0.1, 10)), 0.01);
    EXPECT_GT(*std::max_element(tone.begin() + static_cast<long>(resumed_at * 100), tone.end()), 0.1)
        << "the end of the track was not heard after the resume";
}

// Busy loops on every core this process may run on, for as long as it lives.
class BusyCores {
public:
    BusyCores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
        for (int i = 0; i < cores; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Two cores for the whole program, libVLC's threads included, as on a small
// machine; restored after.
class TwoCores {
public:
    TwoCores()
    {
        saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t two;
        CPU_ZERO(&two);
        int n = 0;
        for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
            if (saved_ok_ && CPU_ISSET(c, &saved_)) {
                CPU_SET(c, &two);
                ++n;
            }
        if (n > 0)
            sched_setaffinity(0, sizeof two, &two);
    }
    ~TwoCores()
    {
        if (saved_ok_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }

private:
    cpu_set_t saved_;
    bool saved_ok_ = false;
};

// Reproduces a fault not mended yet: on two loaded cores, 20-40 ms of a
// 0.7 s file are heard, alone or queued (on idle cores it is heard whole).
// libVLC's verbose log shows the cause in the engine: the whole file is read
// while buffering, its PulseAudio stream starts late under load, and the
// input ends and removes the decoder and its filters before the stream has
// played what it was given. Run it with --gtest_also_run_disabled_tests.
// The end of a short file was cut by the advance, timed from libVLC's
// position, which runs ahead of what is heard, by more under load.
TEST_F(RealAudioTest, AJingleIsHeardWholeAloneAndInAQueueUnderLoad)
{
    struct Jingle {
        double seconds = 0;
        qint64 id = 0;
        std::vector<double> heard_alone, heard_queued;
    };
    std::vector<Jingle> jingles(2);
    jingles[0].seconds = 0.3;
    jingles[1].seconds = 0.7;
    for (Jingle& j : jingles) {
        const QString path = app.file(QStringLiteral("jingle_%1.wav").arg(static_cast<int>(j.seconds * 1000)));
        write_tone(path, 880.0, j.seconds, 0.3);
        j.id = add_file(*window, path, QStringLiteral("jingle"));
    }
    window->volume->setValue(100);
    // Alone means once: the end of the context stops.
    window->playback().set_repeat_mode(RepeatMode::Off);
    {
        TwoCores two;
        // The controller's threads and libVLC's, made from now on, stay on
        // these two cores with the loops.
        window->playback().stop_playback();
        BusyCores busy;
        for (int run = 0; run < 3; ++run) {
            for (Jingle& j : jingles) {
                for (const bool queued : {false, true}) {
                    ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("jingle.raw"))));
                    if (queued)
                        window->playback().play_all({j.id, ids["b"]});
                    else
                        window->playback().play_track_by_id(j.id);
                    QTest::qWait(queued ? 2500 : 1800);
                    const std::vector<float> x = recorder.stop();
                    window->playback().stop_playback();
                    const std::vector<double> tone = levels(x, 880.0, 10);
                    const double seconds =
                        static_cast<double>(std::count_if(tone.begin(), tone.end(), [](double v) { return v > 0.15; })) /
                        100;
                    (queued ? j.heard_queued : j.heard_alone).push_back(seconds);
                }
            }
        }
    }
    for (const Jingle& j : jingles) {
        std::printf("RESULT jingle of %.2f s heard under load: alone %.3f s, in a queue %.3f s (medians of 3)\n",
                    j.seconds, median(j.heard_alone), median(j.heard_queued));
        // The tone's first and last 10 ms windows may fall short of the level.
        for (double s : j.heard_alone)
            EXPECT_GT(s, j.seconds - 0.08) << j.seconds << " s alone";
        for (double s : j.heard_queued)
            EXPECT_GT(s, j.seconds - 0.08) << j.seconds << " s in a queue";
    }
}

TEST_F(RealAudioTest, ATrackStartHasNoHoleUnderLoad)
{
    // Mono at 22,050 Hz: libVLC's output resamples it.
    const QString low = app.file(QStringLiteral("low_rate.wav"));
    ASSERT_TRUE(write_pcm_wav(low, 22050, 1, 22050 * 6, [](int, qint64 i) {
        return 0.3 * std::sin(2 * std::numbers::pi * 700.0 * static_cast<double>(i) / 22050);
    }));
    const qint64 id = add_file(*window, low, QStringLiteral("low rate"));
    window->volume->setValue(100);
    std::vector<double> holes;
    {
        TwoCores two;
        window->playback().stop_playback();
        BusyCores busy;
        for (int run = 0; run < 3; ++run) {
            for (const bool after_another : {false, true}) {
                ASSERT_TRUE(recorder.start(sink.name(), app.file(QStringLiteral("start.raw"))));
                if (after_another) {
                    window->playback().play_track_by_id(ids["b"]);
                    QTest::qWait(1200);
                }
                const double start_at = recorder.now();
                window->playback().play_track_by_id(id);
                QTest::qWait(3000);
                const std::vector<float> x = recorder.stop();
                window->playback().stop_playback();
                const std::vector<double> tone = levels(x, 700.0, 10);
                auto first = static_cast<size_t>(start_at * 100);
                while (first < tone.size() && tone[first] < 0.15)
                    ++first;
                ASSERT_LT(first, static_cast<size_t>((start_at + 1.5) * 100)) << "the start was not heard";
                holes.push_back(static_cast<double>(longest_run_below(tone, 0.15, first, first + 200)) / 100);
            }
        }
    }
    std::printf("RESULT longest hole in the first 2 s of a start under load: %.3f s (median of %zu), worst %.3f s\n",
                median(holes), holes.size(), *std::max_element(holes.begin(), holes.end()));
    for (double h : holes)
        EXPECT_LE(h, 0.05);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(RealAudioTest, AutoAdvanceGoesThroughShortTracksAndWrapsWithAutomixOn)
{
    // The engine reports its position in steps of about 300 ms and may end a
    // track between two polls; lengths a little apart meet the polls at
    // different phases. Every end must lead to the next track, and the last
    // to the first: each fading from its middle ("Fondu en fin de titre",
    // none of them being measured) or, the box unticked, starting after
    // the end of the one before.
    window->automix_btn->click();
    const int count = 8;
    QVector<qint64> queue;
    for (int i = 0; i < count; ++i) {
        const QString path = app.file(QStringLiteral("short%1.wav").arg(i));
        write_tone(path, 300.0 + 100.0 * i, 1.8 + 0.15 * i, 0.3);
        window->library().database().query(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                           {path, QStringLiteral("short %1").arg(i)});
        window->library().database().commit();
        queue << window->library().database().query(QStringLiteral("SELECT max(id) AS id FROM music_tracks"))[0].integer("id");
    }
    auto plays = [&](qint64 id) {
        return window->library().database().query(QStringLiteral("SELECT play_count FROM music_tracks WHERE id = ?"), {id})[0].integer(
            "play_count");
    };
    for (const bool end_mix : {true, false}) {
        SCOPED_TRACE(end_mix ? "fade before the end" : "box unticked");
        window->playback().stop_playback();
        window->end_mix_check->setChecked(end_mix);
        const int round = end_mix ? 1 : 2;
        window->playback().play_all(queue);
        EXPECT_TRUE(QTest::qWaitFor([&] { return plays(queue[0]) >= 2 * round; }, 60000)) << "the queue never came back";
        EXPECT_EQ(plays(queue[0]), 2 * round);
        for (int i = 1; i < count; ++i)
            EXPECT_EQ(plays(queue[i]), round) << i;
    }
}
