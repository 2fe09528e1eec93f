// A whole program for the crash-safety tests, built like the real one (data
// folder, cover pipeline, main window) so a parent can kill it at a chosen
// moment or run it under a file-size limit.
//
//   crash_helper scan <data folder> <music folder>
//       Scans the music folder through the window's own scan action, writing
//       "Scan i/n" lines to stdout as the status line changes, then "done".
//   crash_helper refresh <data folder> -
//       Makes one background pass over the remembered folders, as the window
//       does at start-up, writing "Pass i/n" lines as it stores files, then "done".
//   crash_helper scan-favorite <data folder> <music folder>
//   crash_helper refresh-favorite <data folder> -
//       The same, clicking « ♥ » on track 1 once 20 files are stored, then
//       writing "favorite".
//   crash_helper covers <data folder> <paths per list>
//       Rewrites the rejected-covers list forever, alternating between two
//       large lists, writing "saved" after the first full write.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_context.h"
#include "library/covers/covers.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace {
class ScriptedDialogs : public Dialogs {
public:
    explicit ScriptedDialogs(QString folder) : folder_(std::move(folder)) {}
    void warning(const QString& title, const QString& text) override { report("warning", title, text); }
    void information(const QString& title, const QString& text) override { report("information", title, text); }
    bool question(const QString& title, const QString& text) override
    {
        report("question", title, text);
        return false;
    }
    QString choose_folder(const QString&, const QString&) override { return folder_; }
    FolderChoice library_folders(const QString&, const QStringList&) override { return {}; }

private:
    static void report(const char* kind, const QString& title, const QString& text)
    {
        std::printf("%s: %s : %s\n", kind, qUtf8Printable(title), qUtf8Printable(QString(text).replace('\n', ' ')));
        std::fflush(stdout);
    }
    QString folder_;
};

QSet<QString> numbered_paths(const QString& prefix, int count)
{
    QSet<QString> paths;
    for (int i = 0; i < count; ++i)
        paths.insert(QStringLiteral("/music/%1/album %2/folder.jpg").arg(prefix).arg(i, 6, 10, QLatin1Char('0')));
    return paths;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const AppContext context = make_app_context(make_app_paths(QString::fromLocal8Bit(argv[2])));
    const QString folder_error = create_data_folders(context.paths);
    if (!folder_error.isEmpty())
        return 2;

    set_cover_settings({context.paths.covers_dir, context.paths.invalid_covers_file});
    if (mode == QLatin1String("covers")) {
        const int count = std::atoi(argv[3]);
        const QSet<QString> lists[2] = {numbered_paths(QStringLiteral("a"), count), numbered_paths(QStringLiteral("b"), count)};
        for (unsigned long round = 0;; ++round) {
            save_invalid_covers(lists[round % 2]);
            if (round == 0) {
                std::printf("saved\n");
                std::fflush(stdout);
            }
        }
    }
    if (mode == QLatin1String("session")) {
        // A change the user makes, then nothing until the kill.
        QApplication app(argc, argv);
        AppContext remembering = context;
        remembering.window.remember_session = true;
        auto window = make_main_window(remembering);
        window->volume->setValue(std::atoi(argv[3]));
        std::printf("changed\n");
        std::fflush(stdout);
        return app.exec();
    }
    const bool favorite = mode.endsWith(QLatin1String("-favorite"));
    const QString base = favorite ? mode.section(QLatin1Char('-'), 0, 0) : mode;
    if (base != QLatin1String("scan") && base != QLatin1String("refresh"))
        return 2;

    init_cover_pipeline(argv[0], {context.paths.covers_dir, context.paths.invalid_covers_file});
    QApplication app(argc, argv);
    auto window = make_main_window(context);
    window->set_dialogs(std::make_unique<ScriptedDialogs>(QString::fromLocal8Bit(argv[3])));
    bool clicked = false;
    auto click_at = [&](qsizetype stored) {
        if (!favorite || clicked || stored < 20)
            return;
        clicked = true;
        window->toggle_favorite_by_id(1);
        std::printf("favorite\n");
        std::fflush(stdout);
    };
    if (base == QLatin1String("refresh")) {
        LibraryController& library = window->library();
        QObject::connect(&library, &LibraryController::refresh_progress,
                         [&](qsizetype done, qsizetype) { click_at(done - 10); });  // the 10 unchanged come first
        QObject::connect(&library, &LibraryController::refresh_progress, [](qsizetype done, qsizetype total) {
            std::printf("Pass %lld/%lld\n", static_cast<long long>(done), static_cast<long long>(total));
            std::fflush(stdout);
        });
        QObject::connect(&library, &LibraryController::library_current, &app, [] {
            std::printf("done\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        library.refresh_library();
        return app.exec();
    }

    // The scan pumps events between files, so this timer sees each status.
    QString last;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString now = window->status ? window->status->text() : QString();
        if (now != last && now.startsWith(QLatin1String("Scan "))) {
            last = now;
            std::printf("%s\n", qUtf8Printable(now.section(QLatin1Char(' '), 0, 1)));
            std::fflush(stdout);
        }
    });
    watch.start(0);
    QObject::connect(&window->library(), &LibraryController::scan_progress,
                     [&](qsizetype index, qsizetype, const QString&) { click_at(index); });
    window->scan_folder();
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
