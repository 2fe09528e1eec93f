/*
 * Shows the program's modal boxes with Qt widgets. Warnings, information, questions and a report
 * without lines go through `_message`, which holds the box open to the width of its title; file,
 * folder and text prompts are handed to Qt's static functions. The folder list, the report with
 * lines and the smart playlist editor are built by hand on a stack `QDialog`, whose `exec` blocks
 * until the user closes it. The answer is then read from locals or from widgets the dialog still
 * owns, so nothing carries over between calls except the parent window.
 */
#include "ui/dialogs.h"

#include "ui/smart_rule_editor.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

QString folder_chooser_start(const QString& last_chosen)
{
    // `isDir` is false for a path that has vanished or that names a file, so a folder deleted
    // since the last run falls through to the next choice.
    if (!last_chosen.isEmpty() && QFileInfo(last_chosen).isDir())
        return last_chosen;
    // Qt may name a music folder that does not exist on disk, or return an empty string when it
    // knows of none, hence both tests below.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

// Works from the title's own font metrics plus a fixed allowance. A title 200 px wide in bold
// gives 200 * 5 / 4 + 160 = 410.
int message_box_width_for_title(const QString& title, const QFont& font)
{
    // Title bars set their text bold, often a little larger; beside it they
    // show the window's icon and up to three buttons.
    QFont bold = font;
    bold.setBold(true);
    constexpr int TITLE_BAR_ROOM = 160;
    // The multiplication has to come first: in integers, 5 / 4 alone would be 1 and the extra
    // quarter would be lost.
    return QFontMetrics(bold).horizontalAdvance(title) * 5 / 4 + TITLE_BAR_ROOM;
}

namespace {
// A message box at least as wide as its title needs: a box sized to a short
// text gets its title cut by the window manager ("Diagno…heque").
QMessageBox::StandardButton _message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // The box sizes itself to its contents when shown, past any minimum
    // width: a spacer across its grid is what holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(message_box_width_for_title(title, box.font()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // With standard buttons, `exec` returns the value of the button pressed as a plain int, so the
    // cast gives back the enum that `question` compares.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
}  // namespace

void QtDialogs::warning(const QString& title, const QString& text)
{
    _message(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void QtDialogs::information(const QString& title, const QString& text)
{
    _message(parent_, QMessageBox::Information, title, text, QMessageBox::Ok);
}

bool QtDialogs::question(const QString& title, const QString& text)
{
    // Closing the box or pressing Escape counts as No, the only button here with a refusing role,
    // so true takes a deliberate Yes.
    return _message(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtDialogs::choose_folder(const QString& title, const QString& start_dir)
{
    return QFileDialog::getExistingDirectory(parent_, title, start_dir);
}

// Returns through `choice`, which stays at Close with an empty folder unless `choose` fills it in.
// Without folders, only the introduction and the close button are shown.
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

    // Created without a parent, like the buttons below: adding them to a layout installed on `box`
    // makes the box their owner, and they go with it.
    auto* list = new QListWidget;
    // Row i of the list is `folders[i]`, and `choose` relies on it. The text shown has native
    // separators, so it may differ from the stored path and is not read back; sorting or filtering
    // the list would break the match.
    for (const QString& folder : folders)
        list->addItem(QDir::toNativeSeparators(folder));
    list->setVisible(!folders.isEmpty());
    // Selects a row before the box opens, so that both action buttons, which start enabled, have a
    // folder to act on.
    if (!folders.isEmpty())
        list->setCurrentRow(0);
    layout->addWidget(list, 1);

    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(QStringLiteral("Retirer…"));
    remove->setToolTip(QStringLiteral("Ne plus suivre ce dossier ; ses titres restent, sauf si tu choisis de les retirer."));
    auto* rescan = new QPushButton(QStringLiteral("Tout relire"));
    rescan->setToolTip(QStringLiteral("Relit les tags et les pochettes de chaque fichier du dossier, même inchangé."));
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    // Enter closes the box rather than starting a removal or a rescan.
    close->setDefault(true);
    remove->setVisible(!folders.isEmpty());
    rescan->setVisible(!folders.isEmpty());
    buttons->addWidget(remove);
    buttons->addWidget(rescan);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    FolderChoice choice;
    // Captures by reference, which holds because the clicks arrive during `exec`, while these
    // locals are still alive.
    auto choose = [&](FolderChoice::Action action) {
        const int row = list->currentRow();
        // `currentRow` is -1 when nothing is selected; the box then stays open and `choice` is
        // untouched.
        if (row < 0 || row >= folders.size())
            return;
        choice = {action, folders.at(row)};
        box.accept();
    };
    // Copies the two button pointers and greys the buttons out whenever the list loses its current
    // row.
    QObject::connect(list, &QListWidget::currentRowChanged, &box, [=](int row) {
        remove->setEnabled(row >= 0);
        rescan->setEnabled(row >= 0);
    });
    QObject::connect(remove, &QPushButton::clicked, &box, [&] { choose(FolderChoice::Action::Remove); });
    QObject::connect(rescan, &QPushButton::clicked, &box, [&] { choose(FolderChoice::Action::Rescan); });
    QObject::connect(close, &QPushButton::clicked, &box, &QDialog::reject);
    box.exec();
    // The result of `exec` is not needed: a rejected box has left `choice` at its default.
    return choice;
}

// Replaces the base class's single long message with a scrolling box whose lines can be copied,
// except when there are none to show.
void QtDialogs::report(const QString& title, const QString& text, const QStringList& lines)
{
    if (lines.isEmpty()) {
        _message(parent_, QMessageBox::Information, title, text, QMessageBox::Ok);
        return;
    }
    QDialog box(parent_);
    box.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(text, &box);
    label->setWordWrap(true);
    layout->addWidget(label);
    // Read-only but selectable: the user copies the lines to look for the files.
    auto* list = new QPlainTextEdit(&box);
    // The style sheet below selects the widget by this name, so the two must change together.
    list->setObjectName(QStringLiteral("ReportLines"));
    list->setReadOnly(true);
    // Keeps one entry per visual line; a long one scrolls sideways.
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(lines.join(QLatin1Char('\n')));
    // The program's dark look: the platform's white page under its light text was unreadable.
    list->setStyleSheet(QStringLiteral("QPlainTextEdit#ReportLines { background: #151515; color: #e6e6e6; "
                                       "border: 1px solid #333333; border-radius: 8px; padding: 4px; "
                                       "selection-background-color: #5a2fd0; }"));
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copier"), &box);
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(copy);
    row->addWidget(ok);
    layout->addLayout(row);
    // Copies every line whatever is selected, and leaves the box open.
    QObject::connect(copy, &QPushButton::clicked, &box,
                     [list] { QGuiApplication::clipboard()->setText(list->toPlainText()); });
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    // The title sets the width only when it needs more than 520 px: one 400 px wide in bold asks
    // for 400 * 5 / 4 + 160 = 660.
    box.resize(std::max(message_box_width_for_title(title, box.font()), 520), 360);
    box.exec();
}

QString QtDialogs::choose_open_file(const QString& title, const QString& start_dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent_, title, start_dir, filter);
}

// `chosen_filter` works both ways: Qt reads it as the filter to preselect, then writes the one the
// user picked.
QString QtDialogs::choose_save_file(const QString& title, const QString& start_path, const QString& filters,
                                    QString* chosen_filter)
{
    // The window asks about an existing file itself, through this interface.
    return QFileDialog::getSaveFileName(parent_, title, start_path, filters, chosen_filter,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::ask_text(const QString& title, const QString& label, const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, initial, &ok);
    // Typing only blanks and accepting gives an empty string too, so `isEmpty` does not tell that
    // from a cancel.
    return ok ? text.trimmed() : QString();
}

// `name` and `rule` supply the starting values and receive the edited ones. The widgets work on
// their own copies, so both arguments keep their values unless the box is accepted.
bool QtDialogs::edit_smart_playlist(const QString& title, QString& name, SmartRule& rule)
{
    QDialog box(parent_);
    box.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&box);
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Nom :"), &box));
    auto* name_edit = new QLineEdit(name, &box);
    name_row->addWidget(name_edit, 1);
    layout->addLayout(name_row);
    // The style sheet gives spin boxes no look of their own: dark, as the line edits.
    box.setStyleSheet(QStringLiteral("QSpinBox { background: #151515; color: #eeeeee; border: 1px solid #333333; "
                                     "border-radius: 6px; padding: 2px 6px; }"));
    auto* editor = new SmartRuleEditor(&box);
    editor->set_rule(rule);
    layout->addWidget(editor, 1);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), &box);
    auto* ok = new QPushButton(QStringLiteral("Enregistrer"), &box);
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    box.resize(std::max(message_box_width_for_title(title, box.font()), 640), 420);
    // The cancel button, Escape and the window's close button all end here.
    if (box.exec() != QDialog::Accepted)
        return false;
    // Read while `box` is alive, since it owns both editors. An accepted name made only of blanks
    // comes back empty, still with a true result.
    name = name_edit->text().trimmed();
    rule = editor->rule();
    return true;
}
