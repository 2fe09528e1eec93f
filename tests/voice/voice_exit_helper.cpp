// A whole program run for the exit test: voice mode on with a stand-in
// recogniser, the window closed after the given delay, then main returns at
// once, while the worker may still hold the microphone.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/app_context.h"
#include "stand_in_recognizer.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "voice/model_download.h"

namespace {
class SilentDialogs : public Dialogs {
public:
    void warning(const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "warning: %s : %s\n", qUtf8Printable(title), qUtf8Printable(text));
    }
    void information(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
    QString choose_folder(const QString&, const QString&) override { return QString(); }
    FolderChoice library_folders(const QString&, const QStringList&) override { return {}; }
};
}  // namespace

int main(int argc, char** argv)
{
    const int delay_ms = argc > 1 ? std::atoi(argv[1]) : 0;
    QTemporaryDir data;
    AppContext context = make_app_context(make_app_paths(data.path()));
    create_data_folders(context.paths);
    const QString model_dir = QDir(context.paths.models_dir).filePath(VOSK_FR_MODEL_NAME);
    QDir().mkpath(model_dir);
    // Opening for writing is enough to create the empty file; the temporary closes it at once.
    QFile(QDir(model_dir).filePath(QStringLiteral("conf"))).open(QIODevice::WriteOnly);
    context.voice.available = true;

    QApplication app(argc, argv);
    auto model = std::make_shared<StandInModel>(R"({"text" : "velora albums"})", 1);
    // Released from its unique_ptr because WA_DeleteOnClose makes Qt delete the window; two owners
    // would delete it twice.
    VeloraMusicRizad* window = make_main_window(context).release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->set_dialogs(std::make_unique<SilentDialogs>());
    window->voice().voice_model_loader = [model](const QString&) { return std::static_pointer_cast<VoskModel>(model); };
    window->show();
    window->voice().toggle_voice_mode();
    // A code of its own, so a run where voice never came on cannot pass as a clean exit.
    if (!window->voice().voice_enabled())
        return 3;
    QTimer::singleShot(delay_ms, window, [window] { window->close(); });
    // Returns once the last window has closed, which the timer above brings about.
    return app.exec();
}
