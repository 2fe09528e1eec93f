// The player's state saver: its own thread and connection, the newest value
// of each name, and a write that meets another program's lock kept and
// written once the lock goes.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>

#include "library/store/database.h"
#include "library/store/session_store.h"
#include "support/helpers.h"

namespace {
SessionValues stored(const QString& file)
{
    Database db;
    db.open(file);
    create_player_state_table(db);
    db.commit();
    return read_player_state(db);
}
}  // namespace

TEST(SessionSaver, NewestValuesReachTheFileAndALockedWriteWaitsForTheLock)
{
    TempAppDir app;
    const QString file = app.paths().db_file;
    std::atomic<int> failures = 0, resumes = 0;
    QString reason;
    {
        SessionSaver saver(file, [&](const QString& why) { reason = why, ++failures; }, [&] { ++resumes; });
        for (int volume = 0; volume <= 50; ++volume)
            saver.save({{QStringLiteral("volume"), qint64(volume)}});
        saver.save({{QStringLiteral("context"), QByteArray(1 << 20, '\x07')}});
        saver.flush();
        SessionValues values = stored(file);
        EXPECT_EQ(values.value(QStringLiteral("volume")).toLongLong(), 50);
        EXPECT_EQ(values.value(QStringLiteral("context")).toByteArray().size(), 1 << 20);

        // Another program holds the file.
        Database other;
        other.open(file);
        other.execute(QStringLiteral("INSERT OR REPLACE INTO player_state (name, value) VALUES ('held', 1)"));
        saver.save({{QStringLiteral("volume"), qint64(60)}});
        saver.flush();
        EXPECT_EQ(failures.load(), 1);
        saver.save({{QStringLiteral("volume"), qint64(61)}, {QStringLiteral("repeat"), qint64(2)}});
        other.rollback();
        other.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumes.load() == 1; }, 10000));
        saver.flush();
        values = stored(file);
        EXPECT_EQ(values.value(QStringLiteral("volume")).toLongLong(), 61);
        EXPECT_EQ(values.value(QStringLiteral("repeat")).toLongLong(), 2);
        EXPECT_EQ(failures.load(), 1) << "told once";
        EXPECT_TRUE(reason.contains(QStringLiteral("locked"))) << reason.toStdString();

        // A null value removes the name; the last ones are written as it ends.
        saver.save({{QStringLiteral("repeat"), QVariant()}, {QStringLiteral("volume"), qint64(5)}});
    }
    const SessionValues values = stored(file);
    EXPECT_FALSE(values.contains(QStringLiteral("repeat")));
    EXPECT_EQ(values.value(QStringLiteral("volume")).toLongLong(), 5);
}
