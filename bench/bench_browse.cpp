// Browsing benchmark, in the real window over a generated catalogue file:
// 130,000 tracks in 10,000 albums by 3,000 album artists, 500 of the albums
// compilations and 300 two-disc albums split into CD1/CD2 folders; 600
// distinct 900 × 900 covers shared among the albums.
//
//   bench_browse gen <dir> [tracks]   generate the library
//   bench_browse run <dir>            the timings below, each a median of 7 in this process
//
// Prints:
//   RESULT album_grid_first_paint_ms <tracks> <ms>  « Albums » clicked until the grid is painted,
//                                                   covers decoded afresh (the cache emptied)
//   RESULT album_page_open_ms <tracks> <ms>         an album card opened until its page is painted
//   RESULT album_page_back_ms <tracks> <ms>         « Retour » until the grid is painted again
//   RESULT folder_level_open_ms <tracks> <ms>       a folder of the tree opened until painted
//   RESULT folder_tree_build_ms <tracks> <ms>       the tree read and built (once per change)
// The GUI thread's own CPU time is printed beside each, as the machine is shared.
//
// Runs with QT_QPA_PLATFORM=offscreen unless the environment says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "bench_machine.h"
#include "library/covers/covers.h"
#include "library/current/library_files.h"
#include "library/files/tags.h"
#include "library/library_controller.h"
#include "library/store/album_index.h"
#include "library/store/database.h"
#include "library/store/folder_tree.h"
#include "library/store/track_store.h"
#include "ui/card_grid_view.h"
#include "ui/cover_cache.h"
#include "ui/main_window.h"
#include "ui/style.h"

namespace {
// Names are drawn from this list by index, so changing its length or order changes the library
// that the fixed seed yields.
const QStringList WORDS = {
    "amour", "nuit", "soleil", "love", "night", "fire", "dream", "ville", "rouge", "blue", "heart", "ocean",
    "danse", "silence", "lumière", "storm", "rain", "road", "home", "star", "metal", "rock", "maria", "paris",
    "lune", "ciel", "time", "world", "coeur", "vent", "gold", "black", "white", "shadow", "light", "river"};
// Indexed by album number modulo the size. The last two entries put two genres in one text, with
// different separators.
const QStringList GENRES = {"Rock", "Pop", "Jazz", "Metal", "Hip-Hop", "Électro", "Classique", "Reggae",
                            "Blues", "Folk", "Soul", "Chanson", "Rock; Pop", "Jazz/Soul"};
// Bounds both the files written and the numbers the albums refer to, so a row cannot name a cover
// that was not generated.
constexpr int COVERS = 600;

// Draws with replacement, so a word may come twice. n must be at least 1, because the first letter
// of the first word is written to; the callers here pass 1 to 4.
QString words(QRandomGenerator& rng, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << WORDS[rng.bounded(WORDS.size())];
    out[0][0] = out[0][0].toUpper();
    return out.join(' ');
}

// The picture depends on the seed alone. Each call has its own generator, so the two writing
// threads share no random state.
void write_cover(const QString& path, quint32 seed)
{
    QRandomGenerator rng(seed);
    QImage image(900, 900, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 900, 900);
    g.setColorAt(0, QColor::fromHsv(rng.bounded(360), 200, 220));
    g.setColorAt(1, QColor::fromHsv(rng.bounded(360), 180, 90));
    p.fillRect(image.rect(), g);
    // Painting has to be finished before the image is encoded.
    p.end();
    image.save(path, "JPG", 88);
}

// Sorts its own copy, so the caller keeps the order of its runs. An even count gives the upper of
// the two middle values: of 4 values, the one at index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// CPU time of the calling thread only: work handed to other threads is not in it. Only the
// difference between two readings on the same thread means anything.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Writes the covers on two threads while this one fills the database. The tracks exist as rows
// only: no audio file is created at their paths.
int generate(const QString& dir, int tracks)
{
    constexpr int ALBUMS = 10000, ARTISTS = 3000, COMPILATIONS = 500, SPLIT = 300;
    QDir().mkpath(dir);
    const AppPaths paths = make_app_paths(dir);
    create_data_folders(paths);
    // A second generation starts from an empty database instead of adding its rows to the earlier
    // ones.
    QFile::remove(paths.db_file);
    const QString covers_dir = paths.covers_dir;
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([w, covers_dir] {
            // Thread 0 takes the even numbers and thread 1 the odd ones, so no file is written by
            // both.
            for (int c = w; c < COVERS; c += 2)
                write_cover(QDir(covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(c, 16, 16, QLatin1Char('0'))),
                            quint32(c));
        });
    Database db;
    db.open(paths.db_file);
    create_tracks_table(db);
    // The fixed seed makes the same track count give the same library. The order of the draws is
    // part of that: one draw added or moved changes the names that follow.
    QRandomGenerator rng(29);
    QStringList artists;
    // The number at the end keeps the 3,000 names distinct even where two draws give the same
    // words.
    for (int a = 0; a < ARTISTS; ++a)
        artists << QStringLiteral("%1 %2").arg(words(rng, 2)).arg(a);
    const QString root = QDir::toNativeSeparators(QStringLiteral("/music"));
    for (int album = 0; album < ALBUMS; ++album) {
        // The remainder goes to the first albums, so the counts add up to `tracks`: 130,000 gives
        // 13 each, while 25,003 gives 3 to albums 0 to 2 and 2 to the others.
        const int count = tracks / ALBUMS + (album < tracks % ALBUMS ? 1 : 0);
        const bool compilation = album < COMPILATIONS;
        const bool split = !compilation && album < COMPILATIONS + SPLIT;
        const QString artist = artists[album % ARTISTS];
        const QString title = words(rng, 1 + int(rng.bounded(3)));
        const QString folder = compilation ? QStringLiteral("/music/Compilations/%1 %2").arg(title).arg(album)
                                           : QStringLiteral("/music/%1/%2 %3").arg(artist, title).arg(album);
        // Must spell the name as the writing threads do, the number in hexadecimal over 16 digits:
        // album 855 uses cover 255, which ends in "ff". Each cover serves 16 or 17 albums.
        const QString cover = QDir::toNativeSeparators(
            QDir(covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(album % COVERS, 16, 16, QLatin1Char('0'))));
        for (int t = 0; t < count; ++t) {
            TrackTags tags;
            tags.title = words(rng, 2 + int(rng.bounded(3)));
            tags.artist = compilation ? artists[rng.bounded(ARTISTS)] : artist;
            tags.album = title;
            tags.year = QString::number(1960 + album % 65);
            tags.genre = GENRES[album % GENRES.size()];
            tags.duration = 120 + rng.bounded(300);
            tags.cover_path = cover;
            tags.track_number = t + 1;
            // Only the even compilations carry the flag; the odd ones show it by their folder and
            // their mixed artists alone.
            tags.compilation = compilation && album % 2 == 0;
            if (!compilation && album % 3 == 0)
                tags.album_artist = artist;
            QString at = folder;
            if (split) {
                // With 13 tracks, the first 6 go to CD1 as 1 to 6 and the other 7 to CD2 as 1 to
                // 7.
                const int disc = t < count / 2 ? 1 : 2;
                at += QStringLiteral("/CD%1").arg(disc);
                tags.track_number = disc == 1 ? t + 1 : t + 1 - count / 2;
            }
            // The file name keeps the position in the whole album, not the number on the disc.
            insert_scanned_track(db, QDir::toNativeSeparators(at + QStringLiteral("/%1 track.mp3").arg(t + 1)), tags);
        }
    }
    create_library_tables(db);
    remember_library_folder(db, root);
    db.commit();
    // A thread still joinable when destroyed would end the program, and the covers must be
    // complete before success is printed.
    for (auto& w : workers)
        w.join();
    std::printf("generated %d tracks in %d albums under %s\n", tracks, ALBUMS, qPrintable(root));
    return 0;
}

// Stands in for the event loop, which main never enters. processEvents alone would leave
// deleteLater objects alive here, hence the explicit DeferredDelete. Several rounds, as handling
// one event may post others.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Wall and CPU times of the same runs, added in pairs. print needs at least one run, since it
// dereferences the maximum.
struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(double w, double c)
    {
        wall.push_back(w);
        cpu.push_back(c);
    }
    void print(const char* name, qsizetype tracks) const
    {
        std::printf("RESULT %s %lld %.1f\n", name, static_cast<long long>(tracks), median(wall));
        std::printf("  %s: wall median %.1f ms (max %.1f), GUI-thread CPU median %.1f ms, %zu runs\n", name,
                    median(wall), *std::max_element(wall.begin(), wall.end()), median(cpu), wall.size());
    }
};

// Runs `step` and paints the window at once; wall and CPU time of both.
template <typename Step>
void timed(Timing& timing, VeloraMusicRizad& window, Step step)
{
    QElapsedTimer wall;
    const double cpu = thread_cpu_ms();
    wall.start();
    step();
    // repaint() paints before it returns, whereas update() would leave the painting to a later
    // event, outside the measurement.
    window.repaint();
    timing.add(wall.nsecsElapsed() / 1e6, thread_cpu_ms() - cpu);
    // After the clocks are read, so that queued work is neither charged to this step nor left to
    // weigh on the next.
    settle();
}

// Expects a folder already filled by `gen`. The order inside the loop matters: each timed step
// starts from the view the one before it left.
int run(const QString& dir)
{
    const AppPaths paths = make_app_paths(dir);
    set_cover_settings({paths.covers_dir, paths.invalid_covers_file});
    std::unique_ptr<VeloraMusicRizad> window = make_main_window(make_app_context(paths));
    // A fixed size keeps the number of cards to paint the same from run to run.
    window->resize(1440, 860);
    window->show();
    settle();
    const qsizetype tracks = window->library().catalogue().size();
    const int albums = static_cast<int>(window->album_index()->albums().size());
    std::printf("catalogue: %lld tracks, %d albums\n", static_cast<long long>(tracks), albums);

    Timing first_paint, open, back, folder;
    constexpr int RUNS = 7;
    for (int run = 0; run < RUNS; ++run) {
        window->set_filter(QStringLiteral("all"));
        settle();
        // Emptied after settle(), as events still pending from the previous view could put covers
        // back.
        cover_pixmap_cache().clear();
        timed(first_paint, *window, [&] { window->set_filter(QStringLiteral("albums")); });
        // Somewhere in the middle of the grid, as a user who scrolled.
        QScrollBar* bar = window->scroll->verticalScrollBar();
        // Run 0 stops at 1/8 of the height and run 6 at 7/8, so each run opens a page from another
        // part of the grid.
        bar->setValue(bar->maximum() * (run + 1) / (RUNS + 1));
        settle();
        // Read after settle(), once the grid has handled the scroll. value() falls back to a
        // default index if fewer than three cards are built.
        const qsizetype index = window->browse_view->built_indexes().value(2);
        const int album = static_cast<int>(window->browse_view->id_at(index));
        timed(open, *window, [&] { window->open_album(album); });
        timed(back, *window, [&] { window->go_back(); });
    }
    window->set_filter(QStringLiteral("folders"));
    settle();
    for (int run = 0; run < RUNS; ++run) {
        // The remembered folder's level: 3,001 subfolders.
        window->set_filter(QStringLiteral("folders"));
        // Returning to the top of the folders view is left out of the figure, which covers
        // open_folder and its painting alone.
        settle();
        timed(folder, *window, [&] { window->open_folder(QDir::toNativeSeparators(QStringLiteral("/music"))); });
    }
    first_paint.print("album_grid_first_paint_ms", tracks);
    open.print("album_page_open_ms", tracks);
    back.print("album_page_back_ms", tracks);
    folder.print("folder_level_open_ms", tracks);

    Timing tree;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer wall;
        const double cpu = thread_cpu_ms();
        wall.start();
        // Reading the paths and folders from the library counts in the time; freeing the tree does
        // not, as that happens after the clock is read.
        const FolderTree built = FolderTree::build(window->library().read_track_paths(), window->library().library_folders());
        tree.add(wall.nsecsElapsed() / 1e6, thread_cpu_ms() - cpu);
        // A tree that lost or gained tracks would make the timing misleading, so a differing count
        // is printed.
        if (built.track_count() != tracks)
            std::printf("  (tree holds %lld tracks)\n", static_cast<long long>(built.track_count()));
    }
    tree.print("folder_tree_build_ms", tracks);
    window->close();
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    // Qt has already removed the options it handles itself, so the sizes tested below count only
    // this program's arguments.
    const QStringList args = app.arguments();
    std::printf("machine: %s, Qt %s\n", qPrintable(bench_machine()), qVersion());
    if ((args.size() == 3 || args.size() == 4) && args[1] == "gen")
        return generate(args[2], args.size() == 4 ? args[3].toInt() : 130000);
    if (args.size() == 3 && args[1] == "run")
        return run(args[2]);
    std::fprintf(stderr, "usage: bench_browse gen <dir> [tracks] | run <dir>\n");
    return 2;
}
