#include "ui/dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

QString folder_chooser_start(const QString& last_chosen)
{
    if (!last_chosen.isEmpty() && QFileInfo(last_chosen).isDir())
        return last_chosen;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

void QtDialogs::warning(const QString& title, const QString& text) { QMessageBox::warning(parent_, title, text); }

void QtDialogs::information(const QString& title, const QString& text)
{
    QMessageBox::information(parent_, title, text);
}

bool QtDialogs::question(const QString& title, const QString& text)
{
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::choose_folder(const QString& title, const QString& start_dir)
{
    return QFileDialog::getExistingDirectory(parent_, title, start_dir);
}

FolderChoice QtDialogs::library_folders(const QString& title, const QStringList& folders)
{
    QDialog box(parent_);
    box.setWindowTitle(title);
    box.setMinimumWidth(560);
    auto* layout = new QVBoxLayout(&box);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    auto* intro = new QLabel(folders.isEmpty()
                                 ? QStringLiteral("Aucun dossier pour l'instant : « Scanner musique » en ajoute un.")
                                 : QStringLiteral("La bibliothèque suit ce qui change dans ces dossiers, "
                                                  "même pendant que le programme est fermé."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* list = new QListWidget;
    for (const QString& folder : folders)
        list->addItem(QDir::toNativeSeparators(folder));
    list->setVisible(!folders.isEmpty());
    if (!folders.isEmpty())
        list->setCurrentRow(0);
    layout->addWidget(list, 1);

    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(QStringLiteral("Retirer…"));
    remove->setToolTip(QStringLiteral("Ne plus suivre ce dossier ; ses titres restent, sauf si tu choisis de les retirer."));
    auto* rescan = new QPushButton(QStringLiteral("Tout relire"));
    rescan->setToolTip(QStringLiteral("Relit les tags et les pochettes de chaque fichier du dossier, même inchangé."));
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setDefault(true);
    remove->setVisible(!folders.isEmpty());
    rescan->setVisible(!folders.isEmpty());
    buttons->addWidget(remove);
    buttons->addWidget(rescan);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    FolderChoice choice;
    auto choose = [&](FolderChoice::Action action) {
        const int row = list->currentRow();
        if (row < 0 || row >= folders.size())
            return;
        choice = {action, folders.at(row)};
        box.accept();
    };
    QObject::connect(list, &QListWidget::currentRowChanged, &box, [=](int row) {
        remove->setEnabled(row >= 0);
        rescan->setEnabled(row >= 0);
    });
    QObject::connect(remove, &QPushButton::clicked, &box, [&] { choose(FolderChoice::Action::Remove); });
    QObject::connect(rescan, &QPushButton::clicked, &box, [&] { choose(FolderChoice::Action::Rescan); });
    QObject::connect(close, &QPushButton::clicked, &box, &QDialog::reject);
    box.exec();
    return choice;
}
