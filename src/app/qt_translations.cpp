/*
 * Tries the folder beside the executable first, then the one Qt reports, and installs the first
 * French qtbase catalogue that loads.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool install_qt_translations(QCoreApplication& app, const QString& app_dir)
{
    const QLocale french(QLocale::French, QLocale::France);
    const QStringList folders = {QDir(app_dir).filePath(QStringLiteral("translations")),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        // Owned by `app`, so an installed translator lives as long as the application; a failed
        // one is deleted at once.
        auto* translator = new QTranslator(&app);
        if (translator->load(french, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            app.installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}
