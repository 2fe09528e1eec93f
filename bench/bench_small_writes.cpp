// What a ♥ costs the window's thread: toggle_favorite_by_id on a catalogue of
// N tracks in a real SQLite file, timed from the call to its return (the
// commit happens inside), nothing else running. Median and worst of many.
//
//   bench_small_writes [--tracks N] [--writes N] [--dir DIR] [--wal-normal]
//
// --wal-normal  the catalogue's connection switched to WAL with
//               synchronous=NORMAL first: what that change would save (the
//               program itself keeps the rollback journal).
//
// DIR should be on the disk the catalogue lives on (the default is a fresh
// folder under the system's temporary one). Prints
//   RESULT favorite_gui_ms <median> <max>
// and ends non-zero when a write did not reach the file.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_machine.h"
#include "library/library_context.h"
#include "library/library_controller.h"
#include "library/store/database.h"
#include "library/store/track_store.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int tracks = 20000;
    int writes = 200;
    QString dir_arg;
    bool wal_normal = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--tracks" && has_value)
            tracks = std::max(1, args[++i].toInt());
        else if (args[i] == "--writes" && has_value)
            writes = std::max(1, args[++i].toInt());
        else if (args[i] == "--dir" && has_value)
            dir_arg = args[++i];
        else if (args[i] == "--wal-normal")
            wal_normal = true;
        else {
            std::fprintf(stderr, "usage: bench_small_writes [--tracks N] [--writes N] [--dir DIR] [--wal-normal]\n");
            return 2;
        }
    }
    QTemporaryDir temp(dir_arg.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_small_writes-XXXXXX")
                                         : dir_arg + QStringLiteral("/bench_small_writes-XXXXXX"));
    const QString db_file = temp.filePath(QStringLiteral("catalogue.sqlite3"));
    {
        Database db;
        db.open(db_file);
        create_tracks_table(db);
        db.execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < tracks; ++i)
            db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, duration) VALUES (?, ?, ?, ?, ?)"),
                       {QStringLiteral("/m/a%1/b%2/%3.mp3").arg(i / 200).arg(i / 12).arg(i), QStringLiteral("T %1").arg(i),
                        QStringLiteral("A %1").arg(i / 200), QStringLiteral("B %1").arg(i / 12), 180.0});
        db.commit();
    }
    LibraryContext context;
    context.db_file = db_file;
    LibraryController library(context);
    if (wal_normal && sqlite3_exec(library.database().handle(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL",
                                   nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot switch to WAL\n");
        return 2;
    }
    std::vector<double> ms;
    ms.reserve(size_t(writes));
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer clock;
        clock.start();
        library.toggle_favorite_by_id(1 + (i * 97) % tracks);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("machine: %s\n%d tracks, %d favourites toggled, folder %s%s\n", qPrintable(bench_machine()), tracks,
                writes, qPrintable(temp.path()), wal_normal ? ", WAL with synchronous=NORMAL" : "");
    // Each track toggled an odd or even number of times: the file says which.
    Database check;
    check.open(db_file);
    qint64 expected = 0;
    std::vector<int> flips(size_t(tracks) + 1, 0);
    for (int i = 0; i < writes; ++i)
        ++flips[size_t(1 + (i * 97) % tracks)];
    for (int f : flips)
        expected += f % 2;
    const qint64 stored =
        check.query(QStringLiteral("SELECT COUNT(*) AS n FROM music_tracks WHERE favorite = 1")).first().integer(QStringLiteral("n"));
    std::printf("RESULT favorite_gui_ms %.3f %.3f\n", median, sorted.back());
    if (stored != expected || library.pending_writes() != 0) {
        std::printf("NOT DONE: %lld favourites in the file, %lld expected, %lld writes waiting\n",
                    static_cast<long long>(stored), static_cast<long long>(expected),
                    static_cast<long long>(library.pending_writes()));
        return 1;
    }
    return 0;
}
