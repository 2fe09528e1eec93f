#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <memory>

#include "app/app_paths.h"
#include "app/console.h"
#include "app/data_dir.h"
#include "app/executable_dir.h"
#include "app/splash.h"
#include "engine/engine_loader.h"
#include "library/covers.h"
#include "ui/main_window.h"
#include "voice/vosk_model.h"
#include "ui/style.h"

int run_app(int argc, char** argv)
{
    hide_windows_console();
    set_application_identity();

    set_app_dir(QString::fromStdString(executable_dir_utf8(argc > 0 ? argv[0] : nullptr)));

    // Optional voice stack: the speech library beside the executable and PortAudio.
    detect_voice_stack();

    // An engine that cannot be loaded is only remembered; playback reports it.
    load_engine_binding();

    const QString folder_error = create_data_folders();
    if (!folder_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", folder_error.toLocal8Bit().constData());
        return 1;
    }

    // Image decoder, then the rejected-covers list.
    init_cover_pipeline(argc > 0 ? argv[0] : "velora_music_rizad");

    QApplication app(argc, argv);
    if (QFileInfo::exists(APP_ICON_FILE))
        app.setWindowIcon(QIcon(APP_ICON_FILE));
    app.setStyleSheet(STYLE);

    // The splash is up while the main window is built hidden; it is revealed
    // when the splash time is over.
    return run_with_splash(app, [] { return std::make_unique<VeloraMusicRizad>(); });
}
