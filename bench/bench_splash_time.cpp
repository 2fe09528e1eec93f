// Time from process start to the splash's first pixels, with an empty
// library: the real executable, started afresh for every run from a copy of
// the build's bin/ folder, reports the moments through VELORA_STARTUP_TIMES.
// Also prints when the main window was built and how many lines the program
// wrote on standard error by then.
// usage: bench_splash_time [runs = 9] [executable = <build>/bin/velora_music_rizad]
// Run it under an X server (DISPLAY set), and under dbus-run-session so that
// the desktop media controls find a session bus, as on a desktop.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_machine.h"

namespace {

long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool copy_folder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (QFileInfo(path).isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// What the program leaves next to itself; removed before every run so each
// one starts with an empty library.
void clear_data(const QString& folder)
{
    const QDir dir(folder);
    QFile::remove(dir.filePath(QStringLiteral("velora_music_qt.sqlite3")));
    QFile::remove(dir.filePath(QStringLiteral("music_invalid_covers.json")));
    QDir(dir.filePath(QStringLiteral("music_covers"))).removeRecursively();
    QDir(dir.filePath(QStringLiteral("models"))).removeRecursively();
}

struct Run {
    double splash_ms = -1;
    double window_ms = -1;
    int stderr_lines = 0;
    QByteArray stderr_text;
};

Run run_once(const QString& exe)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_STARTUP_TIMES"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QFileInfo(exe).absolutePath());
    Run run;
    const long long started = now_ns();
    process.start(exe, {});
    QByteArray out;
    const long long deadline = started + 60'000'000'000LL;
    while ((run.splash_ms < 0 || run.window_ms < 0) && now_ns() < deadline && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        // Only whole lines: a number cut in two would read as another time.
        for (const QByteArray& line : out.left(out.lastIndexOf('\n') + 1).split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() != 2)
                continue;
            const double ms = (parts[1].toLongLong() - started) / 1e6;
            if (parts[0] == "splash_on_screen")
                run.splash_ms = ms;
            else if (parts[0] == "main_window_built")
                run.window_ms = ms;
        }
    }
    // Whatever the start-up had to say arrives within a moment of the window.
    const long long settle = now_ns() + 1'500'000'000LL;
    while (now_ns() < settle && process.state() != QProcess::NotRunning)
        process.waitForFinished(100);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.stderr_text = process.readAllStandardError();
    run.stderr_lines = static_cast<int>(run.stderr_text.count('\n'));
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QString built = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                   : QDir(QCoreApplication::applicationDirPath())
                                         .filePath(QStringLiteral("../bin/velora_music_rizad"));
    if (!QFileInfo(built).isExecutable()) {
        std::fprintf(stderr, "executable not found: %s\n", qPrintable(built));
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "note: DISPLAY is not set; the program will use its default platform\n");

    QTemporaryDir copy;
    if (!copy_folder(QFileInfo(built).absolutePath(), copy.path())) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(QFileInfo(built).absolutePath()));
        return 2;
    }
    const QString exe = QDir(copy.path()).filePath(QFileInfo(built).fileName());

    std::vector<double> splash, window, lines;
    QByteArray first_stderr;
    for (int r = 0; r < runs; ++r) {
        clear_data(copy.path());
        const Run run = run_once(exe);
        if (run.splash_ms < 0 || run.window_ms < 0) {
            std::fprintf(stderr, "run %d: no start-up times reported; standard error:\n%s\n", r + 1,
                         run.stderr_text.constData());
            return 1;
        }
        std::printf("run %d: splash on screen %.0f ms, main window built %.0f ms, %d lines on stderr\n", r + 1,
                    run.splash_ms, run.window_ms, run.stderr_lines);
        splash.push_back(run.splash_ms);
        window.push_back(run.window_ms);
        lines.push_back(run.stderr_lines);
        if (r == 0)
            first_stderr = run.stderr_text;
    }
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("display %s, session bus %s\n", qPrintable(qEnvironmentVariable("DISPLAY", QStringLiteral("none"))),
                qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ? "none" : "set");
    std::printf("from process start, empty library, median of %d runs:\n", runs);
    std::printf("  splash on screen:    %.0f ms\n", median_of(splash));
    std::printf("  main window built:   %.0f ms\n", median_of(window));
    std::printf("  lines on stderr:     %.0f\n", median_of(lines));
    if (!first_stderr.isEmpty())
        std::printf("standard error of the first run (first lines):\n%s\n",
                    first_stderr.left(600).constData());
    return 0;
}
