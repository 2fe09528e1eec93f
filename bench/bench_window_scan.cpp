// "Scanner musique" through the real window, as a user runs it: the window
// built as start-up builds it (library kept current, loudness pass on), the
// folder chooser answered, timed from the chooser's accept to the « Scan
// terminé » box, on a fresh catalogue each run; beets imports the same files
// in the same run. The library: N MP3 files (10 s, 20 per album folder), each
// embedding its album's 1200 x 1200 cover.
//
//   bench_window_scan [--files N] [--runs N] [--work DIR] [--keep] [--no-loudness] [--no-watch]
//
//   --no-loudness, --no-watch  the window without its loudness pass, or
//                  without keeping the library current: where the time goes
//
// beets (apt-get install beets) is run as `beet import -A -q` with a
// throw-away configuration and library. Prints
//   RESULT window_scan <ours files/s> <beets files/s> <peak MB>
// (medians; peak: the resident high-water mark of our runs). Ends non-zero
// when a scan did not store every file. Run under taskset to limit cores.
#include <vips/vips.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "bench_machine.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "quiet_dialogs.h"

namespace {

// Takes the samples by value, so sorting leaves the caller's run order alone. An even count gives
// the mean of the two middle values: 90, 100, 120, 130 files/s gives 110.
double median(std::vector<double> v)
{
    // No samples gives 0, so the RESULT line still prints when no run counted or beets is absent.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The key includes its colon: for a line "VmHWM:   512000 kB" the key is cut off, the rest trimmed
// and its first word, 512000, returned. -1 means the file could not be opened or has no such line.
long status_kib(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Noise compresses badly, which keeps the JPEG large, and the seed changes both the mean (60 to
// 179) and the pattern, so albums get different covers. Any libvips failure returns an empty
// array.
QByteArray make_jpeg(int seed, int side)
{
    VipsImage* noise = nullptr;
    VipsImage* colour = nullptr;
    void* buf = nullptr;
    size_t len = 0;
    QByteArray bytes;
    if (vips_gaussnoise(&noise, side, side, "mean", 60.0 + seed % 120, "sigma", 30.0, "seed", seed, nullptr) == 0) {
        // The same band three times gives an RGB-shaped image that looks grey, for the price of
        // one noise image.
        VipsImage* bands[3] = {noise, noise, noise};
        VipsImage* joined = nullptr;
        // The chain stops at the first failure, so buf is filled, and has to be freed, only when
        // the last step succeeded.
        if (vips_bandjoin(bands, &joined, 3, nullptr) == 0 && vips_cast_uchar(joined, &colour, nullptr) == 0
            && vips_jpegsave_buffer(colour, &buf, &len, "Q", 90, nullptr) == 0) {
            // QByteArray copies the bytes, so the libvips buffer can be freed at once.
            bytes = QByteArray(static_cast<const char*>(buf), static_cast<qsizetype>(len));
            g_free(buf);
        }
        // Either pointer is still null if the chain stopped before making it.
        for (VipsImage* im : {joined, colour})
            if (im)
                g_object_unref(im);
        g_object_unref(noise);
    }
    return bytes;
}

// Expects root to be absent or empty, as main leaves it. False means ffmpeg ended with an error
// and no album was written.
bool generate(const QString& root, int files)
{
    QDir().mkpath(root);
    // The base MP3 sits beside root, not in it, so it is neither scanned nor lost when main
    // removes root, and a later run in the same work folder reuses it.
    const QString base = QFileInfo(root).absolutePath() + QStringLiteral("/base.mp3");
    if (!QFileInfo::exists(base)) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=330:duration=10", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame",
                                "-b:a", "128k", "-id3v2_version", "0", "-write_id3v1", "0", base});
        ffmpeg.waitForFinished(120000);
        if (ffmpeg.exitCode() != 0)
            return false;
    }
    // `made` counts across albums, so the last one may be short: 50 files give albums 0 and 1 with
    // 20 tracks and album 2 with 10.
    for (int made = 0, album = 0; made < files; ++album) {
        const QString folder = QStringLiteral("%1/Artiste %2/Album %3").arg(root).arg(album % 37).arg(album);
        QDir().mkpath(folder);
        // Encoded once per album and embedded in each of its tracks.
        const QByteArray art = make_jpeg(album + 1, 1200);
        for (int t = 1; t <= 20 && made < files; ++t, ++made) {
            const QString path = QStringLiteral("%1/%2 - Chanson %3.mp3").arg(folder).arg(t, 2, 10, QChar('0')).arg(t);
            QFile::copy(base, path);
            TagLib::MPEG::File mp3(QFile::encodeName(path).constData());
            TagLib::PropertyMap map;
            const auto put = [&](const char* key, const QString& value) {
                map.insert(key, TagLib::StringList(TagLib::String(value.toStdString(), TagLib::String::UTF8)));
            };
            // The title carries the album number as well as the track's, so no two files share a
            // title although their audio is identical.
            put("TITLE", QStringLiteral("Chanson %1 de l'album %2").arg(t).arg(album));
            put("ARTIST", QStringLiteral("Artiste %1").arg(album % 37));
            put("ALBUM", QStringLiteral("Album %1").arg(album));
            put("TRACKNUMBER", QString::number(t));
            // The base was made without tags, so `true` is needed to create the ID3v2 tag; the
            // later call finds it there.
            mp3.ID3v2Tag(true)->setProperties(map);
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/jpeg");
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(TagLib::ByteVector(art.constData(), static_cast<unsigned>(art.size())));
            // The tag takes ownership of the frame and deletes it, hence the bare new.
            mp3.ID3v2Tag()->addFrame(frame);
            mp3.save(TagLib::MPEG::File::ID3v2);
        }
    }
    return true;
}

// The chooser gives the folder; « Scan terminé » ends the clock.
class ScanDialogs : public QuietDialogs {
public:
    QString folder;
    QElapsedTimer accepted;
    // Negative until the closing box appears; main's loop waits on the sign.
    double done_ms = -1;
    QString choose_folder(const QString&, const QString&) override
    {
        // Started just before the folder is handed back, so building the window and opening the
        // chooser stay out of the figure.
        accepted.start();
        return folder;
    }
    void information(const QString& title, const QString&) override
    {
        // Boxes with another title do not stop the clock, and the run then waits for its time-out.
        if (title == QStringLiteral("Scan terminé"))
            done_ms = static_cast<double>(accepted.nsecsElapsed()) / 1e6;
    }
};

// Returns the seconds of the import alone; the track count comes from a second beets call made
// after the clock is read. The configuration and library live in a temporary folder that goes at
// return, so each call imports into an empty library.
double time_beets(const QString& beet, const QString& root, int* imported)
{
    QTemporaryDir config;
    QFile yaml(config.filePath(QStringLiteral("config.yaml")));
    yaml.open(QIODevice::WriteOnly);
    // With copy, move and write off, the MP3 files stay in place and unchanged for the next run;
    // with resume and incremental off, no state of an earlier import shortens this one.
    yaml.write(QStringLiteral("directory: %1\nlibrary: %2\nplugins: []\nimport:\n    copy: no\n    move: no\n"
                              "    write: no\n    autotag: no\n    quiet: yes\n    resume: no\n    incremental: no\n")
                   .arg(config.filePath(QStringLiteral("music")), config.filePath(QStringLiteral("library.db")))
                   .toUtf8());
    yaml.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // beets looks for its configuration here, so the user's own is not used.
    env.insert(QStringLiteral("BEETSDIR"), config.path());
    QProcess import;
    import.setProcessEnvironment(env);
    import.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    import.start(beet, {QStringLiteral("import"), QStringLiteral("-A"), QStringLiteral("-q"), root});
    import.waitForFinished(-1);
    const double secs = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QProcess list;
    list.setProcessEnvironment(env);
    // The format prints one "x" line per track, so counting newlines counts tracks.
    list.start(beet, {QStringLiteral("ls"), QStringLiteral("-f"), QStringLiteral("x")});
    list.waitForFinished(-1);
    *imported = int(list.readAllStandardOutput().count('\n'));
    return secs;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    int files = 2000;
    int runs = 3;
    QString work;
    bool keep = false;
    bool loudness = true;
    bool watch = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option that lacks its value falls through to the usage message and exit code 2.
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--files" && has_value)
            files = std::max(1, args[++i].toInt());
        else if (args[i] == "--runs" && has_value)
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--work" && has_value)
            work = args[++i];
        else if (args[i] == "--keep")
            keep = true;
        else if (args[i] == "--no-loudness")
            loudness = false;
        else if (args[i] == "--no-watch")
            watch = false;
        else {
            std::fprintf(stderr, "usage: bench_window_scan [--files N] [--runs N] [--work DIR] [--keep] [--no-loudness] "
                                 "[--no-watch]\n");
            return 2;
        }
    }
    QTemporaryDir temp;
    // Concerns the temporary folder only; a folder given with --work is left in place with or
    // without --keep.
    temp.setAutoRemove(!keep);
    if (work.isEmpty())
        work = temp.path();
    init_cover_pipeline(argv[0], {});
    const QString root = work + QStringLiteral("/library");
    // Holds the file count of the library beside it. A missing marker or another count (2000
    // there, 500 asked) has the library rebuilt.
    const QString marker = work + QStringLiteral("/.library.files");
    QFile made(marker);
    if (!made.open(QIODevice::ReadOnly) || made.readAll().trimmed().toInt() != files) {
        made.close();
        QDir(root).removeRecursively();
        if (!generate(root, files)) {
            std::fprintf(stderr, "cannot generate the library (ffmpeg)\n");
            return 2;
        }
        QFile out(marker);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::number(files));
    }
    const QString beet = QStandardPaths::findExecutable(QStringLiteral("beet"));
    std::printf("machine: %s\nlibrary: %d MP3 files, each with its album's 1200 x 1200 cover\n",
                qPrintable(bench_machine()), files);
    bool ok = true;
    std::vector<double> ours;
    // The peak is that of the scans: the library's generation is left out.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 here makes Linux reset VmHWM to the current resident size. If the file cannot be
    // opened, the peak still includes the generation.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    for (int r = 0; r < runs + 1; ++r) {  // the first run warms the page cache
        const QString data = work + QStringLiteral("/data");
        // Emptied before each run, so no scan finds tracks that an earlier one stored.
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        AppContext context = make_app_context(make_app_paths(data));
        context.window.keep_library_current = watch;
        context.window.analyse_loudness = loudness;
        create_data_folders(context.paths);
        set_cover_settings({context.paths.covers_dir, context.paths.invalid_covers_file});
        forget_invalid_covers();
        auto window = make_main_window(context);
        auto dialogs = std::make_unique<ScanDialogs>();
        // Ownership leaves with the move below; this pointer is how the loop still reaches
        // done_ms.
        ScanDialogs* d = dialogs.get();
        d->folder = root;
        window->set_dialogs(std::move(dialogs));
        window->show();
        QCoreApplication::processEvents();
        window->scan_btn->click();
        QElapsedTimer wait;
        wait.start();
        // The event loop has to turn here for the window to work and show its box; ten minutes
        // without it ends the run as not done.
        while (d->done_ms < 0 && wait.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const qsizetype stored = window->library().catalogue().size();
        // The box alone is not enough: the catalogue must hold exactly the files generated. The
        // warm-up run is checked too and can fail the benchmark, though its speed is not kept.
        if (d->done_ms < 0 || stored != files) {
            std::printf("  NOT DONE: run %d stored %lld of %d files\n", r, static_cast<long long>(stored), files);
            ok = false;
        } else if (r > 0) {
            // 2000 files in 8000 ms is 250 files/s.
            ours.push_back(files / (d->done_ms / 1000.0));
            std::printf("  ours run %d: %.2f s, %.1f files/s\n", r, d->done_ms / 1000.0, ours.back());
        }
        std::fflush(stdout);
        window->close();
    }
    // The highest point over all our scans, the warm-up included. beets runs in processes of its
    // own, so its memory would not show here.
    const double peak_mb = status_kib("VmHWM:") / 1024.0;
    std::vector<double> theirs;
    if (beet.isEmpty()) {
        std::printf("  beets not on PATH (apt-get install beets)\n");
    } else {
        // No warm-up run here: our scans have already read these files.
        for (int r = 0; r < runs; ++r) {
            int imported = 0;
            const double secs = time_beets(beet, root, &imported);
            if (imported != files) {
                std::printf("  NOT DONE: beets imported %d of %d files\n", imported, files);
                ok = false;
                // A short import fails the benchmark and stays out of the median, but the
                // remaining runs go on.
                continue;
            }
            theirs.push_back(files / secs);
            std::printf("  beets run %d: %.2f s, %.1f files/s\n", r + 1, secs, theirs.back());
            std::fflush(stdout);
        }
    }
    std::printf("RESULT window_scan %.1f %.1f %.0f\n", median(ours), median(theirs), peak_mb);
    // beets not being installed does not count as a failure; its figure is then 0.
    return ok ? 0 : 1;
}
