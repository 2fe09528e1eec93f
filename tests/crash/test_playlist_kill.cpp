// A playlist changed, then the program killed with SIGKILL as soon as the
// change is acknowledged: the next start reads the change. The child is
// this same program, started with VELORA_PLAYLIST_CHILD naming the
// catalogue's file; it never runs the tests (its own main below).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "library/library_controller.h"
#include "library/playlists/playlist_controller.h"
#include "library/store/database.h"

namespace {
// Set to a database path, this variable turns the program into the child; main treats an empty
// value as unset and runs the tests.
const char* CHILD_ENV = "VELORA_PLAYLIST_CHILD";

LibraryContext context_for(const QString& db_file)
{
    LibraryContext context;
    context.db_file = db_file;
    return context;
}

// The child: makes a playlist, waits for it to be written, changes it again,
// says so once that is written too, then waits to be killed.
[[noreturn]] void run_child(int argc, char** argv, const QString& db_file)
{
    QCoreApplication app(argc, argv);
    LibraryController library(context_for(db_file));
    PlaylistController& lists = library.playlists();
    int written = 0;
    // The slot captures the counter by reference, which holds because this function never returns
    // and the counter stays alive.
    QObject::connect(&lists, &PlaylistController::changes_written, [&written] { ++written; });
    const auto wait_written = [&](int count) {
        // Both conditions must be met: enough signals counted and no write still queued. Events
        // are processed meanwhile so that a signal queued from another thread can be delivered.
        while (written < count || library.pending_writes() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    const qint64 id = lists.create_playlist(QStringLiteral("Tuée"), {1, 2, 1});
    wait_written(1);
    // Taken after the creation is counted, so the three changes below wait for three further
    // signals.
    const int before = written;
    // Entries go by position, since track 1 appears twice: 1,2,1 becomes 1,1,2 when the entry at 2
    // moves to 0, then 1,3,1,2 when track 3 enters at 1.
    lists.move_entries(id, {2}, 0);
    lists.add_tracks(id, {3}, 1);
    lists.rename_playlist(id, QStringLiteral("Tuée deux fois"));
    wait_written(before + 3);
    std::printf("written %lld\n", static_cast<long long>(id));
    // Standard output is a pipe here and therefore buffered; without the flush the parent would
    // wait for a line that never leaves the child.
    std::fflush(stdout);
    // Returning would run the destructors and close the library in good order, which is not the
    // ending under test.
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
}

}  // namespace

int main(int argc, char** argv)
{
    // Decided before any application object exists, because run_child makes its own and a process
    // may hold only one.
    if (!qEnvironmentVariableIsEmpty(CHILD_ENV))
        run_child(argc, argv, qEnvironmentVariable(CHILD_ENV));
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

TEST(PlaylistKill, AChangeAcknowledgedBeforeASigkillIsKept)
{
    QTemporaryDir dir;
    const QString db_file = dir.filePath(QStringLiteral("catalogue.sqlite3"));
    {
        // The scope ends this library before the child opens the same file.
        LibraryController library(context_for(db_file));
        for (int i = 1; i <= 3; ++i)
            library.database().execute(QStringLiteral("INSERT INTO music_tracks (id, path, title) VALUES (?, ?, ?)"),
                                       {i, dir.filePath(QStringLiteral("%1.mp3").arg(i)), QStringLiteral("t%1").arg(i)});
        library.database().commit();
        library.close();
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_ENV), db_file);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray said;
    QDeadlineTimer deadline(60000);
    // Reads may split the line, so the pieces are joined until the newline; the child's exit or
    // the deadline also ends the wait.
    while (!said.contains('\n') && !deadline.hasExpired() && child.state() == QProcess::Running)
        if (child.waitForReadyRead(1000))
            said += child.readAllStandardOutput();
    ASSERT_TRUE(said.startsWith("written ")) << said.toStdString();
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    // The prefix "written " is 8 characters long, so "written 12" gives 12.
    const qint64 id = said.mid(8).trimmed().toLongLong();

    LibraryController library(context_for(db_file));
    const std::optional<PlaylistInfo> info = library.playlists().playlist(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("Tuée deux fois"));
    QVector<qint64> ids;
    for (const PlaylistController::Entry& e : library.playlists().entries(id))
        ids.append(e.track_id);
    EXPECT_EQ(ids, (QVector<qint64>{1, 3, 1, 2}));
    EXPECT_EQ(library.database().query(QStringLiteral("PRAGMA integrity_check")).value(0).text("integrity_check"),
              QStringLiteral("ok"));
}
