/*
 * Gets the speech model onto disk for the main window, with dialogs along the way.
 * install_voice_stack reports a missing voice component and then goes through download_vosk_model,
 * which asks the user, fetches the archive into MODELS_DIR, unpacks it there and deletes it.
 * find_vosk_model_dir then searches both that folder and APP_DIR.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <exception>
#include <stdexcept>

#include "app/app_paths.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "voice/vosk_model.h"

bool VeloraMusicRizad::install_voice_stack()
{
    try {
        if (!VOICE_AVAILABLE) {
            // Both components ship with the program: there is nothing to
            // install at run time, only a reinstall brings them back.
            dialogs().warning(QStringLiteral("Installer vocal"),
                              QStringLiteral("Le vocal n'est pas disponible : %1.\n\n"
                                             "Ce composant est livré avec Velora Music Rizad. "
                                             "Réinstalle le programme pour le retrouver.")
                                  .arg(VOICE_STACK_ERROR.isEmpty() ? QStringLiteral("composant vocal absent")
                                                                   : VOICE_STACK_ERROR));
        }
        download_vosk_model();
        return true;
    } catch (const std::exception& e) {
        dialogs().warning(QStringLiteral("Installation vocal"),
                          QStringLiteral("Impossible d'installer le vocal : %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

bool VeloraMusicRizad::download_vosk_model()
{
    const QDir models(MODELS_DIR);
    const QString target = models.filePath(VOSK_FR_MODEL_NAME);
    // A folder counts as installed once it holds any entry, hidden and system ones included; an
    // empty one still leads to the question.
    if (QFileInfo(target).isDir() && !QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    if (!dialogs().question(QStringLiteral("Modèle vocal"),
                            QStringLiteral("Télécharger le modèle français Vosk ?\n\n%1\nEnviron 40 Mo.")
                                .arg(VOSK_FR_MODEL_NAME)))
        return false;

    const QString archive = models.filePath(VOSK_FR_MODEL_NAME + QStringLiteral(".zip"));
    try {
        // The window stays alive while the archive arrives: a modal dialog
        // shows the bytes received. Cancelling is safe because the archive is
        // only put in place once complete.
        QProgressDialog progress(QStringLiteral("Téléchargement du modèle vocal…"), QStringLiteral("Annuler"), 0, 0,
                                 this);
        progress.setWindowTitle(QStringLiteral("Modèle vocal"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        // By default the dialog resets and hides itself on reaching its maximum. It has to outlive
        // a full bar, since the extraction message is shown in it afterwards.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        HttpsDownload download(model_download_settings());
        connect(&progress, &QProgressDialog::canceled, &download, &HttpsDownload::cancel);
        connect(&download, &HttpsDownload::progress, &progress, [&progress](qint64 received, qint64 total) {
            // Text first: setValue on a modal dialog processes events, and a
            // newer figure may be shown from inside it.
            if (total > 0) {
                progress.setLabelText(QStringLiteral("Téléchargement du modèle vocal…\n%1 reçus sur %2")
                                          .arg(format_download_size(received), format_download_size(total)));
                // The bar counts in thousandths because its range is an int and a byte count may
                // not fit one: 10485760 of 41943040 bytes gives 250. While the total is unknown
                // the range stays 0 to 0, which Qt draws as a busy bar.
                progress.setMaximum(1000);
                progress.setValue(static_cast<int>(received * 1000 / total));
            } else {
                progress.setLabelText(
                    QStringLiteral("Téléchargement du modèle vocal…\n%1 reçus").arg(format_download_size(received)));
            }
        });
        progress.show();
        const HttpsDownload::Outcome outcome = download.run(archive);
        // Cancelling is the user's own choice, so it ends without a warning.
        if (outcome == HttpsDownload::Outcome::Cancelled)
            return false;
        // Thrown so that a failed transfer and a failed extraction share the warning below. The
        // text travels as UTF-8 both ways, which keeps its accents.
        if (outcome == HttpsDownload::Outcome::Failed)
            throw std::runtime_error(download.error_text().toStdString());
        // The button only acts on the transfer, which is over by now.
        progress.setCancelButton(nullptr);
        progress.setLabelText(QStringLiteral("Décompression du modèle vocal…"));
        extract_model_archive(archive, MODELS_DIR);
        // Reached only when the extraction did not throw.
        QFile::remove(archive);
        return true;
    } catch (const std::exception& e) {
        dialogs().warning(QStringLiteral("Modèle vocal"),
                          QStringLiteral("Impossible de télécharger le modèle : %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

QString VeloraMusicRizad::find_vosk_model_dir() const { return find_model_dir(MODELS_DIR, APP_DIR, VOSK_FR_MODEL_NAME); }
