// The loudness pass over a real catalogue file: every track measured once,
// a restart going on where the last run stopped, a track about to play
// first, and no result committing a scan half way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <memory>
#include <set>

#include <sqlite3.h>

#include "library/library_controller.h"
#include "library/loudness/loudness_pass.h"
#include "library/loudness/loudness_store.h"
#include "library/store/track_store.h"
#include "loudness_fixtures.h"

namespace {
using loudness_fixtures::write_wav;

class LoudnessPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_loudness_pass";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        db_file = dir.filePath(QStringLiteral("velora_music_qt.sqlite3"));
        open();
    }

    // One file at a time unless asked: the order of results is then known.
    void open(int workers = 1, int busy_timeout_ms = 5000)
    {
        pass.reset();
        library = std::make_unique<LibraryController>(LibraryContext{db_file, busy_timeout_ms});
        pass = std::make_unique<LoudnessPass>(*library, workers);
        QObject::connect(pass.get(), &LoudnessPass::track_measured, [this](qint64 id) { measured.push_back(id); });
        QObject::connect(pass.get(), &LoudnessPass::progress, [this](int done, int total) {
            last_progress = {done, total};
            if (done == total)
                finished_rounds.push_back(total);
        });
        QObject::connect(pass.get(), &LoudnessPass::write_failed, [this](const QString& why) { failures.push_back(why); });
    }

    // A tone of `seconds` at `dbfs`, stereo 44.1 kHz.
    QString tone(const QString& name, double dbfs, double seconds = 2.0)
    {
        const QString path = dir.filePath(name);
        const double a = loudness_fixtures::amplitude(dbfs);
        write_wav(path, 44100, 2, static_cast<qint64>(44100 * seconds),
                  [a](int, qint64 i) { return a * std::sin(0.05 * static_cast<double>(i)); });
        return path;
    }

    qint64 add(const QString& path)
    {
        library->database().execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, path});
        library->database().commit();
        return library->database().last_insert_id();
    }

    // Rows of track_loudness that are committed, read on a connection of its own.
    qint64 committed(const QString& table = QStringLiteral("track_loudness"))
    {
        Database other;
        other.open(db_file);
        return other.query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).first().integer(QStringLiteral("n"));
    }

    template <typename Done>
    static bool wait_for(Done done, int ms = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return done();
    }

    QTemporaryDir dir;
    QString db_file;
    std::unique_ptr<LibraryController> library;
    std::unique_ptr<LoudnessPass> pass;
    std::vector<qint64> measured;
    std::pair<int, int> last_progress{-1, -1};
    std::vector<int> finished_rounds;  // the totals said once a round was done
    QStringList failures;
};

TEST_F(LoudnessPassTest, MeasuresEveryTrackOnceAndARestartGoesOnWhereItStopped)
{
    std::vector<qint64> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(add(tone(QStringLiteral("t%1.wav").arg(i), -10.0 - 3 * i, 8.0)));
    const QString garbage = dir.filePath(QStringLiteral("garbage.mp3"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'x'));
    f.close();
    const qint64 bad = add(garbage);
    const qint64 missing = add(dir.filePath(QStringLiteral("gone.wav")));

    // Before start(), a track about to play is not measured either.
    pass->prioritise(ids[0]);
    QCoreApplication::processEvents();
    EXPECT_EQ(last_progress.second, -1);

    pass->start();
    ASSERT_TRUE(wait_for([&] { return pass->held_results() + static_cast<qsizetype>(measured.size()) >= 2; }));
    // Closed part way: what was gathered is written, the rest waits for the
    // next run.
    pass->stop();
    std::set<qint64> first_run;
    for (const qint64 id : ids)
        if (read_loudness(library->database(), id))
            first_run.insert(id);
    ASSERT_GE(first_run.size(), 2u) << "gathered results were lost at stop()";
    ASSERT_LT(first_run.size(), 6u) << "the pass ended before it could be stopped";
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(committed(), static_cast<qint64>(first_run.size())) << "stored after stop()";

    library->close();
    measured.clear();
    open();
    pass->start();
    ASSERT_TRUE(wait_for([&] { return committed() == 7; }));
    ASSERT_TRUE(wait_for([&] { return measured.size() + first_run.size() == 7; }));
    for (qint64 id : measured)
        EXPECT_FALSE(first_run.count(id)) << "measured twice: " << id;
    EXPECT_EQ(last_progress.first, last_progress.second);
    for (int i = 0; i < 6; ++i) {
        const std::optional<StoredLoudness> row = read_loudness(library->database(), ids[i]);
        ASSERT_TRUE(row && row->figures) << i;
        // A stereo tone reads about its own level.
        EXPECT_NEAR(row->figures->integrated_lufs, -10.0 - 3 * i, 1.5) << i;
    }
    // The file that cannot be decoded gets a failure and no figures; the
    // missing one nothing at all.
    const std::optional<StoredLoudness> failed = read_loudness(library->database(), bad);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->figures);
    EXPECT_FALSE(read_loudness(library->database(), missing));

    // A third run finds nothing to do; a changed file is measured again.
    library->close();
    measured.clear();
    open();
    tone(QStringLiteral("t3.wav"), -30.0, 8.5);
    pass->start();
    ASSERT_TRUE(wait_for([&] { return !measured.empty(); }));
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(measured, std::vector<qint64>{ids[3]});
    EXPECT_NEAR(pass->levels(ids[3]).figures->integrated_lufs, -30.0, 1.0);
}

TEST_F(LoudnessPassTest, ATrackAboutToPlayGoesFirst)
{
    std::vector<qint64> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(add(tone(QStringLiteral("q%1.wav").arg(i), -12.0, 6.0)));
    pass->start();
    ASSERT_TRUE(wait_for([&] { return last_progress.second == 8; }));
    pass->prioritise(ids[7]);
    ASSERT_TRUE(wait_for([&] { return measured.size() == 8; }));
    // The one under way when it was asked for may come first.
    const auto at = std::find(measured.begin(), measured.end(), ids[7]) - measured.begin();
    EXPECT_LE(at, 1);
    // Once measured, asking again measures nothing.
    measured.clear();
    pass->prioritise(ids[7]);
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(measured.empty());
    // A track measured alone as it starts leaves the status line alone.
    last_progress = {-1, -1};
    const qint64 late = add(tone(QStringLiteral("late.wav"), -12.0, 2.0));
    pass->prioritise(late);
    ASSERT_TRUE(wait_for([&] { return measured == std::vector<qint64>{late}; }));
    EXPECT_EQ(last_progress, std::make_pair(-1, -1));
}

TEST_F(LoudnessPassTest, ResultsWaitForTheScansCommitAndScannedTracksAreMeasuredAfter)
{
    // Long enough that results arrive while the scan runs.
    for (int i = 0; i < 6; ++i)
        add(tone(QStringLiteral("before%1.wav").arg(i), -15.0, 30.0));
    for (int i = 0; i < 4; ++i)
        tone(QStringLiteral("new/n%1.wav").arg(i), -20.0, 2.0);
    const qint64 tracks_before = committed(QStringLiteral("music_tracks"));
    pass->start();
    ASSERT_TRUE(wait_for([&] { return last_progress.second == 6; }));

    bool looked = false;
    qint64 stored_at_scan_start = -1;
    QObject::connect(library.get(), &LibraryController::scan_progress, [&](qsizetype index, qsizetype, const QString&) {
        if (index != 1)
            return;
        stored_at_scan_start = committed();
        // Results come in meanwhile and are held back.
        looked = wait_for([&] { return pass->held_results() > 0; }, 30000);
        EXPECT_EQ(committed(QStringLiteral("music_tracks")), tracks_before) << "the scan was committed half way";
        EXPECT_EQ(committed(), stored_at_scan_start);
    });
    library->scan_folder(dir.filePath(QStringLiteral("new")));
    EXPECT_TRUE(looked) << "no result came during the scan";
    EXPECT_EQ(committed(QStringLiteral("music_tracks")), tracks_before + 4);
    // What was held is written once the scan has committed; the scanned
    // tracks follow.
    ASSERT_TRUE(wait_for([&] { return committed() == tracks_before + 4 && pass->held_results() == 0; }));
}

TEST_F(LoudnessPassTest, LevelsAreTheCurrentFiguresOrElseTheReplayGainTags)
{
    const QString tagged = loudness_fixtures::ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"},
        {"-c:a", "flac", "-metadata", "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "-metadata", "REPLAYGAIN_TRACK_PEAK=0.5"},
        dir.filePath(QStringLiteral("tagged.flac")));
    const qint64 id = add(tagged);
    // The tags are read off the window's thread, then told.
    TrackLevels levels = pass->levels(id);
    EXPECT_FALSE(levels.figures);
    ASSERT_TRUE(wait_for([&] { return !measured.empty(); }));
    EXPECT_EQ(measured, std::vector<qint64>{id});
    measured.clear();
    levels = pass->levels(id);
    EXPECT_EQ(levels.replay_gain.track_gain_db, -3.5);
    EXPECT_EQ(levels.replay_gain.track_peak, 0.5);

    pass->start();
    ASSERT_TRUE(wait_for([&] { return !measured.empty(); }));
    levels = pass->levels(id);
    ASSERT_TRUE(levels.figures);
    // What is stored is read, not the file: a file out of reach (a slow
    // share, a drive asleep) costs the window nothing.
    const QString away = tagged + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(tagged, away));
    EXPECT_TRUE(pass->levels(id).figures);
    ASSERT_TRUE(QFile::rename(away, tagged));
    // A file a scan found changed has no figures until measured again.
    loudness_fixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3"}, {"-c:a", "flac"}, tagged);
    measured.clear();
    pass->queue_tracks({id});
    levels = pass->levels(id);
    EXPECT_FALSE(levels.figures);
    EXPECT_FALSE(levels.replay_gain.track_gain_db);
    ASSERT_TRUE(wait_for([&] { return !measured.empty() && pass->levels(id).figures; }));
    EXPECT_NEAR(pass->levels(id).figures->duration_ms, 3000, 50);
}

// The round's sentence gives the real count: many pages of short tracks on
// every core, the analyser running dry between pages, end on one round of
// all of them.
TEST_F(LoudnessPassTest, ARoundOverManyPagesCountsEveryTrackOnce)
{
    open(0);
    const int n = 2 * LoudnessPass::PAGE_TRACKS + 50;
    const QString short_tone = dir.filePath(QStringLiteral("short.wav"));
    write_wav(short_tone, 8000, 1, 4000, [](int, qint64 i) { return 0.3 * std::sin(0.3 * static_cast<double>(i)); });
    library->database().execute(QStringLiteral("BEGIN"));
    for (int i = 0; i < n; ++i) {
        const QString path = dir.filePath(QStringLiteral("s%1.wav").arg(i));
        QFile::copy(short_tone, path);
        library->database().execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, path});
    }
    library->database().commit();
    pass->start();
    ASSERT_TRUE(wait_for([&] { return !finished_rounds.empty(); }));
    EXPECT_EQ(finished_rounds, std::vector<int>{n});
    EXPECT_EQ(committed(), n);
    EXPECT_EQ(static_cast<int>(measured.size()), n);
}

// A write refused (another program holds the lock, a full disk) is told
// once, with its reason; the measures are kept, written once it frees, and
// only then is the round said done, with the real count.
TEST_F(LoudnessPassTest, AFailedWriteIsToldOnceAndKeptUntilItCanBeWritten)
{
    open(1, 200);
    for (int i = 0; i < 5; ++i)
        add(tone(QStringLiteral("w%1.wav").arg(i), -14.0, 1.0));
    Database other;
    other.open(db_file);
    ASSERT_EQ(sqlite3_exec(other.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    pass->start();
    ASSERT_TRUE(wait_for([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures.front().contains(QLatin1String("locked"))) << failures.front().toStdString();
    // The pass tries again meanwhile, and says nothing more.
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(finished_rounds.empty()) << "said done with nothing stored";
    EXPECT_EQ(pass->held_results(), 5);
    other.rollback();
    ASSERT_TRUE(wait_for([&] { return !finished_rounds.empty(); }));
    EXPECT_EQ(finished_rounds, std::vector<int>{5});
    EXPECT_EQ(committed(), 5);
    EXPECT_EQ(failures.size(), 1);
}
}  // namespace
