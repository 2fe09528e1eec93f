/*
 * Runs the functions that clean, split, capitalise and normalise names over tables of inputs and
 * expected texts. They work on strings alone, so no audio file is needed and the paths in the
 * tables need not exist. Separators are passed in as an argument, which lets Windows paths be
 * checked on any system. The normalised text serves as a stored key, so it is also compared with a
 * plain copy of the former rule, character by character over Unicode.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "library/files/text_heuristics.h"

namespace {
std::string s(const QString& q) { return q.toStdString(); }

constexpr char16_t WINDOWS_SEPARATORS[] = u"/\\";

// One file name with the text left after cleaning and the two parts guessed from it. An empty
// artist means that the name had none to give.
struct GuessCase {
    const char* file;
    const char* cleaned;
    const char* title;
    const char* artist;
};

TEST(TextHeuristics, GuessFromFileNames)
{
    // A leading number goes only if a separator follows and it is short: "100 Roses" loses it,
    // "5000 Miles" and "12Ways" keep it. The artist ends at the first " - ", so "A - B - C" leaves
    // "B - C" as the title, and a hyphen without spaces does not split. "05 - 05" loses only the
    // first number.
    const GuessCase cases[] = {
        {"01 - Blue_River - my song (live).mp3", "Blue River - my song (live)", "My Song (live)", "Blue River"},
        {"(03) the long road.flac", "the long road", "the Long Road", ""},
        {"5000 Miles.mp3", "5000 Miles", "5000 Miles", ""},
        {"100 Roses.mp3", "Roses", "Roses", ""},
        {"12Ways.mp3", "12Ways", "12Ways", ""},
        {"03.Night%20Train.mp3", "Night Train", "Night Train", ""},
        {"KRX - MIDNIGHT TO DAWN.mp3", "KRX - MIDNIGHT TO DAWN", "MIDNIGHT to DAWN", "KRX"},
        {"dj nova - a day in the city.mp3", "dj nova - a day in the city", "a Day In the City", "Dj Nova"},
        {"A - B - C.mp3", "A - B - C", "B - C", "a"},
        {"Artist-Title.mp3", "Artist-Title", "Artist-Title", ""},
        {"feat. guest.mp3", "feat guest", "feat Guest", ""},
        {"05 - 05.mp3", "05", "05", ""},
        {"01 -.mp3", "", "", ""},
        // Unicode digits and spaces count as digits and spaces.
        {"\xd9\xa0\xd9\xa7\xe3\x80\x80" "chanson.mp3", "chanson", "Chanson", ""},
        // Only the last extension goes, and the folder never counts.
        {"/music/Best.Of - 2001/Daft.Punk - One.More.Time.mp3", "Daft Punk - One More Time", "One More Time", "Daft Punk"},
    };
    for (const GuessCase& c : cases) {
        const QString file = QString::fromUtf8(c.file);
        // The same names as Windows stores them, split at both separators.
        const QString windows = QStringLiteral("C:\\Musique\\Album\\") + QString(file).replace('/', '\\');
        // The second path has a drive, extra folders and backslashes but must give the same
        // results, so nothing before the last separator may reach the guess.
        const std::pair<QString, QStringView> paths[] = {{file, PATH_SEPARATORS}, {windows, WINDOWS_SEPARATORS}};
        for (const auto& [path, separators] : paths) {
            SCOPED_TRACE(s(path));
            EXPECT_EQ(s(clean_filename_text(path, separators)), c.cleaned);
            const auto [title, artist] = guess_from_filename(path, separators);
            EXPECT_EQ(s(title), c.title);
            EXPECT_EQ(s(artist), c.artist);
        }
    }
}

TEST(TextHeuristics, SmartTitleCasesEachWord)
{
    // Small words go to lower case even when written in capitals, while other words that already
    // hold a capital stay as they are: "THE END OF LOVE" gives "the END of LOVE". A word in
    // brackets is left alone, and runs of white space, the ideographic space included, become one
    // space.
    const std::pair<const char*, const char*> cases[] = {
        {"feat. guest", "Feat. Guest"},
        {"(live) version", "(live) Version"},
        {"mcQueen rises", "mcQueen Rises"},
        {"DJ set", "DJ Set"},
        {"R2D2 theme", "R2D2 Theme"},
        {"I am", "I Am"},
        {"élan vital", "Élan Vital"},
        {"THE END OF LOVE", "the END of LOVE"},
        {"  spaced\u3000 out\t", "Spaced Out"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(s(smart_title(QString::fromUtf8(in))), out);
    }
    // A null QString has to behave like an empty one.
    EXPECT_EQ(s(smart_title(QString())), "");
}

TEST(TextHeuristics, NormalizeTextKeepsTheLatinAlphabetAndOtherScripts)
{
    // Spaces are squeezed before signs are dropped, so "Rock & Roll" keeps two spaces where the
    // sign stood. Nothing is composed or converted first: "e" with a combining accent loses the
    // accent, and half-width kana stay half-width.
    const std::pair<const char*, const char*> cases[] = {
        // Latin text keeps only its small alphabet, as keys always had it.
        {"Rock & Roll", "rock  roll"},
        {"AC/DC", "acdc"},
        {"Hello__World--Again", "hello world again"},
        {"Café  Crème", "café crème"},
        {"España", "espaa"},
        {"Œuvre Straße", "uvre strae"},
        {"Hawai\xca\xbbi", "hawaii"},
        {"\xef\xbc\xa1\xef\xbc\xa2", ""},  // full-width Latin letters
        {"e\xcc\x81", "e"},
        {"Über", "über"},
        {"  ÉCOLE\u2003 Ç\u00a0A  ", "école ç a"},
        // Other scripts keep their letters and digits, lower-cased.
        {"Мой путь", "мой путь"},
        {"Кино & Друзья_2", "кино  друзья 2"},
        {"ΚΑΛΗΜΕΡΑ", "καλημερα"},
        {"أغنية ١٢!", "أغنية ١٢"},
        {"שיר, אהבה", "שיר אהבה"},
        {"नमस्ते", "नमस्ते"},  // vowel signs and virama are marks
        {"夜に駆ける「Live」", "夜に駆けるlive"},
        {"ラーメン", "ラーメン"},
        {"ｶﾞｰﾙ", "ｶﾞｰﾙ"},
        {"第２章", "第２章"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(s(normalize_text(QString::fromUtf8(in))), out);
    }
    EXPECT_EQ(s(normalize_text(QString())), "");
}

// Keys stored by earlier versions came from this rule; every character that
// Latin text is made of must still give what it gave.
QString latin_only_normalize(const QString& value)
{
    // The Unicode option makes \s match such spaces as the no-break and ideographic ones too.
    const QRegularExpression spaces("\\s+", QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpression dropped("[^a-z0-9àâäéèêëîïôöùûüç ]+", QRegularExpression::UseUnicodePropertiesOption);
    QString text = value.toLower().trimmed();
    // The order matters for the keys: hyphens and underscores become spaces, runs shrink to one,
    // and only then are other characters removed, which can leave two spaces side by side.
    text.replace('_', ' ').replace('-', ' ').replace(spaces, " ").remove(dropped);
    // Trimmed again because a removed character may have shielded a space: "& rock" becomes "
    // rock" before this.
    return text.trimmed();
}

TEST(TextHeuristics, NormalizeTextGivesLatinTextItsFormerKey)
{
    int compared = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        const QChar::Script script = QChar::script(c);
        // Kana marks and full-width or half-width digits and kana are not Latin text.
        const bool cjk_only =
            (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF61 && c <= 0xFF9F);
        // Common and inherited characters are included, as punctuation, digits and combining marks
        // occur in Latin text. Lone surrogates are skipped because they are not characters.
        if ((script != QChar::Script_Latin && script != QChar::Script_Common && script != QChar::Script_Inherited)
            || cjk_only || (c >= 0xD800 && c <= 0xDFFF))
            continue;
        // The tested character stands inside the text, where trimming cannot hide it, next to a
        // space and an underscore. For '!' the text is "Ab !_Z" and the key "ab  z", with two
        // spaces.
        const QString text = QStringLiteral("Ab ") + QString::fromUcs4(&c, 1) + QStringLiteral("_Z");
        ASSERT_EQ(s(normalize_text(text)), s(latin_only_normalize(text))) << "U+" << std::hex << unsigned(c);
        ++compared;
    }
    // Guards the filter above: if it skipped nearly everything, the loop would pass without having
    // compared much.
    EXPECT_GT(compared, 5000);
}

TEST(TextHeuristics, FileStemKeepsHiddenNamesWhole)
{
    // Only the last dot starts an extension, and not when it is the first or the last character of
    // the name.
    EXPECT_EQ(s(file_stem("/a/b/song.live.mp3")), "song.live");
    EXPECT_EQ(s(file_stem("/a/.hidden")), ".hidden");
    EXPECT_EQ(s(file_stem("/a/name.")), "name.");
    EXPECT_EQ(s(file_stem("noext")), "noext");

    EXPECT_EQ(s(file_stem("C:\\Musique\\Album\\01.mp3", WINDOWS_SEPARATORS)), "01");
    // Both separators may be mixed in one path, and the last of either kind begins the file name.
    EXPECT_EQ(s(file_stem("C:/Musique\\x.y.mp3", WINDOWS_SEPARATORS)), "x.y");
    EXPECT_EQ(s(file_stem("D:\\.hidden", WINDOWS_SEPARATORS)), ".hidden");
    // Elsewhere a backslash is an ordinary character of a file name.
    EXPECT_EQ(s(file_stem("/a/b\\c.mp3", u"/")), "b\\c");
}
}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
