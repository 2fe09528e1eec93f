/*
 * Runs the built program as a separate process and checks its answers to the information options.
 * Each case gets a fresh temporary folder holding just a copy of the executable, so that the
 * output, the exit state and whatever the run left on disk can all be checked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
// VELORA_BIN_DIR is read at run time and must name the folder that holds the built program, or the
// copy below has no source.
QString executable() { return QDir(qEnvironmentVariable("VELORA_BIN_DIR")).filePath(QStringLiteral("velora_music_rizad")); }
}  // namespace

// Run without any display or Qt platform: an answer that reached the GUI
// start would abort instead of printing. The copy sits alone in a writable
// folder, which would otherwise become its data folder.
TEST(CommandLine, InfoOptionsPrintOneLineAndTouchNothing)
{
    const struct {
        QStringList args;
        QString out_prefix;
    } cases[] = {
        {{QStringLiteral("--version")}, QStringLiteral("Velora Music Rizad " VELORA_TEST_PROJECT_VERSION "\n")},
        {{QStringLiteral("--help")}, QStringLiteral("Utilisation : velora_music_rizad ")},
        {{QStringLiteral("-h")}, QStringLiteral("Utilisation : velora_music_rizad ")},
        // Found among Qt's own arguments too.
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version")},
         QStringLiteral("Velora Music Rizad " VELORA_TEST_PROJECT_VERSION "\n")},
    };
    for (const auto& c : cases) {
        const QString what = c.args.join(QLatin1Char(' '));
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("velora_music_rizad"));
        ASSERT_TRUE(QFile::copy(executable(), exe));

        QProcess proc;
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(var));
        proc.setProcessEnvironment(env);
        proc.start(exe, c.args);
        // Also false when the program could not be started, not just after ten seconds without an
        // end.
        ASSERT_TRUE(proc.waitForFinished(10000)) << what.toStdString();
        const QString out = QString::fromUtf8(proc.readAllStandardOutput());
        // Checked besides the exit code, which means nothing after a crash.
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << what.toStdString();
        EXPECT_EQ(proc.exitCode(), 0) << what.toStdString();
        EXPECT_TRUE(out.startsWith(c.out_prefix)) << what.toStdString() << ": " << out.toStdString();
        // Together with the prefix, this rules out further lines after the expected one.
        EXPECT_EQ(out.count(QLatin1Char('\n')), 1) << what.toStdString() << ": " << out.toStdString();
        // Hidden entries are listed too, so a dot file left by the run would also fail the test.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("velora_music_rizad")})
            << what.toStdString();
    }
}
