#pragma once
// Qt's own texts (Oui/Non, Annuler, the folder chooser) in French, as the
// rest of the program.
#include <QString>

class QCoreApplication;

// Loads Qt's French translations into `app`: those of the system's Qt, or
// a "translations" folder next to the executable (a deployed Windows copy).
// False when none was found; the program then runs with Qt's English texts.
bool install_qt_translations(QCoreApplication& app, const QString& app_dir);
