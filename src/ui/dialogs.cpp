/*
 * Shows modal message boxes and a folder chooser through Qt's static functions, which return only
 * once the user has answered.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void QtDialogs::warning(const QString& title, const QString& text) { QMessageBox::warning(parent_, title, text); }

void QtDialogs::information(const QString& title, const QString& text)
{
    QMessageBox::information(parent_, title, text);
}

bool QtDialogs::question(const QString& title, const QString& text)
{
    // Any answer other than Yes, including dismissing the box, counts as a refusal.
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::choose_folder(const QString& title, const QString& start_dir)
{
    return QFileDialog::getExistingDirectory(parent_, title, start_dir);
}
