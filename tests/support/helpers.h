#pragma once
// Shared test helpers: a Qt application for the whole test program, a fresh
// data folder per test, and dialogs that record what was shown.
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "app/app_context.h"
#include "ui/dialogs.h"

// Returns the process-wide QApplication, creating it on first use.
QApplication& test_app();

// Creates a temporary folder and builds the program's context on it, with
// "music_covers" and "models" created and the cover pipeline pointed at it,
// as start-up does. No engine, no voice stack and no loudness pass over the
// catalogue until a test sets them.
class TempAppDir {
public:
    TempAppDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    AppContext& context() { return context_; }
    const AppPaths& paths() const { return context_.paths; }

private:
    QTemporaryDir dir_;
    AppContext context_;
};

// A mono 16-bit 44.1 kHz WAV file holding a sine of `hz` at `amplitude`
// (0..1 of full scale), for the tests that play through a real engine.
void write_tone(const QString& path, double hz, double seconds, double amplitude);

// A JPEG whose frame header is rewritten to claim `w` × `h`: a small file
// that declares any size.
QByteArray with_declared_size(QByteArray jpeg, int w, int h);

// Rows of the catalogue's table in the SQLite file, read on a connection of
// its own (so only what was committed counts).
qint64 row_count(const QString& db_file);

struct ShownDialog {
    QString kind;  // "warning", "information", "question", "folder", "folders", "report", "open", "save", "text"
    QString title;
    QString text;
    QStringList lines = {};  // a report's lines to copy
};

class RecordingDialogs : public Dialogs {
public:
    void warning(const QString& title, const QString& text) override { shown->push_back({"warning", title, text}); }
    void information(const QString& title, const QString& text) override
    {
        shown->push_back({"information", title, text});
    }
    bool question(const QString& title, const QString& text) override
    {
        shown->push_back({"question", title, text});
        if (answers->empty())
            return false;
        const bool a = answers->front();
        answers->pop_front();
        return a;
    }
    QString choose_folder(const QString& title, const QString& start_dir) override
    {
        shown->push_back({"folder", title, start_dir});
        if (folders->empty())
            return QString();
        const QString f = folders->front();
        folders->pop_front();
        return f;
    }

    FolderChoice library_folders(const QString& title, const QStringList& listed) override
    {
        shown->push_back({"folders", title, listed.join(QLatin1Char('\n'))});
        if (folder_choices->empty())
            return {};
        const FolderChoice choice = folder_choices->front();
        folder_choices->pop_front();
        return choice;
    }

    void report(const QString& title, const QString& text, const QStringList& lines) override
    {
        shown->push_back({"report", title, text, lines});
    }
    QString choose_open_file(const QString& title, const QString& start_dir, const QString& filter) override
    {
        shown->push_back({"open", title, start_dir, {filter}});
        if (files->empty())
            return QString();
        const QString f = files->front();
        files->pop_front();
        return f;
    }

    // Answers from `texts`; none left: cancelled.
    QString ask_text(const QString& title, const QString& label, const QString& initial) override
    {
        shown->push_back({"text", title, label, {initial}});
        if (texts->empty())
            return QString();
        const QString t = texts->front();
        texts->pop_front();
        return t;
    }
    // Answers from `saves`: a file name and the filter chosen.
    QString choose_save_file(const QString& title, const QString& start_path, const QString& filters,
                             QString* chosen_filter) override
    {
        shown->push_back({"save", title, start_path, {filters}});
        if (saves->empty())
            return QString();
        const auto [file, filter] = saves->front();
        saves->pop_front();
        if (chosen_filter)
            *chosen_filter = filter;
        return file;
    }

    // Shared so a test keeps reading after the window took ownership.
    std::shared_ptr<std::vector<ShownDialog>> shown = std::make_shared<std::vector<ShownDialog>>();
    std::shared_ptr<std::deque<bool>> answers = std::make_shared<std::deque<bool>>();
    std::shared_ptr<std::deque<QString>> folders = std::make_shared<std::deque<QString>>();
    std::shared_ptr<std::deque<FolderChoice>> folder_choices = std::make_shared<std::deque<FolderChoice>>();
    std::shared_ptr<std::deque<QString>> files = std::make_shared<std::deque<QString>>();  // open-file answers
    std::shared_ptr<std::deque<QString>> texts = std::make_shared<std::deque<QString>>();
    std::shared_ptr<std::deque<std::pair<QString, QString>>> saves =
        std::make_shared<std::deque<std::pair<QString, QString>>>();
};
