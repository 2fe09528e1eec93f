// Memory of the program at rest, as a user runs it: the real executable,
// started on a catalogue of N tracks (rows only: their files are elsewhere,
// and no folder is remembered, so no pass runs), left alone until the splash
// is over and the window has settled, then its resident size read from
// /proc/PID/status. Median of several runs per size.
//
//   bench_rest_memory [--tracks 0,20000,100000] [--runs N] [--settle-ms MS]
//
// The executable, the speech library and the splash video are copied into a
// fresh folder per run, which is then their data folder. The window is drawn
// by QT_QPA_PLATFORM (offscreen unless the environment says otherwise; run
// under xvfb-run with QT_QPA_PLATFORM=xcb for a real display's buffers).
// Prints "RESULT rest_rss_mib <tracks> <MiB>"; ends non-zero when the program
// did not come up, or the catalogue did not hold the tracks.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/app_paths.h"
#include "bench_machine.h"
#include "library/store/database.h"
#include "library/store/track_store.h"

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long status_kib(qint64 pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// A catalogue of `tracks` rows, as scans leave it: 12 tracks an album, 200 an artist.
bool make_catalogue(const QString& db_file, int tracks)
{
    Database db;
    db.open(db_file);
    create_tracks_table(db);
    db.execute(QStringLiteral("BEGIN"));
    for (int i = 0; i < tracks; ++i)
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, year, genre, duration) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {QStringLiteral("/mnt/ailleurs/Artiste %1/Album %2/%3 - Titre numéro %3.mp3").arg(i / 200).arg(i / 12).arg(i),
                    QStringLiteral("Titre numéro %1").arg(i), QStringLiteral("Artiste %1").arg(i / 200),
                    QStringLiteral("Album %1").arg(i / 12), QStringLiteral("1999"), QStringLiteral("Rock"), 180.0 + i % 97});
    db.commit();
    return db.query(QStringLiteral("SELECT COUNT(*) AS n FROM music_tracks")).first().integer(QStringLiteral("n")) == tracks;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes = {0, 20000, 100000};
    int runs = 3;
    int settle_ms = 15000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--tracks" && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& n : args[++i].split(','))
                sizes << std::max(0, n.toInt());
        } else if (args[i] == "--runs" && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == "--settle-ms" && i + 1 < args.size()) {
            settle_ms = std::max(1000, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: bench_rest_memory [--tracks 0,20000,100000] [--runs N] [--settle-ms MS]\n");
            return 2;
        }
    }
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    const QString exe = bin + QStringLiteral("/velora_music_rizad");
    if (!QFileInfo::exists(exe)) {
        std::fprintf(stderr, "no executable at %s\n", qPrintable(exe));
        return 2;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::printf("machine: %s, platform %s, at rest %d ms after the start\n", qPrintable(bench_machine()),
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), settle_ms);
    bool ok = true;
    for (const int tracks : sizes) {
        std::vector<double> rss;
        for (int r = 0; r < runs; ++r) {
            QTemporaryDir dir;
            for (const char* name : {"velora_music_rizad", "libvosk.so", "splash_video.mp4"})
                QFile::copy(bin + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name)));
            QFile(dir.filePath(QStringLiteral("velora_music_rizad"))).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const AppPaths paths = make_app_paths(dir.path());
            QDir().mkpath(QFileInfo(paths.db_file).absolutePath());
            if (!make_catalogue(paths.db_file, tracks)) {
                std::printf("  NOT DONE: the catalogue does not hold %d tracks\n", tracks);
                ok = false;
                continue;
            }
            QProcess program;
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.setStandardOutputFile(QProcess::nullDevice());
            program.start(dir.filePath(QStringLiteral("velora_music_rizad")), {});
            if (!program.waitForStarted(10000)) {
                std::printf("  NOT DONE: the program did not start\n");
                ok = false;
                continue;
            }
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < settle_ms && program.state() == QProcess::Running)
                program.waitForFinished(200);
            const long kib = program.state() == QProcess::Running ? status_kib(program.processId(), "VmRSS:") : -1;
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
            if (kib < 0) {
                std::printf("  NOT DONE: the program ended before it was at rest (status %d)\n", program.exitCode());
                ok = false;
                continue;
            }
            rss.push_back(kib / 1024.0);
            std::printf("  %d tracks, run %d: %.1f MiB\n", tracks, r + 1, rss.back());
            std::fflush(stdout);
        }
        if (!rss.empty())
            std::printf("RESULT rest_rss_mib %d %.1f\n", tracks, median(rss));
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
