// The real speech library as the build ships it next to the executable:
// loading, start-up detection, and models it cannot use.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "voice/vosk_model.h"

namespace {

// Runs the real speech library from the folder named by VELORA_BIN_DIR. load_vosk_library gives
// the handle that load_vosk_model needs, and detect_voice_stack turns the same load into a flag or
// an error text. The tests go from loading and detection to model folders that must be refused
// with an exception, and end with the window showing such a refusal in a box.
QString shipped_library()
{
    return QDir(qEnvironmentVariable("VELORA_BIN_DIR")).filePath(QStringLiteral("libvosk.so"));
}

// Creates the parent folders first, since opening a file for writing does not. The file is closed
// on return, so its bytes are there for the library to read.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class RealVosk : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        // A missing library fails the test and does not skip it. Being fatal in SetUp, the failure
        // also keeps the test body from running.
        ASSERT_TRUE(QFile::exists(shipped_library()))
            << "libvosk.so is not next to the executable; run scripts/setup.sh";
    }
    TempAppDir dir;
};

TEST_F(RealVosk, LoadsFromTheBuildAndDetectionSetsTheFlag)
{
    QString error;
    EXPECT_TRUE(load_vosk_library(shipped_library(), &error)) << error.toStdString();

    // Detection leaves the audio system alone: on a machine without a sound
    // card, starting it fills standard error with the sound servers' complaints.
    testing::internal::CaptureStderr();
    const VoiceStack found = detect_voice_stack(shipped_library());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(found.available());
    EXPECT_TRUE(found.error.isEmpty());

    // The temporary folder holds no such file, so the load must fail, and the error has to name
    // the library it looked for.
    const VoiceStack missing = detect_voice_stack(dir.file(QStringLiteral("libvosk.so")));
    EXPECT_FALSE(missing.available());
    EXPECT_TRUE(missing.error.contains(QStringLiteral("libvosk.so"))) << missing.error.toStdString();
}

TEST_F(RealVosk, UnusableModelFoldersFailWithoutCrashing)
{
    QString error;
    const auto api = load_vosk_library(shipped_library(), &error);
    ASSERT_TRUE(api) << error.toStdString();

    const QString empty = dir.file(QStringLiteral("empty-model"));
    QDir().mkpath(empty);
    const QString broken = dir.file(QStringLiteral("broken-model"));
    // The length of 11 covers the characters of the text without its closing zero. The three files
    // have names the library can look for, but no usable contents.
    write_file(broken + QStringLiteral("/am/final.mdl"), QByteArray("not a model", 11));
    write_file(broken + QStringLiteral("/conf/model.conf"), QByteArray("--bogus-option=1\n"));
    write_file(broken + QStringLiteral("/graph/HCLr.fst"), QByteArray(64, '\x7f'));
    const QString missing = dir.file(QStringLiteral("no-such-model"));

    // An existing folder with nothing in it, one with bad files, and a path that does not exist:
    // each must end in a std::runtime_error.
    for (const QString& folder : {empty, broken, missing}) {
        SCOPED_TRACE(folder.toStdString());
        try {
            load_vosk_model(api, folder);
            // Reached only if no exception came. It records the failure without returning, so the
            // remaining folders are still tried.
            ADD_FAILURE() << "a model was loaded";
        } catch (const std::runtime_error& e) {
            // The message must name the folder in the platform's own separators, as it is what the
            // user gets to read.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(folder))) << e.what();
        }
    }
}

TEST_F(RealVosk, SwitchingOnWithAnEmptyModelFolderReportsTheLoadFailure)
{
    const VoiceStack stack = detect_voice_stack(shipped_library());
    ASSERT_TRUE(stack.available());
    dir.context().voice.available = true;
    // Hands the detected library to the window. The window's own loader is left in place here, so
    // the toggle really tries to load the folder.
    dir.context().voice.api = stack.api;
    const QString folder = QDir(dir.paths().models_dir).filePath(VOSK_FR_MODEL_NAME);
    QDir().mkpath(folder);  // found by name, empty inside

    const std::unique_ptr<VeloraMusicRizad> made = make_main_window(dir.context());
    VeloraMusicRizad& window = *made;
    auto recording = std::make_unique<RecordingDialogs>();
    // Copied before the move below, after which recording is null.
    auto shown = recording->shown;
    window.set_dialogs(std::move(recording));
    window.voice().toggle_voice_mode();

    // A single box: the folder is found by name, so no download is offered, and the failed load is
    // reported once.
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_TRUE((*shown)[0].text.startsWith(QStringLiteral("Impossible de charger le modèle : ")));
    EXPECT_TRUE((*shown)[0].text.contains(QDir::toNativeSeparators(folder)));
    EXPECT_FALSE(window.voice().voice_enabled());
    // No earlier model exists to fall back on, so none is held after the failure.
    EXPECT_FALSE(window.voice().voice_model());
    EXPECT_FALSE(window.voice().voice_thread());
    EXPECT_EQ(window.voice_button->objectName(), QStringLiteral("SideTiny"));
}

}  // namespace
