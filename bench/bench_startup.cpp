// Time to a constructed main window with an empty library: fresh data folder,
// new database, whole widget tree, first grid build. Prints the median.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "bench_machine.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    std::vector<double> ms;
    for (int i = 0; i < runs + 1; ++i) {
        QTemporaryDir dir;
        const AppPaths paths = make_app_paths(dir.path());
        create_data_folders(paths);
        set_cover_settings({paths.covers_dir, paths.invalid_covers_file});
        const AppContext context = make_app_context(paths);
        QElapsedTimer t;
        t.start();
        {
            // The controllers and the window over them, as start-up builds them.
            const std::unique_ptr<VeloraMusicRizad> window = make_main_window(context);
            const double elapsed = t.nsecsElapsed() / 1e6;
            if (i > 0)  // the first run warms fonts and plugins
                ms.push_back(elapsed);
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("main window construction, empty library, %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n", runs,
                ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
