#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/app_paths.h"
#include "app/console.h"
#include "app/executable_dir.h"
#include "engine/engine_loader.h"
#include "library/covers.h"
#include "ui/main_window.h"
#include "ui/style.h"

int run_app(int argc, char** argv)
{
    hide_windows_console();

    set_app_dir(QString::fromStdString(executable_dir_utf8(argc > 0 ? argv[0] : nullptr)));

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

    std::unique_ptr<VeloraMusicRizad> window;
    try {
        window = std::make_unique<VeloraMusicRizad>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora Music Rizad ne peut pas démarrer : %s\n", e.what());
        return 1;
    }
    window->show();
    return app.exec();
}
