// The one rule for which path lies below which folder, in both spellings the
// program meets: Linux's (case counts, "/" only) and Windows' ("\", case
// does not count, drive roots); and the text of a name the system gives as
// bytes.
#include <gtest/gtest.h>

#include <QSet>

#include "library/store/path_text.h"

namespace {
struct Row {
    const char* path;
    const char* folder;
    bool below_or_at;
    bool directly_in;
};

void check(PathStyle style, std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.path << " in " << row.folder);
        const QString path = QString::fromUtf8(row.path);
        const QString folder = QString::fromUtf8(row.folder);
        EXPECT_EQ(is_below_or_at(path, folder, style), row.below_or_at);
        EXPECT_EQ(is_directly_in(path, folder, style), row.directly_in);
    }
}

TEST(PathRule, BelowOrAtAndDirectlyIn)
{
    check(LINUX_PATHS, {
        {"/a/b", "/a/b", true, false},
        {"/a/b/c.mp3", "/a/b", true, true},
        {"/a/b/c/d.mp3", "/a/b", true, false},
        {"/a/bc", "/a/b", false, false},  // a prefix, not a child
        {"/a/b.mp3", "/a/b", false, false},
        {"/a/b/c", "/a/b/", true, true},  // trailing separators do not count
        {"/a/b/", "/a/b", true, false},
        {"/A/b/c", "/a/b", false, false},  // case counts
        {"/a/b\\c", "/a/b", false, false},  // "\" is a plain character: a name in /a
        {"/a/b\\c", "/a", true, true},
        {"/x", "/", true, true},  // the system's root
        {"/", "/", true, false},
        {"/a", "", false, false},
    });
    check(WINDOWS_PATHS, {
        {"C:\\Musique\\Live\\01.flac", "C:\\Musique", true, false},
        {"C:\\Musique\\01.flac", "c:\\musique", true, true},  // case does not count
        {"C:\\Musique2\\01.flac", "C:\\Musique", false, false},
        {"C:\\Musique\\01.flac", "C:\\Musique\\", true, true},
        {"C:\\01.flac", "C:\\", true, true},  // a drive root keeps its separator
        {"C:\\Musique", "C:\\", true, true},
        {"D:\\Musique", "C:\\", false, false},
        {"C:\\", "C:\\", true, false},
    });
}

TEST(PathRule, ParentFolderAndIndexRange)
{
    const std::tuple<PathStyle, const char*, const char*> parents[] = {
        {LINUX_PATHS, "/a/b/c.mp3", "/a/b"},
        {LINUX_PATHS, "/c.mp3", "/"},
        {LINUX_PATHS, "/a/b/", "/a"},
        {LINUX_PATHS, "c.mp3", ""},
        {WINDOWS_PATHS, "C:\\Musique\\01.flac", "C:\\Musique"},
        {WINDOWS_PATHS, "C:\\01.flac", "C:\\"},
    };
    for (const auto& [style, path, parent] : parents)
        EXPECT_EQ(parent_folder(QString::fromUtf8(path), style), QString::fromUtf8(parent)) << path;

    // Every path below the folder sorts inside the range, its neighbours outside.
    const PathRange range = paths_below(QStringLiteral("/a/b"), LINUX_PATHS);
    EXPECT_EQ(range.from, QStringLiteral("/a/b/"));
    for (const char* inside : {"/a/b/c", "/a/b/~~~", "/a/b/\xc3\xa9t\xc3\xa9"})
        EXPECT_TRUE(QString::fromUtf8(inside) > range.from && QString::fromUtf8(inside) < range.until) << inside;
    for (const char* outside : {"/a/b", "/a/b.mp3", "/a/b0", "/a/bc", "/a/c"})
        EXPECT_FALSE(QString::fromUtf8(outside) > range.from && QString::fromUtf8(outside) < range.until) << outside;
    EXPECT_EQ(paths_below(QStringLiteral("C:\\"), WINDOWS_PATHS).from, QStringLiteral("C:\\"));
    EXPECT_EQ(paths_below(QStringLiteral("/"), LINUX_PATHS).from, QStringLiteral("/"));
}
// System names as bytes: every name gives its bytes back from its text, UTF-8
// names keep the text they always had, and raw bytes show as U+FFFD.
TEST(NativeNames, EveryNameGivesItsBytesBackAndOnlyRawBytesChangeTheText)
{
    struct Case {
        const char* what;
        QByteArray native;
        const char16_t* shown;  // nullptr: as QString::fromUtf8 gives it, and stored so
    };
    const Case cases[] = {
        {"ascii", "/m/a b/01 - x.mp3", nullptr},
        {"utf-8 accents and a pair", "/m/d\xc3\xa9j\xc3\xa0 \xf0\x9f\x8e\xb5.mp3", nullptr},
        {"latin-1 bytes", "/m/d\xe9j\xe0.mp3", u"/m/d\uFFFDj\uFFFD.mp3"},
        {"two stray bytes", "/m/bad\xff\xfename.mp3", u"/m/bad\uFFFD\uFFFDname.mp3"},
        {"cut sequence at the end", "/m/x\xc3", u"/m/x\uFFFD"},
        {"overlong slash", "/m/a\xc0\xaf" "b", u"/m/a\uFFFD\uFFFDb"},
        {"encoded surrogate", "/m/\xed\xa0\x80", u"/m/\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "/m/\xf4\x90\x80\x80", u"/m/\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A valid name holding a character of the private range is escaped
        // too, or it could not be told from the raw bytes below.
        {"private character itself", "/m/\xee\xbe\x80", u"/m/\uFFFD\uFFFD\uFFFD"},
        {"the bytes it stands for", "/m/\x80", u"/m/\uFFFD"},
    };
    QSet<QString> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = path_text_of_native(c.native);
        EXPECT_EQ(native_path(text), c.native);
        EXPECT_EQ(path_text(text), text);  // the path rule leaves it alone
        if (!c.shown) {
            EXPECT_EQ(text, QString::fromUtf8(c.native));
            EXPECT_EQ(shown_path(text), text);
        } else {
            EXPECT_EQ(shown_path(text), QString::fromUtf16(c.shown));
        }
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), qsizetype(std::size(cases)));
}
}  // namespace
