// The real speech library as the build ships it next to the executable:
// loading, start-up detection, and models it cannot use.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "voice/vosk_model.h"

namespace {

QString shipped_library()
{
    return QDir(qEnvironmentVariable("VELORA_BIN_DIR")).filePath(QStringLiteral("libvosk.so"));
}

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
        ASSERT_TRUE(QFile::exists(shipped_library()))
            << "libvosk.so is not next to the executable; run scripts/setup.sh";
        saved_available = VOICE_AVAILABLE;
    }
    void TearDown() override { VOICE_AVAILABLE = saved_available; }
    TempAppDir dir;
    bool saved_available = false;
};

TEST_F(RealVosk, LoadsFromTheBuildAndDetectionSetsTheFlag)
{
    QString error;
    EXPECT_TRUE(load_vosk_library(shipped_library(), &error)) << error.toStdString();

    EXPECT_TRUE(detect_voice_stack(shipped_library()));
    EXPECT_TRUE(VOICE_AVAILABLE);
    EXPECT_TRUE(VOICE_STACK_ERROR.isEmpty());
    EXPECT_TRUE(vosk_api());

    EXPECT_FALSE(detect_voice_stack(dir.file(QStringLiteral("libvosk.so"))));
    EXPECT_FALSE(VOICE_AVAILABLE);
    EXPECT_TRUE(VOICE_STACK_ERROR.contains(QStringLiteral("libvosk.so"))) << VOICE_STACK_ERROR.toStdString();
    EXPECT_FALSE(vosk_api());
}

TEST_F(RealVosk, UnusableModelFoldersFailWithoutCrashing)
{
    QString error;
    const auto api = load_vosk_library(shipped_library(), &error);
    ASSERT_TRUE(api) << error.toStdString();

    const QString empty = dir.file(QStringLiteral("empty-model"));
    QDir().mkpath(empty);
    const QString broken = dir.file(QStringLiteral("broken-model"));
    write_file(broken + QStringLiteral("/am/final.mdl"), QByteArray("not a model", 11));
    write_file(broken + QStringLiteral("/conf/model.conf"), QByteArray("--bogus-option=1\n"));
    write_file(broken + QStringLiteral("/graph/HCLr.fst"), QByteArray(64, '\x7f'));
    const QString missing = dir.file(QStringLiteral("no-such-model"));

    for (const QString& folder : {empty, broken, missing}) {
        SCOPED_TRACE(folder.toStdString());
        try {
            load_vosk_model(api, folder);
            ADD_FAILURE() << "a model was loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(folder))) << e.what();
        }
    }
}

TEST_F(RealVosk, SwitchingOnWithAnEmptyModelFolderReportsTheLoadFailure)
{
    ASSERT_TRUE(detect_voice_stack(shipped_library()));
    const QString folder = QDir(MODELS_DIR).filePath(VOSK_FR_MODEL_NAME);
    QDir().mkpath(folder);  // found by name, empty inside

    VeloraMusicRizad window;
    auto recording = std::make_unique<RecordingDialogs>();
    auto shown = recording->shown;
    window.set_dialogs(std::move(recording));
    window.toggle_voice_mode();

    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_TRUE((*shown)[0].text.startsWith(QStringLiteral("Impossible de charger le modèle : ")));
    EXPECT_TRUE((*shown)[0].text.contains(QDir::toNativeSeparators(folder)));
    EXPECT_FALSE(window.voice_enabled);
    EXPECT_FALSE(window.voice_model);
    EXPECT_FALSE(window.voice_thread);
    EXPECT_EQ(window.voice_button->objectName(), QStringLiteral("SideTiny"));
}

}  // namespace
