// The system libVLC through the real window operations, heard on a
// PulseAudio null sink: the sink's monitor is recorded and each tone's level
// is measured per window with the Goertzel algorithm. Tolerances are wide;
// what is checked are shapes (a fall, a rise, a ratio) and that no deck is
// ever louder than the volume it was given.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "support/helpers.h"
#include "ui/main_window.h"

namespace {

constexpr int RATE = 16000;


// Amplitude of one frequency in samples [start, start + n).
double goertzel(const std::vector<float>& x, size_t start, size_t n, double hz)
{
    const double w = 2 * std::numbers::pi * hz / RATE;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = start; i < start + n && i < x.size(); ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

// Level of `hz` in consecutive windows of `window_ms`.
std::vector<double> levels(const std::vector<float>& x, double hz, int window_ms = 50)
{
    const size_t n = static_cast<size_t>(RATE * window_ms / 1000);
    std::vector<double> out;
    for (size_t start = 0; start + n <= x.size(); start += n)
        out.push_back(goertzel(x, start, n, hz));
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> slice(const std::vector<double>& v, double from_s, double to_s, int window_ms = 50)
{
    const auto a = static_cast<size_t>(std::max(0.0, from_s * 1000 / window_ms));
    const auto b = std::min(v.size(), static_cast<size_t>(std::max(0.0, to_s * 1000 / window_ms)));
    return a < b ? std::vector<double>(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b))
                 : std::vector<double>();
}

QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool pulse_reachable()
{
    bool ok = false;
    run(QStringLiteral("pactl"), {QStringLiteral("info")}, &ok);
    return ok;
}

// A null sink of this test's own, so nothing else playing on the daemon
// (another test, the desktop) reaches the recording.
class PrivateSink {
public:
    bool load()
    {
        static int counter = 0;
        name_ = QStringLiteral("velora_playback_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        bool ok = false;
        module_ = run(QStringLiteral("pactl"),
                      {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=") + name_},
                      &ok);
        return ok && !module_.isEmpty();
    }
    ~PrivateSink()
    {
        if (!module_.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module_});
    }
    const QString& name() const { return name_; }

private:
    QString name_;
    QString module_;
};

// Records the null sink's monitor into memory, as mono floats at RATE.
class Recorder {
public:
    void start(const QString& sink, const QString& file)
    {
        file_ = file;
        process_.setStandardOutputFile(file);
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RATE),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        ASSERT_TRUE(process_.waitForStarted(5000));
        clock_.start();
        // Wait until the stream delivers, so time zero of the recording is known.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 5000));
        clock_.restart();
        offset_ = QFileInfo(file).size() / 2;
    }
    // Seconds since the recording's time zero, by the wall clock.
    double now() const { return clock_.elapsed() / 1000.0; }
    std::vector<float> stop()
    {
        process_.terminate();
        process_.waitForFinished(5000);
        QFile f(file_);
        f.open(QIODevice::ReadOnly);
        const QByteArray raw = f.readAll();
        std::vector<float> out;
        for (qsizetype i = offset_ * 2; i + 1 < raw.size(); i += 2) {
            const auto s = static_cast<qint16>(static_cast<quint8>(raw[i]) | (static_cast<quint8>(raw[i + 1]) << 8));
            out.push_back(static_cast<float>(s / 32768.0));
        }
        return out;
    }

private:
    QProcess process_;
    QElapsedTimer clock_;
    QString file_;
    qint64 offset_ = 0;
};

class RealAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        if (!pulse_reachable())
            GTEST_SKIP() << "no PulseAudio daemon is reachable; scripts/test.sh starts one with a null sink";
        ASSERT_TRUE(sink.load()) << "PulseAudio refused a null sink";
        // libVLC's PulseAudio output plays to this sink.
        qputenv("PULSE_SINK", sink.name().toUtf8());
        try {
            if (!system_vlc)
                system_vlc = load_system_vlc(EngineFolders{app.path(), QString(), QString()});
        } catch (const VlcError& e) {
            GTEST_SKIP() << "no system libVLC: " << e.what();
        }
        app.context().playback = {system_vlc, QString()};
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

    static inline std::shared_ptr<VlcLibrary> system_vlc;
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
    recorder.start(sink.name(), app.file(QStringLiteral("fade.raw")));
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
    recorder.start(sink.name(), app.file(QStringLiteral("stop.raw")));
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
    recorder.start(sink.name(), app.file(QStringLiteral("bass.raw")));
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
    recorder.start(sink.name(), app.file(QStringLiteral("volume.raw")));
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
    // to the first.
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
    window->playback().play_all(queue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return plays(queue[0]) >= 2; }, 60000)) << "the queue never came back";
    EXPECT_EQ(plays(queue[0]), 2);
    for (int i = 1; i < count; ++i)
        EXPECT_EQ(plays(queue[i]), 1) << i;
}
