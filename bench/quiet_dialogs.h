#pragma once
// Boxes for a benchmark's window: warnings go to standard error, questions
// are answered no, nothing waits for a click.
#include <cstdio>

#include "ui/dialogs.h"

class QuietDialogs : public Dialogs {
public:
    void warning(const QString& t, const QString& x) override
    {
        std::fprintf(stderr, "warning: %s : %s\n", qUtf8Printable(t), qUtf8Printable(x));
    }
    void information(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
    QString choose_folder(const QString&, const QString&) override { return QString(); }
    FolderChoice library_folders(const QString&, const QStringList&) override { return {}; }
};
