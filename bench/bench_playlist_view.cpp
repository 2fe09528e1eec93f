// Opening a 10,000-track playlist: the rows handed to the view, the window
// shown and painted once. Each visible row reads its track as a query per
// row would (a row made on the spot); rows out of sight are not read.
//
//   QT_QPA_PLATFORM=offscreen bench_playlist_view [tracks] [runs]   defaults: 10000, 7
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_machine.h"
#include "ui/playlist_view.h"

namespace {
double median_ms(QVector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (tracks <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_playlist_view [tracks] [runs]\n");
        return 2;
    }
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    const auto reader = [](qint64 id) -> std::optional<TrackRow> {
        TrackRow row;
        row.id = id;
        row.title = QStringLiteral("Morceau %1").arg(id);
        row.artist = QStringLiteral("Artiste %1").arg(id % 500);
        row.album = QStringLiteral("Album %1").arg(id / 13);
        row.duration = 180 + id % 120;
        return row;
    };
    QVector<PlaylistEntriesModel::Row> rows;
    for (int i = 0; i < tracks; ++i)
        rows.append({qint64(i % 7000) + 1, i % 50 == 0, {}, {}});
    QVector<double> times;
    int read = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        PlaylistView view(reader);
        view.resize(900, 700);
        view.entries().set_rows(rows);
        view.show();
        // The first pass of the event loop lays the rows out; then one paint.
        QApplication::processEvents();
        view.viewport()->repaint();
        times.append(timer.nsecsElapsed() / 1e6);
        read = view.entries().rows_read();
    }
    std::printf("RESULT playlist_open_first_paint_ms %d %.2f (%d rows read)\n", tracks, median_ms(times), read);
    return 0;
}
