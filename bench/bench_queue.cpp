// Play queue benchmark: drawing a shuffle round, by track and by album, and
// reading the next 50 tracks, on a generated context.
//
//   bench_queue [tracks] [albums]     defaults: 130000 tracks in 10000 albums
#include <QElapsedTimer>
#include <QVector>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_machine.h"
#include "playback/play_queue.h"

namespace {
// Takes its own copy, so sorting leaves the caller's run order alone. The list must not be empty;
// with 21 runs, index 10 is the exact middle.
double median_ms(QVector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 130000;
    const int album_count = argc > 2 ? std::atoi(argv[2]) : 10000;
    // atoi turns text that is not a number into 0, so this refuses it too, before tracks serves as
    // a divisor.
    if (tracks <= 0 || album_count <= 0) {
        std::fprintf(stderr, "usage: bench_queue [tracks] [albums]\n");
        return 2;
    }
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    QVector<qint64> ids(tracks);
    QVector<int> albums(tracks);
    for (int i = 0; i < tracks; ++i) {
        ids[i] = i + 1;
        // Albums are contiguous blocks: by default tracks 0 to 12 get album 0 and track 13 gets 1.
        // The product is 64-bit because larger arguments would overflow an int.
        albums[i] = static_cast<int>(static_cast<qint64>(i) * album_count / tracks);
    }
    for (const ShuffleMode mode : {ShuffleMode::Tracks, ShuffleMode::Albums}) {
        QVector<double> draw, ahead;
        for (int run = 0; run < 21; ++run) {
            // Seeds 1 to 21 repeat for both modes, and a new queue keeps one run's state out of
            // the next.
            PlayQueue queue(static_cast<std::uint64_t>(run + 1));
            queue.set_shuffle(mode);
            QElapsedTimer timer;
            timer.start();
            // The modulo keeps the start index valid when tracks is small: run 20 gives 140, or 40
            // of 100.
            queue.set_context(ids, run * 7 % tracks, albums);
            draw.append(timer.nsecsElapsed() / 1e6);
            timer.restart();
            const QVector<qint64> next = queue.upcoming_context(50);
            ahead.append(timer.nsecsElapsed() / 1e6);
            // The starting track is not counted as ahead, so 10 tracks must give 9.
            if (next.size() != std::min(50, tracks - 1)) {
                std::fprintf(stderr, "the queue gave %lld tracks ahead\n", static_cast<long long>(next.size()));
                return 1;
            }
        }
        const char* name = mode == ShuffleMode::Tracks ? "tracks" : "albums";
        std::printf("RESULT shuffle_round_ms %s %d %.3f\n", name, tracks, median_ms(draw));
        std::printf("RESULT upcoming_50_ms %s %d %.4f\n", name, tracks, median_ms(ahead));
    }
    return 0;
}
