#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/app_context.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/data_dir.h"
#include "app/executable_dir.h"
#include "app/qt_translations.h"
#include "app/single_instance.h"
#include "app/splash.h"
#include "library/covers/covers.h"
#include "library/playlists/playlist_parser.h"
#include "ui/main_window.h"
#include "ui/mpris.h"
#include "ui/style.h"

namespace {
// The main window once it is shown; during the splash there is none yet,
// and the window comes up by itself when the splash ends.
void raise_main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (!window || !window->isVisible())
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}
// A launch that finds its data folder held by a copy that does not answer
// must not end without a word: the box tells the user what to do.
void say_data_folder_taken(const QString& data_dir)
{
    const QString text =
        QStringLiteral("Une autre copie de Velora Music Rizad utilise déjà ce dossier de données et ne répond pas :\n%1\n\n"
                       "Fermez-la, ou attendez qu'elle ait fini de démarrer, puis relancez.")
            .arg(QDir::toNativeSeparators(data_dir));
    std::fprintf(stderr, "Velora: %s\n", text.simplified().toLocal8Bit().constData());
    QMessageBox::warning(nullptr, QStringLiteral("Velora Music Rizad — déjà ouvert"), text);
}
// The playlist files named on the command line, as absolute paths: the copy
// already running may have started in another folder.
QStringList playlist_arguments(const QStringList& args)
{
    QStringList files;
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1Char('-')) && is_playlist_file_name(args[i]))
            files.append(QFileInfo(args[i]).absoluteFilePath());
    return files;
}
}  // namespace

int run_app(int argc, char** argv)
{
    hide_windows_console();
    set_application_identity();

    // Data next to the executable when its folder takes writes, otherwise in
    // the per-user folder; resources are still looked up there first.
    const QString exe_dir = QString::fromStdString(executable_dir_utf8(argc > 0 ? argv[0] : nullptr));
    AppContext context =
        make_app_context(make_app_paths(exe_dir, QString(), choose_data_dir(exe_dir, per_user_data_dir())));

    // The program keeps its library current (tests build windows without it).
    context.window.keep_library_current = true;
    // And picks up where it was left, unless asked to start afresh.
    context.window.remember_session = true;
    context.window.forget_session = wants_fresh_start(argc, argv);

    const QString folder_error = create_data_folders(context.paths);
    if (!folder_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", folder_error.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    // A copy already running on this data folder raises its window instead.
    // The data folder stays this process's own until it ends.
    SingleInstance instance(context.paths.data_dir);
    // Handed to the window once it is built; until then, kept here.
    QStringList playlists = playlist_arguments(app.arguments());
    switch (instance.claim(SingleInstance::HAND_OVER_WAIT_MS, playlists)) {
    case SingleInstance::Claim::Owner:
        break;
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::NoAnswer:
        say_data_folder_taken(context.paths.data_dir);
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::raise_requested, &app, [] { raise_main_window(); });
    QPointer<VeloraMusicRizad> main_window;
    QObject::connect(&instance, &SingleInstance::open_requested, &app, [&main_window, &playlists](const QStringList& files) {
        if (main_window)
            main_window->import_playlists(files);
        else
            playlists.append(files);
    });
    install_qt_translations(app, context.paths.app_dir);
    if (QFileInfo::exists(context.paths.app_icon_file))
        app.setWindowIcon(QIcon(context.paths.app_icon_file));
    app.setStyleSheet(STYLE);

    // The splash is up while the main window is built hidden; it is revealed
    // when the splash time is over, or at once on a click or a key. What takes time at start-up waits until
    // the splash is on screen: finding the voice stack, loading the audio
    // engine, starting the image decoder, and the window itself, which is
    // also offered to the desktop's media controls (MPRIS).
    const std::string argv0 = argc > 0 ? argv[0] : "velora_music_rizad";
    return run_with_splash(
        app,
        [&context, &argv0, &main_window, &playlists] {
            // Optional voice stack: the speech library beside the executable.
            detect_voice(context);
            // An engine that cannot be loaded is only remembered; playback reports it.
            load_engine(context);
            // Image decoder, then the rejected-covers list.
            init_cover_pipeline(argv0.c_str(), {context.paths.covers_dir, context.paths.invalid_covers_file});
            auto window = make_main_window(context);
            start_mpris(*window);
            main_window = window.get();
            window->import_playlists(std::exchange(playlists, {}));
            return window;
        },
        context.paths.splash_video_file);
}
