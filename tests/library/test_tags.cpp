/*
 * Checks what extract_tags and first_embedded_picture read from audio files of several formats. A
 * typical test copies a sample into the fixture's temporary folder, writes tags or pictures into
 * it, reads it back and compares the fields. Title and artist begin as a guess from the file name
 * and are replaced by tags that are not blank, so the names given to the copies are part of the
 * test data. Embedded pictures go through the cover pipeline, which main sets up before the tests
 * run.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <unistd.h>

#include "app/app_paths.h"
#include "audio_fixtures.h"
#include "library/covers/covers.h"
#include "library/files/tags.h"
#include "support/helpers.h"

#include <taglib/textidentificationframe.h>

using fixtures::copy_audio;
using fixtures::write_tags;
using Type = TagLib::ID3v2::AttachedPictureFrame::Type;

namespace {
std::string s(const QString& q) { return q.toStdString(); }

// The folder is a member, so each test starts with its own and no file is left over from another.
class Tags : public testing::Test {
protected:
    TempAppDir app_dir;
    // Only names a path below music/. The tests for missing files use it without writing anything
    // there.
    QString file(const QString& name) const { return app_dir.file(QStringLiteral("music/") + name); }
};

TEST_F(Tags, UntaggedFileKeepsFileNameGuessAndStreamLength)
{
    // The guess drops the leading track number, splits the rest at " - " into artist and title,
    // and capitalises the words.
    const QString path = copy_audio(".mp3", file("07 - nina blue - quiet water.mp3"));
    const TrackTags t = extract_tags(path);
    EXPECT_EQ(s(t.title), "Quiet Water");
    EXPECT_EQ(s(t.artist), "Nina Blue");
    EXPECT_EQ(s(t.album), "");
    EXPECT_EQ(s(t.year), "");
    // The samples last about four seconds. The tolerance allows for small differences in how each
    // format states its length.
    EXPECT_NEAR(t.duration, 4.0, 0.2);
    EXPECT_EQ(s(t.cover_path), "");
}

TEST_F(Tags, RawStemWhenTheGuessIsEmpty)
{
    // Once the number and the dash are dropped nothing remains to guess from, so the title becomes
    // the file name without its extension, unchanged.
    const QString path = copy_audio(".mp3", file("01 -.mp3"));
    EXPECT_EQ(s(extract_tags(path).title), "01 -");
}

// Tag values are trimmed but never re-cased; blank titles and artists keep
// the guess while a blank album empties the album.
TEST_F(Tags, TextTagsAcrossFormats)
{
    for (const char* suffix : {".mp3", ".m4a", ".flac"}) {
        SCOPED_TRACE(suffix);
        const QString path = copy_audio(suffix, file(QStringLiteral("guess artist - guess title") + suffix));
        // One write covers three outcomes: a padded title is trimmed but keeps its capitals, a
        // blank artist leaves the guess, and a blank album gives an empty one. The year is the
        // first four characters of the date.
        write_tags(path, {{"TITLE", "  LOUD TITLE  "}, {"ARTIST", "   "}, {"ALBUM", "   "}, {"GENRE", " Jazz "},
                          {"DATE", "2001-02-03"}});
        const TrackTags t = extract_tags(path);
        EXPECT_EQ(s(t.title), "LOUD TITLE");
        EXPECT_EQ(s(t.artist), "Guess Artist");
        EXPECT_EQ(s(t.album), "");
        EXPECT_EQ(s(t.genre), "Jazz");
        EXPECT_EQ(s(t.year), "2001");
        EXPECT_NEAR(t.duration, 4.0, 0.2);

        // Swaps the roles: now the title is blank and falls back to the guess, while the artist
        // comes from the tag.
        write_tags(path, {{"TITLE", "   "}, {"ARTIST", "Ölga Été"}, {"ALBUM", " Ça va "}});
        const TrackTags u = extract_tags(path);
        EXPECT_EQ(s(u.title), "Guess Title");
        EXPECT_EQ(s(u.artist), "Ölga Été");
        EXPECT_EQ(s(u.album), "Ça va");
    }
}

// Vorbis comments keep DATE and YEAR apart, which shows the order between them.
TEST_F(Tags, YearTakesFourCharactersOfDateBeforeYear)
{
    // The four characters are taken as they stand, so " 1999" gives " 199" with its space, and
    // "99" stays short. The double-struck digits each take two UTF-16 units, so the cut has to
    // count whole characters: four units would give only two digits.
    const struct {
        std::map<std::string, std::string> values;
        const char* year;
    } cases[] = {
        {{{"DATE", "2001-02-03"}, {"YEAR", "1987"}}, "2001"},
        {{{"YEAR", "1987"}}, "1987"},
        {{{"DATE", " 1999"}}, " 199"},
        {{{"DATE", "99"}}, "99"},
        {{{"DATE", "𝟚𝟘𝟘𝟙-01"}}, "𝟚𝟘𝟘𝟙"},
        {{}, ""},
    };
    const QString path = copy_audio(".flac", file("year.flac"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        // The same file serves all cases, so each write has to replace the earlier values. If the
        // DATE of the first case stayed, the second would read 2001 instead of 1987.
        write_tags(path, c.values);
        EXPECT_EQ(s(extract_tags(path).year), c.year);
    }
}

// "3/12" in every format; garbage gives no number rather than a wrong one.
TEST_F(Tags, TrackAndDiscNumbers)
{
    for (const char* suffix : {".mp3", ".m4a", ".flac"}) {
        SCOPED_TRACE(suffix);
        const QString path = copy_audio(suffix, file(QStringLiteral("numbers") + suffix));
        write_tags(path, {{"TRACKNUMBER", "3/12"}, {"DISCNUMBER", "2/2"}});
        const TrackTags t = extract_tags(path);
        EXPECT_EQ(t.track_number, 3);
        EXPECT_EQ(t.disc_number, 2);
    }
    // The part before the slash is trimmed and must be made of ASCII digits alone, so "3a", "-2",
    // "1.5" and the full-width digit give 0. "12345678901" does not fit a 32-bit int and gives 0
    // as well, rather than a wrapped number. 0 stands for no number.
    const struct {
        const char* value;
        int number;
    } cases[] = {
        {"07", 7}, {" 4 / 9 ", 4}, {"11/", 11}, {"/12", 0}, {"0", 0}, {"0/0", 0}, {"A1", 0},
        {"3a", 0}, {"-2", 0}, {"1.5", 0}, {"", 0}, {"１", 0}, {"12345678901", 0},
    };
    const QString path = copy_audio(".flac", file("garbage numbers.flac"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Both fields get the same text, as they are expected to follow the same rule.
        write_tags(path, {{"TRACKNUMBER", c.value}, {"DISCNUMBER", c.value}});
        const TrackTags t = extract_tags(path);
        EXPECT_EQ(t.track_number, c.number);
        EXPECT_EQ(t.disc_number, c.number);
    }
    // With no tags at all the result is also 0, so the number from the last case must not linger.
    write_tags(path, {});
    EXPECT_EQ(extract_tags(path).track_number, 0);
}

// Written as each format's own fields, not through TagLib's property names,
// so the reading is checked against what taggers write.
void write_album_fields(const QString& path, const char* album_artist, bool compilation, int disc, int discs)
{
    // TagLib opens files by their name in bytes, so the path is put in the file system's encoding
    // first.
    const QByteArray native = QFile::encodeName(path);
    const TagLib::String artist(album_artist, TagLib::String::UTF8);
    // ID3v2 keeps number and total in one text, such as "1/2"; the other two formats below store
    // them as two values.
    const TagLib::String position = TagLib::String::number(disc) + "/" + TagLib::String::number(discs);
    if (path.endsWith(".mp3")) {
        TagLib::MPEG::File f(native.constData());
        // The argument creates the tag if the file has none, so the pointer can be used at once.
        // It belongs to the file object.
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
        for (const auto& [id, text] : {std::pair{"TPE2", artist}, std::pair{"TPOS", position},
                                       std::pair{"TCMP", TagLib::String(compilation ? "1" : "0")}}) {
            // addFrame hands the frame over to the tag, which deletes it, so it must not be
            // deleted here.
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
            frame->setText(text);
            tag->addFrame(frame);
        }
        // ASSERT_TRUE can stand in a helper only because the function returns void. A failure
        // leaves this helper and is recorded, but the calling test goes on.
        ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2));
    } else if (path.endsWith(".m4a")) {
        TagLib::MP4::File f(native.constData());
        f.tag()->setItem("aART", TagLib::MP4::Item(TagLib::StringList(artist)));
        // MP4 has typed items: the compilation mark is a boolean and the disc a pair of integers,
        // not text.
        f.tag()->setItem("cpil", TagLib::MP4::Item(compilation));
        f.tag()->setItem("disk", TagLib::MP4::Item(disc, discs));
        ASSERT_TRUE(f.save());
    } else {
        TagLib::FLAC::File f(native.constData());
        // As with ID3v2, the comment is created when absent and stays owned by the file object.
        TagLib::Ogg::XiphComment* comment = f.xiphComment(true);
        comment->addField("ALBUMARTIST", artist);
        comment->addField("COMPILATION", compilation ? "1" : "0");
        comment->addField("DISCNUMBER", TagLib::String::number(disc));
        comment->addField("DISCTOTAL", TagLib::String::number(discs));
        ASSERT_TRUE(f.save());
    }
}

TEST_F(Tags, AlbumArtistCompilationAndDiscCount)
{
    for (const char* suffix : {".mp3", ".m4a", ".flac"}) {
        SCOPED_TRACE(suffix);
        const QString path = copy_audio(suffix, file(QStringLiteral("album facts") + suffix));
        // Read before anything is written, to fix the values for absent fields: no album artist,
        // no compilation and a count of 0.
        EXPECT_EQ(s(extract_tags(path).album_artist), "");
        EXPECT_FALSE(extract_tags(path).compilation);
        EXPECT_EQ(extract_tags(path).disc_count, 0);

        write_album_fields(path, " Élodie Frégé ", true, 1, 2);
        const TrackTags t = extract_tags(path);
        EXPECT_EQ(s(t.album_artist), "Élodie Frégé");
        EXPECT_TRUE(t.compilation);
        EXPECT_EQ(t.disc_number, 1);
        EXPECT_EQ(t.disc_count, 2);

        // A fresh copy whose compilation field is present but says no. The value has to be read;
        // finding the field is not enough.
        const QString plain = copy_audio(suffix, file(QStringLiteral("not a compilation") + suffix));
        write_album_fields(plain, "Band", false, 2, 3);
        EXPECT_FALSE(extract_tags(plain).compilation);
        EXPECT_EQ(extract_tags(plain).disc_count, 3);
    }
}

TEST_F(Tags, FirstApicWinsWhateverItsType)
{
    // Each picture has its own colour, so the bytes and later the pixels tell which one was
    // chosen.
    const QByteArray back = fixtures::jpeg_bytes(Qt::blue);
    const QByteArray front = fixtures::jpeg_bytes(Qt::red);
    const QString path = copy_audio(".mp3", file("pictures.mp3"));
    write_tags(path, {{"TITLE", "Pictures"}});
    // The back cover comes first on purpose: a reader that preferred front covers would pick red
    // and fail.
    fixtures::add_apic(path, {{Type::BackCover, back}, {Type::FrontCover, front}});
    EXPECT_EQ(first_embedded_picture(path), back);

    const TrackTags t = extract_tags(path);
    EXPECT_EQ(s(t.title), "Pictures");
    // Without a path the checks below would have no image to open, so the test stops here.
    ASSERT_FALSE(t.cover_path.isEmpty());
    EXPECT_EQ(QFileInfo(t.cover_path).absolutePath(), QFileInfo(cover_settings().covers_dir).absoluteFilePath());
    // The cleaned cover is our own re-encoded JPEG, so Qt may read it.
    const QImage cover(t.cover_path);
    ASSERT_FALSE(cover.isNull());
    // JPEG loses some precision and the cover is encoded twice, so the colour is checked within
    // bounds, not for an exact value.
    const QColor c = cover.pixelColor(32, 32);
    EXPECT_GT(c.blue(), 200);
    EXPECT_LT(c.red(), 60);
}

TEST_F(Tags, FirstMp4CoverWhenThereIsNoApic)
{
    const QByteArray first = fixtures::jpeg_bytes(Qt::green);
    const QString path = copy_audio(".m4a", file("covr.m4a"));
    // The picture added first must win, and the bytes must come back unchanged.
    fixtures::add_covr(path, {first, fixtures::jpeg_bytes(Qt::red)});
    EXPECT_EQ(first_embedded_picture(path), first);
    EXPECT_FALSE(extract_tags(path).cover_path.isEmpty());
}

// FLAC picture blocks, pictures in a FLAC file's comment, and Ogg Vorbis and
// Opus METADATA_BLOCK_PICTURE entries: the first front cover wins over
// pictures before it, and without a front cover the first picture does.
TEST_F(Tags, FlacAndOggPicturesPreferTheFirstFrontCover)
{
    using PType = TagLib::FLAC::Picture::Type;
    const QByteArray back = fixtures::jpeg_bytes(Qt::blue);
    const QByteArray front = fixtures::jpeg_bytes(Qt::red);
    const QByteArray second_front = fixtures::jpeg_bytes(Qt::green);
    const QByteArray artist = fixtures::jpeg_bytes(Qt::yellow);
    // FLAC runs twice, once for each place that can hold its pictures.
    const struct {
        const char* suffix;
        bool in_comment;
    } formats[] = {{".flac", false}, {".flac", true}, {".ogg", false}, {".opus", false}};
    // Numbers the file names, since ".flac" comes up twice and the second pass would otherwise
    // reuse the files of the first. It goes up at the last of the three copies in a pass, so those
    // share a number.
    int n = 0;
    for (const auto& format : formats) {
        SCOPED_TRACE(std::string(format.suffix) + (format.in_comment ? " (comment)" : ""));
        const QString with_front = copy_audio(format.suffix, file(QStringLiteral("front %1%2").arg(n).arg(format.suffix)));
        // Three pictures separate the possible rules: taking the first would give blue, taking the
        // last front cover would give green, and only the first front cover gives red.
        fixtures::add_xiph_pictures(with_front, {{PType::BackCover, back}, {PType::FrontCover, front},
                                                 {PType::FrontCover, second_front}},
                                    format.in_comment);
        EXPECT_EQ(first_embedded_picture(with_front), front);
        const TrackTags t = extract_tags(with_front);
        ASSERT_FALSE(t.cover_path.isEmpty());
        // The length must still be read once pictures have been added to the file.
        EXPECT_GT(t.duration, 3.5);
        const QColor c = QImage(t.cover_path).pixelColor(32, 32);
        EXPECT_GT(c.red(), 200);
        EXPECT_LT(c.blue(), 60);

        const QString no_front = copy_audio(format.suffix, file(QStringLiteral("other %1%2").arg(n).arg(format.suffix)));
        // Neither picture is a front cover, so the order decides and the artist picture wins over
        // the back cover.
        fixtures::add_xiph_pictures(no_front, {{PType::Artist, artist}, {PType::BackCover, back}}, format.in_comment);
        EXPECT_EQ(first_embedded_picture(no_front), artist);
        EXPECT_FALSE(extract_tags(no_front).cover_path.isEmpty());

        // Through the same pipeline: a picture it cannot clean gives no cover.
        const QString broken = copy_audio(format.suffix, file(QStringLiteral("broken %1%2").arg(n++).arg(format.suffix)));
        // Marked as a front cover, so it is the one chosen. The text cannot be decoded as an
        // image, and the cover path stays empty.
        fixtures::add_xiph_pictures(broken, {{PType::FrontCover, QByteArray("not an image, only text")}},
                                    format.in_comment);
        EXPECT_EQ(s(extract_tags(broken).cover_path), "");
    }
}

TEST_F(Tags, PictureThatCannotBeCleanedLeavesNoCover)
{
    const QString path = copy_audio(".mp3", file("bad picture.mp3"));
    // The same failure for an MP3 file, whose pictures are stored in APIC frames.
    fixtures::add_apic(path, {{Type::FrontCover, QByteArray("not an image at all, just text bytes")}});
    EXPECT_EQ(s(extract_tags(path).cover_path), "");
}

// Files the reader cannot use keep the file-name guess, a zero length and no cover.
TEST_F(Tags, BrokenAndMissingFilesFallBackToTheFileName)
{
    // Three kinds of unusable file: bytes that are not audio, a path where nothing was written,
    // and a file of zero length.
    const QString garbage = file("Some Band - Not Music.mp3");
    fixtures::write_file(garbage, QByteArray("this is not an mpeg stream\n").repeated(300));
    const QString missing = file("Gone Band - Vanished.mp3");
    const QString empty = file("Empty Band - Nothing.mp3");
    fixtures::write_file(empty, QByteArray());
    for (const QString& path : {garbage, missing, empty}) {
        SCOPED_TRACE(s(path));
        const TrackTags t = extract_tags(path);
        EXPECT_FALSE(t.title.isEmpty());
        EXPECT_FALSE(t.artist.isEmpty());
        EXPECT_EQ(t.duration, 0.0);
        EXPECT_EQ(s(t.cover_path), "");
    }
    EXPECT_EQ(s(extract_tags(garbage).title), "Not Music");

    // Without read permission (only effective when not running as root).
    const QString locked = copy_audio(".mp3", file("Locked Band - Secret.mp3"));
    // Removes every permission, so opening fails for an ordinary user. The guess must hold either
    // way, because it needs only the name.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const TrackTags t = extract_tags(locked);
    EXPECT_EQ(s(t.title), "Secret");
    EXPECT_EQ(s(t.artist), "Locked Band");
    // Root can read the file in spite of its permissions and would get the real length.
    if (geteuid() != 0) {
        EXPECT_EQ(t.duration, 0.0);
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
}

// TagLib reads no length from raw AAC streams; their frame headers give it.
TEST_F(Tags, RawAacStreamsGetTheirLengthFromFrameHeaders)
{
    // The extension in capitals must be recognised too.
    const QString whole = copy_audio(".aac", file("Band - Whole.AAC"));
    EXPECT_NEAR(extract_tags(whole).duration, 4.0, 0.2);

    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString cut = file("Band - Cut.aac");
    // Keeps about half of the bytes, so about two seconds are left. The cut may fall inside a
    // frame, hence the wider tolerance, and the length has to follow from the frames that are
    // there.
    fixtures::write_file(cut, bytes.left(bytes.size() / 2 + 37));
    EXPECT_NEAR(extract_tags(cut).duration, 2.0, 0.3);

    const QString garbage = file("Band - Garbage.aac");
    // Each repeat starts with the sync bits of an ADTS frame header and goes on as text, so
    // meeting the sync alone must not count as a frame.
    fixtures::write_file(garbage, QByteArray("\xFF\xF1 not really a stream\n").repeated(100));
    const QString empty = file("Band - Empty.aac");
    fixtures::write_file(empty, QByteArray());
    for (const QString& path : {garbage, empty, file("Band - Missing.aac")}) {
        const TrackTags t = extract_tags(path);
        EXPECT_EQ(t.duration, 0.0) << s(path);
        EXPECT_EQ(s(t.artist), "Band");
    }
}

TEST_F(Tags, AccentedNamesAreRead)
{
    const QString accented = copy_audio(".mp3", file("Zoé Ñandú - Été à Paris.mp3"));
    // Only the album is written, so the title and artist below still come from the accented file
    // name, capitalised by the guess, while the album comes from the tag.
    write_tags(accented, {{"ALBUM", "Café"}});
    const TrackTags t = extract_tags(accented);
    EXPECT_EQ(s(t.title), "Été À Paris");
    EXPECT_EQ(s(t.artist), "Zoé Ñandú");
    EXPECT_EQ(s(t.album), "Café");
}
}  // namespace

// Replaces GoogleTest's own main because the application and the cover pipeline have to be ready
// before the first test calls extract_tags.
int main(int argc, char** argv)
{
    test_app();
    init_cover_pipeline(argv[0], {});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
