/*
 * Checks how loudness tags become numbers, first as bare text and then from real audio files. Two
 * table tests feed strings to the gain and peak parsers, which give an empty optional for text
 * they refuse. The last test encodes short files with ffmpeg, writes tags into them through
 * TagLib, and compares what read_replay_gain finds with the expected pair. Each file is tagged and
 * saved inside its own block, so the TagLib object is closed before the file is read again.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "library/loudness/replay_gain.h"
#include "loudness_fixtures.h"

namespace {

TEST(ReplayGain, GainTexts)
{
    // The unit is optional and its case is free. A comma is taken as the decimal sign in "-6,52
    // dB", but "1,234.5 dB" is refused and not read as some other number. Finite values can be
    // refused too: 75 and -1e308 parse as numbers but are out of range.
    const struct {
        const char* text;
        std::optional<double> gain;
    } cases[] = {
        {"-6.52 dB", -6.52},
        {"+1.2 dB", 1.2},
        {"3.1dB", 3.1},
        {"  -0.5 DB ", -0.5},
        {"-6,52 dB", -6.52},
        {"4", 4.0},
        {"", std::nullopt},
        {"dB", std::nullopt},
        {"loud", std::nullopt},
        {"-6.52 dB extra", std::nullopt},
        {"1,234.5 dB", std::nullopt},
        {"nan dB", std::nullopt},
        {"inf", std::nullopt},
        {"-1e308 dB", std::nullopt},
        {"75 dB", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> gain = parse_replay_gain_db(QString::fromUtf8(c.text));
        // Must be an ASSERT: it ends the test before an empty optional could be dereferenced
        // below.
        ASSERT_EQ(gain.has_value(), c.gain.has_value());
        if (gain) {
            EXPECT_DOUBLE_EQ(*gain, *c.gain);
        }
    }
}

TEST(ReplayGain, PeakTexts)
{
    // A peak above full scale, such as 1.25, is valid, while zero, negative values and 1e9 are
    // refused.
    const struct {
        const char* text;
        std::optional<double> peak;
    } cases[] = {
        {"0.988547", 0.988547}, {"1.25", 1.25}, {" 0.5 ", 0.5}, {"0", std::nullopt},
        {"-0.5", std::nullopt}, {"peak", std::nullopt}, {"nan", std::nullopt}, {"1e9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> peak = parse_replay_gain_peak(QString::fromUtf8(c.text));
        ASSERT_EQ(peak.has_value(), c.peak.has_value());
        if (peak) {
            EXPECT_DOUBLE_EQ(*peak, *c.peak);
        }
    }
}

// The tags each format's taggers write, read back through TagLib.
TEST(ReplayGain, ReadsTheTrackTagsOfEveryKindOfTag)
{
    QTemporaryDir dir;
    // Makes one second of sine tone under the given name and returns its path. The extra arguments
    // follow the input, so ffmpeg takes them as output options, and the title gives each file some
    // metadata besides the gain.
    const auto encode = [&dir](const char* name, const QStringList& args) {
        return loudness_fixtures::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1"}, args + QStringList{"-metadata", "title=T"},
                                         dir.filePath(name));
    };
    const TagLib::String GAIN = "replaygain_track_gain";
    const TagLib::String PEAK = "replaygain_track_peak";

    const QString id3 = encode("id3.mp3", {"-write_id3v1", "0"});
    {
        TagLib::MPEG::File f(QFile::encodeName(id3).constData());
        for (const auto& [key, value] : {std::pair{GAIN, "-6.52 dB"}, std::pair{PEAK, "0.9"}}) {
            auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(key);
            frame->setText(value);
            // The true argument creates the tag if the file has none. addFrame takes ownership of
            // the frame, so it is not deleted here.
            f.ID3v2Tag(true)->addFrame(frame);
        }
        ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    }
    // An APE tag beside an ID3v2 tag that has a title but no gain.
    const QString ape = encode("ape.mp3", {"-write_id3v1", "0"});
    {
        TagLib::MPEG::File f(QFile::encodeName(ape).constData());
        f.APETag(true)->addValue("REPLAYGAIN_TRACK_GAIN", "+1.5 dB");
        // StripNone keeps the ID3v2 tag while the APE tag is written, which leaves both in the
        // file. A reader that stopped at the first tag found would see the title and miss the
        // gain.
        ASSERT_TRUE(f.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
    }
    const QString flac = encode("a.flac", {});
    {
        TagLib::FLAC::File f(QFile::encodeName(flac).constData());
        f.xiphComment(true)->addField("REPLAYGAIN_TRACK_GAIN", "-2.00 dB");
        f.xiphComment(true)->addField("REPLAYGAIN_TRACK_PEAK", "0.5");
        ASSERT_TRUE(f.save());
    }
    const QString ogg = encode("a.ogg", {"-c:a", "libvorbis"});
    {
        TagLib::Ogg::Vorbis::File f(QFile::encodeName(ogg).constData());
        f.tag()->addField("replaygain_track_gain", "-3 dB");
        ASSERT_TRUE(f.save());
    }
    const QString m4a = encode("a.m4a", {"-c:a", "aac"});
    {
        TagLib::MP4::File f(QFile::encodeName(m4a).constData());
        // One key is in lower case and the next in upper case, so the reader has to accept both
        // spellings of the name.
        f.tag()->setItem("----:com.apple.iTunes:" + GAIN, TagLib::MP4::Item(TagLib::StringList("-7.25 dB")));
        f.tag()->setItem("----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK", TagLib::MP4::Item(TagLib::StringList("1.1")));
        ASSERT_TRUE(f.save());
    }
    const QString wma = encode("a.wma", {"-c:a", "wmav2"});
    {
        TagLib::ASF::File f(QFile::encodeName(wma).constData());
        f.tag()->setAttribute("replaygain_track_gain", TagLib::ASF::Attribute(TagLib::String("-4.5 dB")));
        ASSERT_TRUE(f.save());
    }
    const QString garbage = encode("garbage.flac", {});
    {
        TagLib::FLAC::File f(QFile::encodeName(garbage).constData());
        // The gain does not parse but the peak beside it does: one bad value must not cost the
        // other.
        f.xiphComment(true)->addField("REPLAYGAIN_TRACK_GAIN", "about -3");
        f.xiphComment(true)->addField("REPLAYGAIN_TRACK_PEAK", "0.7");
        ASSERT_TRUE(f.save());
    }
    const QString untagged = encode("untagged.flac", {});
    QFile text(dir.filePath("text.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The text looks like a tag but stands in a plain text file with an audio suffix, so it must
    // yield nothing.
    text.write("REPLAYGAIN_TRACK_GAIN=-3 dB\n");
    // Closed before the table is run, so that the text is on disk when it is read.
    text.close();

    // The expected pair is gain, then peak; an empty pair stands for a file that gives neither,
    // including one that does not exist.
    const struct {
        const char* name;
        QString path;
        ReplayGainTags expected;
    } cases[] = {
        {"ID3v2 TXXX", id3, {-6.52, 0.9}},
        {"APE beside ID3v2", ape, {1.5, std::nullopt}},
        {"FLAC Vorbis comment", flac, {-2.0, 0.5}},
        {"Ogg Vorbis comment, lower case", ogg, {-3.0, std::nullopt}},
        {"MP4 freeform atoms", m4a, {-7.25, 1.1}},
        {"ASF attribute", wma, {-4.5, std::nullopt}},
        {"unreadable gain", garbage, {std::nullopt, 0.7}},
        {"no tags", untagged, {}},
        {"not audio", text.fileName(), {}},
        {"missing", dir.filePath("missing.mp3"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_replay_gain(c.path), c.expected);
    }
}

}  // namespace
