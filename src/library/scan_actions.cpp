#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>

#include "library/scan.h"
#include "ui/main_window.h"

void VeloraMusicRizad::scan_folder()
{
    // TagLib is linked into this build, so the tag reader is always there and
    // there is nothing to offer to install.
    const QString folder = dialogs().choose_folder(QStringLiteral("Choisir un dossier contenant de la musique"), QString());
    if (folder.isEmpty())
        return;

    const QStringList files = list_audio_files(folder);
    if (files.isEmpty()) {
        dialogs().information(QStringLiteral("Scan musique"), QStringLiteral("Aucun fichier audio trouvé."));
        return;
    }

    LibraryScan scan(conn);
    const qsizetype total = files.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QString& path = files.at(i);
        if (status)
            status->setText(QStringLiteral("Scan %1/%2 : %3").arg(i + 1).arg(total).arg(QFileInfo(path).fileName()));
        QCoreApplication::processEvents();
        // The window may have been closed during the pump: its connection is
        // gone, and the rows written so far are dropped with it.
        if (!conn.is_open())
            return;
        scan.store(path, read_scan_tags(path));
    }
    conn.commit();
    load_tracks();
    dialogs().information(QStringLiteral("Scan terminé"),
                          QStringLiteral("%1 titre(s) ajouté(s)\n%2 titre(s) mis à jour").arg(scan.added()).arg(scan.updated()));
}
