#pragma once
// Every modal box, question and folder chooser of the main window goes through
// this interface, so tests can answer them and read what was shown.
#include <QString>
#include <QStringList>

#include "library/playlists/smart_rules.h"

class QFont;
class QWidget;

// The least width of a message box whose title bar shows `title` whole.
int message_box_width_for_title(const QString& title, const QFont& font);

// What the user asked in the library's folders box.
struct FolderChoice {
    enum class Action {
        Close,
        Remove,  // stop keeping this folder current (its tracks are asked about next)
        Rescan,  // read every file of it again
    };
    Action action = Action::Close;
    QString folder;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(const QString& title, const QString& text) = 0;
    // Existing folder chosen by the user, or empty when cancelled.
    virtual QString choose_folder(const QString& title, const QString& start_dir) = 0;
    // The library's folders, one of them chosen for an action, or closed.
    virtual FolderChoice library_folders(const QString& title, const QStringList& folders) = 0;
    // A message with lines the user can select and copy (the entries an
    // import did not find).
    virtual void report(const QString& title, const QString& text, const QStringList& lines)
    {
        information(title, lines.isEmpty() ? text : text + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')));
    }
    // An existing file chosen by the user (`filter` as QFileDialog takes
    // it), or empty when cancelled.
    virtual QString choose_open_file(const QString& title, const QString& start_dir, const QString& filter)
    {
        (void)title, (void)start_dir, (void)filter;
        return QString();
    }
    // A line of text the user types (a playlist's name), starting from
    // `initial`; empty when cancelled.
    virtual QString ask_text(const QString& title, const QString& label, const QString& initial)
    {
        (void)title, (void)label;
        return initial;
    }
    // A smart playlist's name and rules, edited in place; false when cancelled.
    virtual bool edit_smart_playlist(const QString& title, QString& name, SmartRule& rule)
    {
        (void)title, (void)name, (void)rule;
        return false;
    }
    // A file name to write to (it may exist: the caller asks before it
    // replaces one), and in `chosen_filter` the filter picked; empty when
    // cancelled.
    virtual QString choose_save_file(const QString& title, const QString& start_path, const QString& filters,
                                     QString* chosen_filter)
    {
        (void)title, (void)start_path, (void)filters, (void)chosen_filter;
        return QString();
    }
};

// Where the folder chooser opens: the last folder chosen while it still
// exists, else the user's music folder, else the home folder.
QString folder_chooser_start(const QString& last_chosen);

// The real boxes, parented to the given window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void warning(const QString& title, const QString& text) override;
    void information(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    QString choose_folder(const QString& title, const QString& start_dir) override;
    FolderChoice library_folders(const QString& title, const QStringList& folders) override;
    void report(const QString& title, const QString& text, const QStringList& lines) override;
    QString choose_open_file(const QString& title, const QString& start_dir, const QString& filter) override;
    QString choose_save_file(const QString& title, const QString& start_path, const QString& filters,
                             QString* chosen_filter) override;
    QString ask_text(const QString& title, const QString& label, const QString& initial) override;
    bool edit_smart_playlist(const QString& title, QString& name, SmartRule& rule) override;

private:
    QWidget* parent_;
};
