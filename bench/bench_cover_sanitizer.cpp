// Cost of sanitize_cover_file for covers that are already clean, as the card
// grid pays it for every card at every rebuild. Prints the median per call
// on a warm page cache, for a typical cover and for a worst-case (noise)
// cover, plus the cache step for a folder image.
#include <vips/vips.h>  // before Qt: GLib uses "signals" as a name

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "bench_machine.h"

namespace {

// A 1500 x 1500 source: smooth gradients with fine texture (photo-like), or
// pure noise (the largest JPEG a 900 x 900 cover can become).
bool write_source(const QString& path, bool noise)
{
    const int w = 1500, h = 1500;
    std::vector<unsigned char> px(size_t(w) * h * 3);
    // The fixed seed makes both pictures identical from run to run, so cover sizes and timings
    // stay comparable.
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned overflow wraps by definition, which this generator relies on. The low bits
            // of such a sequence repeat quickly, so the grain is taken from bits 16 to 23.
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) & 0xFF);
            unsigned char* p = &px[(size_t(y) * w + x) * 3];
            if (noise) {
                // The casts keep the products modulo 256: a grain of 100 gives 100, 188 (700 -
                // 512) and 20 (1300 - 1280), so the three channels differ although one draw feeds
                // them.
                p[0] = static_cast<unsigned char>(grain);
                p[1] = static_cast<unsigned char>(grain * 7);
                p[2] = static_cast<unsigned char>(grain * 13);
            } else {
                const double r = std::hypot(x - 700.0, y - 600.0);
                p[0] = static_cast<unsigned char>(std::clamp(120 + 100 * std::sin(r / 90.0) + (grain & 15), 0.0, 255.0));
                // The clamp matters here: at x = 1499 the gradient is about 254.8 and the texture
                // can add 7, and converting a double above 255 to unsigned char is undefined.
                p[1] = static_cast<unsigned char>(std::clamp(x * 255.0 / w + (grain & 7), 0.0, 255.0));
                p[2] = static_cast<unsigned char>(std::clamp(y * 255.0 / h + (grain & 7), 0.0, 255.0));
            }
        }
    VipsImage* img = vips_image_new_from_memory_copy(px.data(), px.size(), w, h, 3, VIPS_FORMAT_UCHAR);
    // The options are name and value pairs ended by nullptr. The status is kept so that the image
    // is released on failure too.
    const int status = vips_jpegsave(img, QFile::encodeName(path).constData(), "Q", 92, nullptr);
    g_object_unref(img);
    return status == 0;
}

struct Figures {
    double median_us;
    double p90_us;
};

// Times each call separately and exits the program on the first answer that differs from
// `expected`, so no figure comes from a call that took another road. `calls` must be at least 1,
// since the percentiles index the sorted times: 5000 calls read entries 2500 and 4500.
Figures time_calls(const QString& path, const QString& expected, int calls)
{
    std::vector<double> us;
    us.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const QString got = sanitize_cover_file(path);
        const auto t1 = std::chrono::steady_clock::now();
        // Compared after t1, so the check is not part of the measured time.
        if (got != expected) {
            std::fprintf(stderr, "unexpected result for %s\n", qPrintable(path));
            std::exit(1);
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

}  // namespace

int main(int, char** argv)
{
    QTemporaryDir dir;
    const AppPaths paths = make_app_paths(dir.path());
    if (!create_data_folders(paths).isEmpty())
        return 1;
    // Has to come before the first sanitize_cover_file call, with the folders already created.
    init_cover_pipeline(argv[0], {paths.covers_dir, paths.invalid_covers_file});

    std::printf("machine: %s\n", qPrintable(bench_machine()));
    std::printf("libvips %s\n", vips_version_string());

    const int calls = 5000;
    const int runs = 5;
    for (const bool noise : {false, true}) {
        const QString folder_jpg = dir.filePath(noise ? QStringLiteral("noise/folder.jpg") : QStringLiteral("photo/folder.jpg"));
        // Each picture has its own subfolder, which must exist before the JPEG is saved into it.
        QDir().mkpath(QFileInfo(folder_jpg).path());
        if (!write_source(folder_jpg, noise))
            return 1;
        // The returned path is used twice below: as the input of the fast path, which must return
        // it unchanged, and as the answer expected for the folder image.
        const QString cleaned = sanitize_cover_file(folder_jpg);  // normalise once
        if (cleaned.isEmpty())
            return 1;
        std::printf("\n%s cover: %lld bytes (900 x 900, Q 88)\n", noise ? "noise (worst case)" : "photo-like",
                    QFileInfo(cleaned).size());
        time_calls(cleaned, cleaned, 200);  // warm the page cache

        std::vector<double> fast, cache;
        for (int r = 0; r < runs; ++r) {
            // Both roads are timed within each run, so a slow spell of the machine tends to weigh
            // on both.
            const Figures f = time_calls(cleaned, cleaned, calls);
            const Figures c = time_calls(folder_jpg, cleaned, calls);
            std::printf("  run %d: fast path median %.1f us (p90 %.1f) | cache step median %.1f us (p90 %.1f)\n",
                        r + 1, f.median_us, f.p90_us, c.median_us, c.p90_us);
            fast.push_back(f.median_us);
            cache.push_back(c.median_us);
        }
        std::sort(fast.begin(), fast.end());
        std::sort(cache.begin(), cache.end());
        // The medians are in microseconds and printed in milliseconds: 50 us shows as 0.050, right
        // at the goal.
        std::printf("  median of %d runs x %d calls: fast path %.3f ms, cache step %.3f ms (goal <= 0.05 ms)\n", runs,
                    calls, fast[fast.size() / 2] / 1000.0, cache[cache.size() / 2] / 1000.0);
    }

    // A rejected path costs one set lookup.
    const QString rejected = dir.filePath(QStringLiteral("rejected.jpg"));
    QFile f(rejected);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QByteArray(100, 'x'));
    f.close();
    // Marked before timing, so every timed call meets a path already rejected; the expected answer
    // is then an empty string.
    mark_invalid_cover(rejected);
    const Figures r = time_calls(rejected, QString(), calls);
    std::printf("\nrejected path: median %.2f us per call\n", r.median_us);
    return 0;
}
