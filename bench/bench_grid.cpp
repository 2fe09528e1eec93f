// Grid benchmark: keystroke-to-painted-grid time, full-list time, window
// construction, paint time per frame while scrolling the whole grid, and
// peak memory, on a generated library.
//
//   bench_grid gen <rows> <dir>     generate a library (database + cleaned covers)
//   bench_grid keys <dir>           keystrokes: the window's own grid (catalogue in memory, pooled cards)
//   bench_grid keys-sql <dir>       the same keystrokes the way the grid was built before, as the
//                                   baseline: the grid statement's rows, a new card surface each time
//   bench_grid open <dir>           window construction (catalogue load included), median of 7
//   bench_grid scroll <dir>         scroll top to bottom, then by wheel notches; peak memory
//   bench_grid keys-playing <dir>   the keystrokes while a track plays (real libVLC) with the
//                                   whole list as its context, which no keystroke may change
//   bench_grid queue <dir>          opening the queue panel, the whole list as the context
//                                   (track shuffle) and 500 tracks in « À suivre »
//   bench_grid session <dir>        a start with that state saved, against one without, and
//                                   the GUI thread's time per saved change (volume, queue, track)
//
// Each mode checks that its work was done and exits 1 when it was not; the
// figures the goals name are printed as "RESULT name value" lines.
// Runs with QT_QPA_PLATFORM=offscreen unless the environment says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSysInfo>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <dlfcn.h>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/files/tags.h"
#include "library/store/track_store.h"
#include "library/store/session_store.h"
#include "playback/play_queue.h"
#include "ui/card_grid_view.h"
#include "ui/queue_panel.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/track_card.h"
#include "ui/track_text.h"
#include "bench_machine.h"

// Every fsync and fdatasync of the process (SQLite's among them) passes
// here: the session mode checks that none is made on the GUI thread.
namespace {
std::atomic<std::thread::id> gui_thread;
std::atomic<int> gui_syncs{0};
std::atomic<int> other_syncs{0};

void note_sync()
{
    (std::this_thread::get_id() == gui_thread.load() ? gui_syncs : other_syncs)++;
}
}  // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    note_sync();
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    note_sync();
    return real(fd);
}

namespace {

const QStringList WORDS = {
    "amour", "nuit", "soleil", "love", "night", "fire", "dream", "ville", "rouge", "blue", "heart", "ocean",
    "danse", "silence", "lumière", "storm", "rain", "road", "home", "star", "metal", "rock", "maria", "paris",
    "lune", "ciel", "time", "world", "coeur", "vent", "gold", "black", "white", "shadow", "light", "river"};
const QStringList GENRES = {"Rock", "Pop", "Jazz", "Metal", "Hip-Hop", "Électro", "Classique", "Reggae",
                            "Blues", "Folk", "Soul", "Chanson"};

QString words(QRandomGenerator& rng, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << WORDS[rng.bounded(WORDS.size())];
    out[0][0] = out[0][0].toUpper();
    return out.join(' ');
}

void write_cover(const QString& path, quint32 seed)
{
    // A 900 x 900 gradient with a few shapes: as large as a cleaned cover gets.
    QRandomGenerator rng(seed);
    QImage image(900, 900, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 900, 900);
    g.setColorAt(0, QColor::fromHsv(rng.bounded(360), 200, 220));
    g.setColorAt(1, QColor::fromHsv(rng.bounded(360), 180, 90));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 160, 240, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(rng.bounded(900), rng.bounded(900)), 60 + rng.bounded(200), 60 + rng.bounded(200));
    }
    p.end();
    image.save(path, "JPG", 88);
}

int generate(int rows, const QString& dir)
{
    QDir().mkpath(dir);
    const AppPaths paths = make_app_paths(dir);
    create_data_folders(paths);
    QFile::remove(paths.db_file);
    const QString covers_dir = paths.covers_dir;
    const int tracks_per_album = 12;
    const int albums = (rows + tracks_per_album - 1) / tracks_per_album;
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([w, albums, covers_dir] {
            for (int a = w; a < albums; a += 2)
                write_cover(QDir(covers_dir).filePath(QStringLiteral("cover_%1.jpg").arg(a, 16, 16, QLatin1Char('0'))),
                            quint32(a));
        });
    Database db;
    db.open(paths.db_file);
    create_tracks_table(db);
    QRandomGenerator rng(42);
    for (int i = 0; i < rows; ++i) {
        const int album = i / tracks_per_album;
        QRandomGenerator arng(quint32(album) * 7919u);
        const QString artist = words(arng, 2);
        const QString album_name = words(arng, 2);
        // Nine covers in ten; the rest have none.
        const QString cover = album % 10 == 9 ? QString()
                                              : QDir::toNativeSeparators(QDir(covers_dir).filePath(
                                                    QStringLiteral("cover_%1.jpg").arg(album, 16, 16, QLatin1Char('0'))));
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, year, genre, duration, "
                                  "cover_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {QStringLiteral("/music/%1/%2/%3.mp3").arg(artist, album_name).arg(i), words(rng, 1 + rng.bounded(4)),
                    artist, album_name, QString::number(1960 + album % 60), GENRES[album % GENRES.size()],
                    120.0 + rng.bounded(300), cover});
        // Numbered tracks, as a scan of tagged files stores them.
        TrackTags numbers;
        numbers.disc_number = 1;
        numbers.track_number = i % tracks_per_album + 1;
        store_track_numbers(db, db.last_insert_id(), numbers);
    }
    db.commit();
    for (auto& w : workers)
        w.join();
    std::printf("generated %d tracks, %d covers in %s\n", rows, albums, qPrintable(dir));
    return 0;
}

// The machine is shared, so wall time mostly measures the neighbours: the
// GUI thread's own CPU time is reported next to it.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

long status_kib(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    return -1;
}

void print_machine()
{
    std::printf("machine: %s, Qt %s, platform %s\n", qPrintable(bench_machine()), qVersion(),
                qPrintable(QGuiApplication::platformName()));
}

// Counts painted cards so a measurement can check the grid really was painted.
struct PaintCounter : QObject {
    int cards = 0;
    QMap<QString, int> painted;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            // A refilled card repaints only the labels that changed.
            for (QObject* p = o; p; p = p->parent())
                if (qobject_cast<TrackCard*>(p)) {
                    ++cards;
                    break;
                }
            painted[QString::fromLatin1(o->metaObject()->className())]++;
        }
        return false;
    }
};

void flush()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The window over the library generated in `dir`, the cover pipeline
// pointed at its covers folder, as start-up builds it; `engine` loads the
// system libVLC, `session` restores and saves the player's state.
std::unique_ptr<VeloraMusicRizad> open_window(const QString& dir, bool engine = false, bool session = false)
{
    const AppPaths paths = make_app_paths(dir);
    set_cover_settings({paths.covers_dir, paths.invalid_covers_file});
    AppContext context = make_app_context(paths);
    if (engine)
        load_engine(context);
    context.window.remember_session = session;
    return make_main_window(context);
}

// A minute of a quiet 440 Hz tone, 16-bit mono at 44.1 kHz.
bool write_tone_wav(const QString& path)
{
    const int rate = 44100;
    const qint32 frames = rate * 60;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const auto u32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF");
    u32(36 + frames * 2);
    f.write("WAVEfmt ");
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    f.write("data");
    u32(frames * 2);
    QByteArray samples(frames * 2, Qt::Uninitialized);
    for (qint32 i = 0; i < frames; ++i) {
        const qint16 v = qint16(2000 * std::sin(i * 2 * M_PI * 440.0 / rate));
        std::memcpy(samples.data() + i * 2, &v, 2);
    }
    return f.write(samples) == samples.size();
}

// The state a long listening session leaves: the whole list as the context
// in track shuffle, well into its round, and `queued` tracks in « À suivre ».
PlayQueueState listening_state(const QVector<qint64>& ids, int queued)
{
    PlayQueue queue(7);
    queue.set_shuffle(ShuffleMode::Tracks);
    queue.set_context(ids, 0);
    for (int i = 0; i < 1000; ++i)
        queue.next(false);
    for (int i = 0; i < queued && i < ids.size(); ++i)
        queue.add_to_queue(ids[ids.size() - 1 - i]);
    return queue.state();
}

// A card wired to the window the way the window wires its own.
TrackCard* wired_card(VeloraMusicRizad& w, const TrackRow& row)
{
    auto* card = new TrackCard(row);
    QObject::connect(card, &TrackCard::select_requested, &w,
                     [&w](qint64 id) { run_action("select_track", [&] { w.select_track(id); }); });
    QObject::connect(card, &TrackCard::play_requested, &w,
                     [&w](qint64 id) { run_action("play_track_by_id", [&] { w.playback().play_track_by_id(id); }); });
    QObject::connect(card, &TrackCard::favorite_requested, &w,
                     [&w](qint64 id) { run_action("toggle_favorite_by_id", [&] { w.toggle_favorite_by_id(id); }); });
    QObject::connect(card, &TrackCard::folder_requested, &w,
                     [&w](qint64 id) { run_action("open_folder_by_id", [&] { w.open_folder_by_id(id); }); });
    return card;
}

// The baseline: the grid as it was built before the catalogue. Every
// keystroke runs the grid statement and reads all its rows, then throws the
// card surface away with its cards and builds a new one.
void build_from_sql(VeloraMusicRizad& w)
{
    const QVector<TrackRow> rows = w.library().fetch_rows(w.search->text(), w.active_filter());
    auto by_id = std::make_shared<QHash<qint64, TrackRow>>();
    by_id->reserve(rows.size());
    QVector<qint64> ids;
    ids.reserve(rows.size());
    for (const TrackRow& r : rows) {
        ids << r.id;
        by_id->insert(r.id, r);
    }
    w.playback().set_queue(ids);
    w.count->setText(count_text(rows.size()));
    w.status->setText(status_text(rows.size()));
    if (w.card_view) {
        w.grid->removeWidget(w.card_view);
        w.card_view->hide();
        w.card_view->deleteLater();
        w.card_view = nullptr;
    }
    if (rows.isEmpty())
        return;
    auto* view = new CardGridView(
        w.scroll, grid_column_count(w.scroll->viewport()->width()), w._card_row_height(),
        [&w](const TrackRow& row) { return wired_card(w, row); },
        [](QWidget* card, const TrackRow& row) { static_cast<TrackCard*>(card)->show_track(row); });
    w.grid->addWidget(view, 0, 0);
    w.card_view = view;
    w.grid->activate();
    const std::optional<qint64> selected = w.playback().selected_track_id();
    const qint64 target = selected && ids.contains(*selected) ? *selected : rows.first().id;
    view->set_result(ids, [by_id](qint64 id) -> std::optional<TrackRow> {
        const auto it = by_id->constFind(id);
        return it == by_id->constEnd() ? std::nullopt : std::optional<TrackRow>(*it);
    });
    w.select_track(target);
}

// Type a few words and erase them again: 32 keystrokes, ending on an empty box.
const QStringList KEYS = [] {
    QStringList out;
    for (const QString& word : {QStringLiteral("love"), QStringLiteral("maria"), QStringLiteral("rock"),
                               QStringLiteral("nuit r")}) {
        for (int i = 1; i <= word.size(); ++i)
            out << word.left(i);
        for (int i = word.size() - 1; i >= 0; --i)
            out << word.left(i);
    }
    return out;
}();

int keystrokes(const QString& dir, bool from_sql, bool playing = false)
{
    const QString tone = QDir(dir).filePath(QStringLiteral("playing.wav"));
    if (playing) {
        // The first track of the grid plays a real file.
        if (!write_tone_wav(tone))
            return 1;
        Database db;
        db.open(make_app_paths(dir).db_file);
        db.execute(QStringLiteral("UPDATE music_tracks SET path=? WHERE id=1"), {tone});
        db.commit();
    }
    const std::unique_ptr<VeloraMusicRizad> window = open_window(dir, playing);
    VeloraMusicRizad& w = *window;
    w.resize(1920, 1080);
    w.show();
    flush();
    QVector<qint64> context;
    if (playing) {
        if (!w.playback().vlc_ready()) {
            std::fprintf(stderr, "no audio engine: %s\n", qPrintable(w.playback().vlc_error()));
            return 1;
        }
        w.playback().play_track_by_id(1);
        QElapsedTimer started;
        started.start();
        while (!w.playback().is_current_playing() && started.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        context = w.playback().playlist_ids();
        std::printf("playing %s, context of %lld tracks\n", w.playback().is_current_playing() ? "yes" : "NO",
                    (long long)context.size());
        if (!w.playback().is_current_playing() || context.size() < 2)
            return 1;
    }
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    std::printf("window 1920x1080, viewport %dx%d, %lld tracks, sanitiser %s\n", w.scroll->viewport()->width(),
                w.scroll->viewport()->height(), (long long)w.playback().playlist_ids().size(),
                sanitize_cover_file(QDir(cover_settings().covers_dir).filePath("cover_0000000000000000.jpg")).isEmpty()
                    ? "refuses the covers (placeholders shown)"
                    : "accepts the covers");
    std::vector<double> times, full_list, cpu, cpu_full, query_cpu, paint_cpu;
    int unpainted = 0;
    QVector<qint64> shown_head = w.playback().playlist_ids().mid(0, w.card_view ? w.card_view->columns() : 0);
    for (int round = 0; round < 2; ++round)  // the second round runs with warm caches
        for (const QString& text : KEYS) {
            counter.cards = 0;
            QElapsedTimer t;
            t.start();
            const double cpu0 = thread_cpu_ms();
            if (from_sql) {
                w.search->blockSignals(true);
                w.search->setText(text);
                w.search->blockSignals(false);
                build_from_sql(w);
            } else {
                w.search->setText(text);
            }
            const double cpu_rebuilt = thread_cpu_ms();
            flush();
            paint_cpu.push_back(thread_cpu_ms() - cpu_rebuilt);
            const double ms = t.nsecsElapsed() / 1e6;
            const double cpu_ms = thread_cpu_ms() - cpu0;
            if (qEnvironmentVariableIsSet("BENCH_SHOW_PAINTED")) {
                QStringList list;
                for (auto it = counter.painted.begin(); it != counter.painted.end(); ++it)
                    list << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
                std::printf("painted after '%s': %s\n", qPrintable(text), qPrintable(list.join(' ')));
                counter.painted.clear();
            }
            // A new result must show: some card (or part of one) was painted.
            // The first row is in view at the top of the grid.
            const QVector<qint64> head = w.playback().playlist_ids().mid(
                0, w.card_view && w.card_view->isVisible() ? w.card_view->columns() : 0);
            if (counter.cards == 0 && !head.isEmpty() && head != shown_head) {
                ++unpainted;
                if (qEnvironmentVariableIsSet("BENCH_SHOW_PAINTED"))
                    std::printf("not painted after '%s'\n", qPrintable(text));
            }
            shown_head = head;
            if (qEnvironmentVariableIsSet("BENCH_SHOW_TIMES"))
                std::printf("'%s': %.1f ms (CPU %.1f, rebuild %.1f, paint %.1f), %lld shown\n", qPrintable(text), ms,
                            cpu_ms, cpu_rebuilt - cpu0, paint_cpu.back(),
                            (long long)w.playback().shown_ids().size());
            times.push_back(ms);
            cpu.push_back(cpu_ms);
            if (text.isEmpty()) {
                full_list.push_back(ms);
                cpu_full.push_back(cpu_ms);
            }
            // The query alone, run once more, for the breakdown.
            const double q0 = thread_cpu_ms();
            if (from_sql)
                w.library().fetch_rows(w.search->text(), w.active_filter());
            else
                w.library().search_ids(w.search->text(), w.active_filter());
            query_cpu.push_back(thread_cpu_ms() - q0);
        }
    std::printf("%s: %zu keystrokes%s\n", from_sql ? "baseline, built from the grid statement" : "catalogue grid",
                times.size(),
                unpainted ? " [some results not painted!]" : "");
    std::printf("  GUI-thread CPU: median %.1f ms, p90 %.1f ms, max %.1f ms; full list (%zu times) median %.1f ms\n",
                median(cpu), percentile(cpu, 0.9), *std::max_element(cpu.begin(), cpu.end()), cpu_full.size(),
                median(cpu_full));
    std::printf("  of which: query (%s) median %.2f ms, layout+paint+deferred deletes median %.1f ms\n",
                from_sql ? "fetch_rows" : "search_ids",
                median(query_cpu), median(paint_cpu));
    std::printf("  wall clock:     median %.1f ms, p90 %.1f ms, max %.1f ms; full list median %.1f ms\n",
                median(times), percentile(times, 0.9), *std::max_element(times.begin(), times.end()),
                median(full_list));
    std::printf("peak memory (VmHWM) %ld MiB\n", status_kib("VmHWM:") / 1024);
    if (unpainted)
        return 1;
    if (playing) {
        // What plays next is the context it started with, whatever was typed.
        const bool kept = w.playback().playlist_ids() == context && w.playback().is_current_playing();
        std::printf("RESULT keystroke_while_playing_ms %lld %.1f\n", (long long)context.size(), median(times));
        std::printf("RESULT keystroke_while_playing_gui_cpu_ms %lld %.1f\n", (long long)context.size(), median(cpu));
        if (!kept) {
            std::fprintf(stderr, "the keystrokes changed the context or stopped the music\n");
            return 1;
        }
    }
    return 0;
}

int open_timings(const QString& dir)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < 8; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = thread_cpu_ms();
        std::unique_ptr<VeloraMusicRizad> window = open_window(dir);
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu_ms = thread_cpu_ms() - cpu0;
        if (i == 0) {
            std::printf("%lld tracks\n", (long long)window->playback().playlist_ids().size());
            continue;  // the first run fills the file cache
        }
        wall.push_back(ms);
        cpu.push_back(cpu_ms);
        window.reset();
        flush();
    }
    std::printf("window construction (catalogue, first grid): GUI-thread CPU median %.0f ms; wall median %.0f ms "
                "(%zu runs)\n",
                median(cpu), median(wall), cpu.size());
    // Of which the catalogue: the table read and the three orders sorted.
    std::vector<double> catalogue_cpu;
    const AppPaths paths = make_app_paths(dir);
    LibraryController library(make_app_context(paths).library);
    for (int i = 0; i < 5; ++i) {
        const double cpu0 = thread_cpu_ms();
        library.reload_catalogue();
        catalogue_cpu.push_back(thread_cpu_ms() - cpu0);
    }
    std::printf("  of which the catalogue load: CPU median %.0f ms\n", median(catalogue_cpu));
    std::printf("peak memory (VmHWM) %ld MiB\n", status_kib("VmHWM:") / 1024);
    return 0;
}

int scroll_through(const QString& dir)
{
    const std::unique_ptr<VeloraMusicRizad> window = open_window(dir);
    VeloraMusicRizad& w = *window;
    w.resize(1920, 1080);
    w.show();
    flush();
    QScrollBar* bar = w.scroll->verticalScrollBar();
    std::printf("window 1920x1080, viewport %dx%d, %lld tracks, %d columns, scroll range %d px\n",
                w.scroll->viewport()->width(), w.scroll->viewport()->height(),
                (long long)w.playback().playlist_ids().size(), w.card_view ? w.card_view->columns() : 0, bar->maximum());

    // step > 0: scroll bar jumps of `step` px; step == 0: one wheel notch per frame.
    auto run = [&](int step, int frames, int start, const char* what) {
        std::vector<double> paint, frame, paint_cpu, frame_cpu;
        bar->setValue(start);
        flush();
        for (int i = 0; i < frames && bar->value() < bar->maximum(); ++i) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = thread_cpu_ms();
            if (step > 0) {
                bar->setValue(std::min(bar->maximum(), bar->value() + step));  // builds the cards coming into view
            } else {
                QWheelEvent notch(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(w.scroll->viewport(), &notch);
            }
            const qint64 built = t.nsecsElapsed();
            const double cpu_built = thread_cpu_ms();
            w.scroll->viewport()->repaint();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const qint64 total = t.nsecsElapsed();
            const double cpu_total = thread_cpu_ms();
            paint.push_back((total - built) / 1e6);
            frame.push_back(total / 1e6);
            paint_cpu.push_back(cpu_total - cpu_built);
            frame_cpu.push_back(cpu_total - cpu0);
        }
        std::printf("%s: %zu frames\n", what, frame.size());
        std::printf("  GUI-thread CPU: paint median %.2f ms (p90 %.2f); whole frame with card building median %.2f ms "
                    "(p90 %.2f, max %.1f)\n",
                    median(paint_cpu), percentile(paint_cpu, 0.9), median(frame_cpu), percentile(frame_cpu, 0.9),
                    *std::max_element(frame_cpu.begin(), frame_cpu.end()));
        std::printf("  wall clock:     paint median %.2f ms (p90 %.2f); whole frame median %.2f ms (p90 %.2f, max %.1f)\n",
                    median(paint), percentile(paint, 0.9), median(frame), percentile(frame, 0.9),
                    *std::max_element(frame.begin(), frame.end()));
    };
    // Top to bottom in jumps of a little over three screens (a fast drag of
    // the scroll bar), so every frame shows only new cards; the whole library
    // passes once in a few thousand frames.
    const int page = w.scroll->viewport()->height();
    run(3 * page + page / 3, 1 << 30, 0, "top to bottom, new cards every frame");
    std::printf("after the scroll: VmHWM %ld MiB, VmRSS %ld MiB\n", status_kib("VmHWM:") / 1024,
                status_kib("VmRSS:") / 1024);
    // The mouse wheel, one notch per frame, from the middle of the grid.
    run(0, 400, bar->maximum() / 2, "wheel, one notch per frame");
    std::printf("at the end: VmHWM %ld MiB\n", status_kib("VmHWM:") / 1024);
    return 0;
}

int queue_panel_open(const QString& dir)
{
    const std::unique_ptr<VeloraMusicRizad> window = open_window(dir);
    VeloraMusicRizad& w = *window;
    w.resize(1920, 1080);
    w.show();
    flush();
    const QVector<qint64> ids = w.playback().shown_ids();
    const int queued = 500;
    w.playback().restore_queue_state(listening_state(ids, queued));
    std::vector<double> wall, cpu;
    for (int run = 0; run < 12; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = thread_cpu_ms();
        w.toggle_queue_panel();
        w.queue_panel->repaint();
        QCoreApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu_ms = thread_cpu_ms() - cpu0;
        if (!w.queue_panel->isVisible() || w.queue_panel->up_next_list->count() != queued ||
            w.queue_panel->context_list->count() != QueuePanel::CONTEXT_SHOWN) {
            std::fprintf(stderr, "the panel lists %d queued and %d of the context\n",
                         w.queue_panel->up_next_list->count(), w.queue_panel->context_list->count());
            return 1;
        }
        if (run > 0) {  // the first opening builds the panel's fonts and style
            wall.push_back(ms);
            cpu.push_back(cpu_ms);
        }
        w.toggle_queue_panel();
        flush();
    }
    // Of which the panel's rows: the texts read and the lists filled.
    std::vector<double> rows_cpu;
    for (int run = 0; run < 11; ++run) {
        const double cpu0 = thread_cpu_ms();
        w.refresh_queue_panel();
        rows_cpu.push_back(thread_cpu_ms() - cpu0);
    }
    std::printf("queue panel, context of %lld tracks, %d queued: opening median %.2f ms (GUI-thread CPU %.2f ms, "
                "of which the rows %.2f ms), %zu runs\n",
                (long long)ids.size(), queued, median(wall), median(cpu), median(rows_cpu), wall.size());
    std::printf("RESULT queue_panel_open_ms %lld %.2f\n", (long long)ids.size(), median(wall));
    std::printf("RESULT queue_panel_open_gui_cpu_ms %lld %.2f\n", (long long)ids.size(), median(cpu));
    return 0;
}

int session_timings(const QString& dir)
{
    const int queued = 500;
    const qint64 position_ms = 61000;
    QVector<qint64> ids;
    qint64 loaded = 0;
    {
        // A first run leaves the state behind, as closing the window does.
        const std::unique_ptr<VeloraMusicRizad> window = open_window(dir, false, true);
        ids = window->playback().shown_ids();
        window->playback().restore_queue_state(listening_state(ids, queued));
        loaded = window->playback().play_queue().current().value_or(ids.first());
        window->playback().load_paused(loaded, position_ms);
        window->close();
    }
    // Wall time on a shared machine mostly measures the neighbours: the GUI
    // thread's CPU time is what the goal is checked on.
    std::vector<double> with, without, with_wall, without_wall;
    for (int run = 0; run < 12; ++run)
        for (const bool session : {true, false}) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = thread_cpu_ms();
            std::unique_ptr<VeloraMusicRizad> window = open_window(dir, false, session);
            const double ms = thread_cpu_ms() - cpu0;
            const double wall_ms = t.nsecsElapsed() / 1e6;
            if (session && (window->playback().playlist_ids().size() != ids.size() ||
                            window->playback().up_next().size() != queued ||
                            window->playback().resume_track_id() != loaded)) {
                std::fprintf(stderr, "the saved state did not come back: %lld in the context, %lld queued\n",
                             (long long)window->playback().playlist_ids().size(),
                             (long long)window->playback().up_next().size());
                return 1;
            }
            if (run > 0) {  // the first run fills the file cache
                (session ? with : without).push_back(ms);
                (session ? with_wall : without_wall).push_back(wall_ms);
            }
            window.reset();  // no close: the saved state stays as the first run left it
            flush();
        }
    std::printf("window construction, context of %lld tracks and %d queued saved: GUI-thread CPU median %.1f ms, "
                "without a saved state %.1f ms; wall %.1f ms and %.1f ms (%zu runs each)\n",
                (long long)ids.size(), queued, median(with), median(without), median(with_wall),
                median(without_wall), with.size());
    std::printf("RESULT startup_session_added_ms %lld %.1f\n", (long long)ids.size(), median(with) - median(without));

    // The GUI thread's part of each saved change: the change itself, then
    // the save its timer runs (the write is the saver thread's).
    const std::unique_ptr<VeloraMusicRizad> window = open_window(dir, false, true);
    VeloraMusicRizad& w = *window;
    const struct {
        const char* name;
        std::function<void(int)> change;
    } changes[] = {
        {"volume", [&](int i) { w.volume->setValue(20 + i % 60); }},
        {"queue", [&](int i) { w.playback().add_to_queue(ids[i % ids.size()]); }},
        {"track", [&](int i) { w.playback().load_paused(ids[(i * 7919) % ids.size()], 1000 * i); }},
    };
    int last_volume = -1;
    gui_syncs = 0;
    other_syncs = 0;
    for (const auto& c : changes) {
        std::vector<double> change_wall, wall, cpu;
        for (int i = 0; i < 41; ++i) {
            QElapsedTimer t;
            t.start();
            c.change(i);
            change_wall.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const double cpu0 = thread_cpu_ms();
            w.save_session();
            wall.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back(thread_cpu_ms() - cpu0);
            QCoreApplication::processEvents();
        }
        if (std::string(c.name) == "volume")
            last_volume = w.volume->value();
        std::printf("saved change '%s': the save on the GUI thread median %.3f ms (CPU %.3f ms, p90 %.3f); the change "
                    "itself (widgets, panel) %.3f ms; %zu changes\n",
                    c.name, median(wall), median(cpu), percentile(cpu, 0.9), median(change_wall), wall.size());
        std::printf("RESULT session_save_gui_ms %s %.3f\n", c.name, median(wall));
    }
    // The saver's last writes, and their syncs, on its own thread.
    QElapsedTimer waited;
    waited.start();
    while (other_syncs == 0 && waited.elapsed() < 5000)
        QThread::msleep(10);
    std::printf("syncs while the changes were saved: %d on the GUI thread, %d on others\n", gui_syncs.load(),
                other_syncs.load());
    std::printf("RESULT session_gui_thread_syncs %d\n", gui_syncs.load());
    if (gui_syncs > 0) {
        std::fprintf(stderr, "the GUI thread synced the disk\n");
        return 1;
    }
    const qint64 queued_now = w.playback().up_next().size();
    w.close();
    // The saver wrote it all: what the file holds is what the window left.
    Database db;
    db.open(make_app_paths(dir).db_file);
    const SessionValues saved = read_player_state(db);
    const qint64 saved_queue = saved.value(QStringLiteral("up_next")).toByteArray().size() / qint64(sizeof(qint64));
    if (saved.value(QStringLiteral("volume")).toLongLong() != last_volume || saved_queue != queued_now) {
        std::fprintf(stderr, "the saved state is not the last one: volume %lld, %lld queued\n",
                     saved.value(QStringLiteral("volume")).toLongLong(), saved_queue);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gui_thread = std::this_thread::get_id();
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    const QStringList args = app.arguments();
    print_machine();
    if (args.size() == 4 && args[1] == "gen")
        return generate(args[2].toInt(), args[3]);
    if (args.size() == 3 && args[1] == "keys")
        return keystrokes(args[2], false);
    if (args.size() == 3 && args[1] == "keys-sql")
        return keystrokes(args[2], true);
    if (args.size() == 3 && args[1] == "open")
        return open_timings(args[2]);
    if (args.size() == 3 && args[1] == "scroll")
        return scroll_through(args[2]);
    if (args.size() == 3 && args[1] == "keys-playing")
        return keystrokes(args[2], false, true);
    if (args.size() == 3 && args[1] == "queue")
        return queue_panel_open(args[2]);
    if (args.size() == 3 && args[1] == "session")
        return session_timings(args[2]);
    std::fprintf(stderr, "usage: bench_grid gen <rows> <dir> | keys <dir> | keys-sql <dir> | keys-playing <dir> | "
                         "open <dir> | scroll <dir> | queue <dir> | session <dir>\n");
    return 2;
}
