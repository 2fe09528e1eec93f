#include "support/helpers.h"

#include <QDir>

#include "app/app_paths.h"
#include "library/covers.h"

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

TempAppDir::TempAppDir() : context_(make_app_context(make_app_paths(dir_.path())))
{
    create_data_folders(context_.paths);
    set_cover_settings({context_.paths.covers_dir, context_.paths.invalid_covers_file});
}
