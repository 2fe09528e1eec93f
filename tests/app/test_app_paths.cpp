/*
 * Checks duration formatting, the console switch, resource lookup and the creation of the data
 * folders. The path tests work on real temporary directories, removed when each test ends, so they
 * share no state and can run in any order. Within a test the order matters, since files created by
 * one step stay in place for the next.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "app/app_paths.h"
#include "app/console.h"
#include "playback/duration_text.h"
#include "support/helpers.h"

TEST(FormatDuration, WholeSecondsToDisplayText)
{
    // Fractions are cut, not rounded, so 59.9 gives "0:59", and anything under one second gives an
    // empty text. Hours appear only when needed: 3725 is 1 h, 2 min and 5 s, hence "1:02:05", with
    // minutes padded to two digits.
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {0, ""},          {-5, ""},      {0.99, ""},       {45, "0:45"},     {59.9, "0:59"},
        {187, "3:07"},    {600, "10:00"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36000 + 61, "10:01:01"},
        {std::numeric_limits<double>::quiet_NaN(), ""}, {std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_duration(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(FormatDuration, TextArgumentsReadAsNumbers)
{
    // 187.6 is cut to 187, which is 3 times 60 plus 7.
    EXPECT_EQ(format_duration(QStringLiteral("187.6")), QStringLiteral("3:07"));
    EXPECT_EQ(format_duration(QString()), QString());
    EXPECT_EQ(format_duration(QStringLiteral("abc")), QString());
}

TEST(Console, OnlyExactlyOneKeepsTheConsole)
{
    EXPECT_FALSE(should_hide_console("1"));
    // " 1" and "11" show that the value is compared whole, with no trimming and no prefix match.
    for (const char* v : {"0", "true", "yes", "", " 1", "11"})
        EXPECT_TRUE(should_hide_console(v)) << v;
    EXPECT_TRUE(should_hide_console(nullptr));
}

TEST(ResourcePath, LookupOrderAndFallback)
{
    QTemporaryDir exe, res, app;
    const AppPaths paths = make_app_paths(app.path(), res.path(), exe.path());
    const QString name = QStringLiteral("velora_music_icon.ico");

    // Nothing anywhere: the candidate next to the executable, which does not exist.
    EXPECT_EQ(paths.resource_path({name}), QDir(exe.path()).filePath(name));

    // Files are added from the lowest priority to the highest: app, then resources, then
    // executable. The earlier ones remain, so each new file must win over those below it. The
    // temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(QDir(app.path()).filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(paths.resource_path({name}), QDir(app.path()).filePath(name));
    QFile(QDir(res.path()).filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(paths.resource_path({name}), QDir(res.path()).filePath(name));
    QFile(QDir(exe.path()).filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(paths.resource_path({name}), QDir(exe.path()).filePath(name));

    // Several parts join into a sub-path.
    QDir(res.path()).mkpath(QStringLiteral("_internal/engine"));
    EXPECT_EQ(paths.resource_path({QStringLiteral("_internal"), QStringLiteral("engine")}),
              QDir(res.path()).filePath(QStringLiteral("_internal/engine")));
}

TEST(DataFolders, CreatedNextToTheExecutableAndErrorsReported)
{
    QTemporaryDir dir;
    const AppPaths paths = make_app_paths(dir.path());
    EXPECT_EQ(paths.data_dir, QDir(dir.path()).absolutePath());
    EXPECT_EQ(paths.db_file, QDir(dir.path()).filePath(QStringLiteral("velora_music_qt.sqlite3")));
    EXPECT_EQ(paths.invalid_covers_file, QDir(dir.path()).filePath(QStringLiteral("music_invalid_covers.json")));
    // An empty string means success; otherwise the text describes the failure.
    EXPECT_TRUE(create_data_folders(paths).isEmpty());
    EXPECT_TRUE(QDir(paths.covers_dir).exists());
    EXPECT_TRUE(QDir(paths.models_dir).exists());
    EXPECT_TRUE(create_data_folders(paths).isEmpty()) << "existing folders are not an error";

    // A plain file where the models folder should be makes start-up fail.
    QTemporaryDir other;
    const AppPaths other_paths = make_app_paths(other.path());
    QFile blocker(other_paths.models_dir);
    // An ASSERT, because without the blocking file the folder could be created and the check below
    // would prove nothing.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString error = create_data_folders(other_paths);
    EXPECT_TRUE(error.contains(QStringLiteral("models"))) << error.toStdString();
}
