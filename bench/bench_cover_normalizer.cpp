// Cost of cleaning one cover, the scan's main per-picture expense: a
// 1500 x 1500 JPEG from bytes (an embedded picture) and from a file, and a
// 3000 x 3000 JPEG that takes the shrink-on-load road. Median of 5 runs.
#include <vips/vips.h>  // before Qt: GLib uses "signals" as a name

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "bench_machine.h"

namespace {

QByteArray photo_jpeg(int side)
{
    std::vector<unsigned char> px(size_t(side) * side * 3);
    unsigned seed = 99;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) & 15);
            unsigned char* p = &px[(size_t(y) * side + x) * 3];
            const double r = std::hypot(x - side * 0.4, y - side * 0.45);
            p[0] = static_cast<unsigned char>(std::clamp(120 + 100 * std::sin(r / 60.0) + grain, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(x * 255 / side);
            p[2] = static_cast<unsigned char>(y * 255 / side);
        }
    VipsImage* img = vips_image_new_from_memory_copy(px.data(), px.size(), side, side, 3, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    size_t len = 0;
    vips_jpegsave_buffer(img, &buf, &len, "Q", 92, nullptr);
    g_object_unref(img);
    QByteArray bytes(static_cast<const char*>(buf), qsizetype(len));
    g_free(buf);
    return bytes;
}

struct Timing {
    double wall_ms;  // median per call
    double cpu_ms;   // process CPU time per call (all libvips threads), median over runs
};

// On a busy machine the wall time mostly measures the queue for a core; the
// CPU time is the figure that stays comparable.
template <class F>
Timing median_ms(F&& call, int runs, int calls)
{
    std::vector<double> medians, cpu;
    for (int r = 0; r < runs; ++r) {
        std::vector<double> ms;
        const std::clock_t c0 = std::clock();
        for (int i = 0; i < calls; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!call()) {
                std::fprintf(stderr, "normalisation failed\n");
                std::exit(1);
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        cpu.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC / calls);
        std::sort(ms.begin(), ms.end());
        medians.push_back(ms[ms.size() / 2]);
    }
    std::sort(medians.begin(), medians.end());
    std::sort(cpu.begin(), cpu.end());
    return {medians[medians.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int, char** argv)
{
    QTemporaryDir dir;
    const AppPaths paths = make_app_paths(dir.path());
    if (!create_data_folders(paths).isEmpty())
        return 1;
    init_cover_pipeline(argv[0], {paths.covers_dir, paths.invalid_covers_file});
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("libvips %s, %d libvips worker threads\n", vips_version_string(), vips_concurrency_get());

    const QString dest = QDir(paths.covers_dir).filePath(QStringLiteral("cover_bench000000000.jpg"));
    for (const int side : {1500, 3000}) {
        const QByteArray jpeg = photo_jpeg(side);
        const QString file = dir.filePath(QStringLiteral("folder_%1.jpg").arg(side));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
            return 1;
        f.close();
        const Timing from_bytes = median_ms([&] { return !normalize_cover_image(jpeg, dest).isEmpty(); }, 5, 20);
        const Timing from_file = median_ms([&] { return !normalize_cover_image(file, dest).isEmpty(); }, 5, 20);
        std::printf("%d x %d JPEG (%lld KiB) -> 900 x 900: from bytes %.1f ms wall / %.1f ms CPU, "
                    "from a file %.1f ms wall / %.1f ms CPU\n",
                    side, side, qint64(jpeg.size() / 1024), from_bytes.wall_ms, from_bytes.cpu_ms, from_file.wall_ms,
                    from_file.cpu_ms);
    }
    return 0;
}
