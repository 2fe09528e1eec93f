#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <sched.h>
#include <thread>

#include "library/files/idle_priority.h"
#include "library/loudness/loudness_analyzer.h"
#include "loudness_fixtures.h"

namespace {
using loudness_fixtures::write_wav;

class LoudnessAnalyzerTest : public testing::Test {
protected:
    QString tone(const QString& name, double dbfs)
    {
        const QString path = dir.filePath(name);
        const double a = loudness_fixtures::amplitude(dbfs);
        write_wav(path, 16000, 1, 16000, [a](int, qint64 i) { return a * std::sin(0.2 * static_cast<double>(i)); });
        return path;
    }

    // Pumps the owner's events until `done` or 60 s pass.
    template <typename Done>
    static bool wait_for(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return done();
    }

    static void pump(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir dir;
};

TEST_F(LoudnessAnalyzerTest, ReportsEveryTrackOnTheOwnersThread)
{
    LoudnessAnalyzer analyzer;
    std::vector<LoudnessOutcome> outcomes;
    std::vector<std::pair<int, int>> progress;
    bool off_thread = false;
    QObject::connect(&analyzer, &LoudnessAnalyzer::track_analysed, [&](const LoudnessOutcome& o) {
        off_thread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        outcomes.push_back(o);
    });
    QObject::connect(&analyzer, &LoudnessAnalyzer::progress, [&](int done, int total) { progress.push_back({done, total}); });

    const QString garbage = dir.filePath("garbage.mp3");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    const QVector<LoudnessJob> jobs = {{1, tone("loud.wav", -10.0)}, {2, tone("soft.wav", -30.0)},
                                       {3, dir.filePath("missing.wav")}, {4, garbage}};
    analyzer.enqueue(jobs);
    analyzer.enqueue({jobs[1]});  // already queued or under way
    ASSERT_TRUE(wait_for([&] { return analyzer.pending() == 0; }));
    pump(50);

    EXPECT_FALSE(off_thread);
    ASSERT_EQ(outcomes.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(outcomes[i].track_id, i + 1);
    ASSERT_TRUE(outcomes[0].figures && outcomes[1].figures);
    EXPECT_NEAR(outcomes[0].figures->integrated_lufs - outcomes[1].figures->integrated_lufs, 20.0, 0.1);
    EXPECT_EQ(outcomes[0].stamp, read_file_stamp(jobs[0].path));
    EXPECT_FALSE(outcomes[2].stamp);
    EXPECT_FALSE(outcomes[2].figures);
    EXPECT_FALSE(outcomes[2].error.isEmpty());
    EXPECT_TRUE(outcomes[3].stamp);  // there, but not audio: stored as failed
    EXPECT_FALSE(outcomes[3].figures);
    EXPECT_FALSE(outcomes[3].error.isEmpty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 4));
    EXPECT_EQ(progress.back(), std::make_pair(4, 4));

    // A later batch counts afresh.
    progress.clear();
    analyzer.enqueue({{5, jobs[0].path}});
    ASSERT_TRUE(wait_for([&] { return analyzer.pending() == 0; }));
    EXPECT_EQ(progress.back(), std::make_pair(1, 1));
}

// Tracks about to play jump the queue, the last asked first; at most the
// track already under way is reported before them.
TEST_F(LoudnessAnalyzerTest, PrioritisedTrackIsMeasuredFirst)
{
    LoudnessAnalyzer analyzer;
    std::vector<qint64> order;
    QObject::connect(&analyzer, &LoudnessAnalyzer::track_analysed,
                     [&](const LoudnessOutcome& o) { order.push_back(o.track_id); });
    QVector<LoudnessJob> jobs;
    for (int i = 1; i <= 6; ++i)
        jobs.append({i, tone(QStringLiteral("t%1.wav").arg(i), -20.0)});
    analyzer.enqueue(jobs);
    analyzer.prioritise(jobs[4]);
    analyzer.prioritise({7, jobs[0].path});  // not queued yet: added first
    ASSERT_TRUE(wait_for([&] { return analyzer.pending() == 0; }));
    ASSERT_EQ(order.size(), 7u);
    const auto position = [&order](qint64 id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    // Track 5 may already be under way (set aside in track 1, even) when 7
    // is asked for; both go before every track only queued.
    EXPECT_LE(position(7), 1);
    EXPECT_LE(position(5), 2);
}

// stop() ends the track under way and drops the queue: it returns once the
// worker has ended, and nothing is reported afterwards.
TEST_F(LoudnessAnalyzerTest, StopEndsTheWorkerWithoutReportingMore)
{
    const QString long_track = loudness_fixtures::long_silence();
    int reported = 0;
    {
        LoudnessAnalyzer analyzer;
        QObject::connect(&analyzer, &LoudnessAnalyzer::track_analysed, [&](const LoudnessOutcome&) { ++reported; });
        analyzer.enqueue({{1, long_track}, {2, tone("after.wav", -20.0)}});
        QThread::msleep(50);
        EXPECT_TRUE(analyzer.stop());
        analyzer.enqueue({{3, tone("late.wav", -20.0)}});
        pump(100);
        EXPECT_EQ(reported, 0);
    }
    // The destructor stops an analyser that is busy, too.
    {
        LoudnessAnalyzer analyzer;
        QObject::connect(&analyzer, &LoudnessAnalyzer::track_analysed, [&](const LoudnessOutcome&) { ++reported; });
        analyzer.enqueue({{1, long_track}});
        QThread::msleep(50);
    }
    pump(50);
    EXPECT_EQ(reported, 0);
}

// Ten minutes of a steady tone, stereo 48 kHz FLAC, made once per program:
// a file that takes a second or more to measure.
QString long_tone()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long_tone.flac"));
    if (!QFile::exists(path))
        loudness_fixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=600"},
                                  {"-ac", "2", "-c:a", "flac"}, path);
    return path;
}

// A track asked for while a long file is under way is measured first; the
// long file is set aside, not dropped, and its figures are those it has
// when measured alone.
TEST_F(LoudnessAnalyzerTest, ATrackAskedForInterruptsALongFileWhichThenGoesOn)
{
    const QString long_file = long_tone();
    const std::optional<LoudnessFigures> alone = analyse_loudness(long_file);
    ASSERT_TRUE(alone);
    LoudnessAnalyzer analyzer;
    std::vector<LoudnessOutcome> outcomes;
    QObject::connect(&analyzer, &LoudnessAnalyzer::track_analysed,
                     [&](const LoudnessOutcome& o) { outcomes.push_back(o); });
    analyzer.enqueue({{1, long_file}});
    ASSERT_TRUE(wait_for([&] { return analyzer.measuring() == 1; }));
    analyzer.prioritise({2, tone("asked.wav", -20.0)});
    ASSERT_TRUE(wait_for([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[0].track_id, 2);
    EXPECT_TRUE(outcomes[0].figures);
    EXPECT_EQ(outcomes[1].track_id, 1);
    ASSERT_TRUE(outcomes[1].figures) << outcomes[1].error.toStdString();
    EXPECT_EQ(*outcomes[1].figures, *alone);
}

// Every worker measures while nothing plays; one while something does, the
// others waiting at their next packet; stop() ends them all, waiting or not.
TEST_F(LoudnessAnalyzerTest, WhileSomethingPlaysOneFileIsMeasuredAtATime)
{
    const QString long_file = long_tone();
    LoudnessAnalyzer analyzer(3);
    analyzer.set_playing(true);
    analyzer.enqueue({{1, long_file}, {2, long_file}, {3, long_file}});
    ASSERT_TRUE(wait_for([&] { return analyzer.measuring() == 1; }));
    for (int i = 0; i < 20; ++i) {
        pump(10);
        ASSERT_LE(analyzer.measuring(), 1);
    }
    analyzer.set_playing(false);
    EXPECT_TRUE(wait_for([&] { return analyzer.measuring() == 3; }));
    analyzer.set_playing(true);
    EXPECT_TRUE(wait_for([&] { return analyzer.measuring() == 1; }));
    EXPECT_TRUE(analyzer.stop());
    EXPECT_EQ(analyzer.measuring(), 0);
}

TEST(IdlePriority, ThreadRunsOnlyWhenACoreIsIdle)
{
    int policy = -1;
    bool entered = false;
    std::thread worker([&] {
        entered = enter_idle_priority();
        policy = sched_getscheduler(0);
    });
    worker.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);  // the caller's thread is left alone
}

}  // namespace
