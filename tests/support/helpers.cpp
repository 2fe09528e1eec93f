#include "support/helpers.h"

#include <QDir>

#include "app/app_paths.h"

QApplication& test_app()
{
    static int argc = 1;
    static char name[] = "velora_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

TempAppDir::TempAppDir()
{
    set_app_dir(dir_.path());
    create_data_folders();
}
