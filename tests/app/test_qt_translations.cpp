#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/qt_translations.h"
#include "support/helpers.h"

// Qt's own buttons and the folder chooser read French, as the program does.
TEST(QtTranslations, QtsOwnTextsReadFrench)
{
    QApplication& app = test_app();
    QTemporaryDir elsewhere;  // no "translations" folder beside it: the system's are used
    ASSERT_TRUE(install_qt_translations(app, elsewhere.path()));
    const struct {
        const char* context;
        const char* english;
        const char* french;
    } cases[] = {
        {"QPlatformTheme", "&Yes", "&Oui"},
        {"QPlatformTheme", "&No", "&Non"},
        {"QPlatformTheme", "Cancel", "Annuler"},
        {"QFileDialog", "Directory:", "Dossier :"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.english).toStdString(), c.french) << c.english;
}
