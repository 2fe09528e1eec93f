/*
 * Reads a track's ReplayGain gain and peak from its tags through TagLib. The file's tags are first
 * gathered as raw text, one pair per tag in order of preference, then parsed in that order until
 * one gives a usable gain. Text that is missing, malformed or out of range counts as no value and
 * never as an error.
 */
#include "library/loudness/replay_gain.h"
#include "library/store/path_text.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace {

// Kept in upper case: TagLib's property maps use upper-case keys, and the MP4 and ASF readers
// upper-case each name before comparing.
const char* const GAIN_KEY = "REPLAYGAIN_TRACK_GAIN";
const char* const PEAK_KEY = "REPLAYGAIN_TRACK_PEAK";
constexpr double MAX_GAIN_DB = 60.0;
constexpr double MAX_PEAK = 100.0;

std::optional<double> _number(QString text)
{
    text = text.trimmed();
    // A lone comma is a decimal comma ("-6,52"); toDouble reads "inf" and
    // "nan" too, which the callers' range checks turn away.
    if (!text.contains(QLatin1Char('.')) && text.count(QLatin1Char(',')) == 1)
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // The C locale makes the result independent of the user's regional settings, which is why the
    // comma was turned into a point first.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct _Values {
    QString gain;
    QString peak;
};

// to8Bit(true) gives UTF-8, the encoding fromStdString expects.
QString _text(const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); }

// A tag lacking a key leaves its text empty, which later parses to no value. Where a key has
// several values, the first is taken.
_Values _from_properties(const TagLib::PropertyMap& map)
{
    _Values v;
    const auto gain = map.find(GAIN_KEY);
    if (gain != map.end() && !gain->second.isEmpty())
        v.gain = _text(gain->second.front());
    const auto peak = map.find(PEAK_KEY);
    if (peak != map.end() && !peak->second.isEmpty())
        v.peak = _text(peak->second.front());
    return v;
}

// TagLib 1.13 leaves freeform atoms it does not know out of the property map.
_Values _from_mp4(const TagLib::MP4::Tag& tag)
{
    _Values v;
    for (const auto& [key, item] : tag.itemMap()) {
        if (!key.startsWith("----:"))
            continue;
        // Only the part after the last colon counts, so the atom may come from any writer:
        // "----:com.apple.iTunes:replaygain_track_gain" becomes "REPLAYGAIN_TRACK_GAIN". If two
        // atoms end in the same name, the later one in the map wins.
        const TagLib::String name = key.substr(key.rfind(":") + 1).upper();
        const TagLib::StringList values = item.toStringList();
        if (values.isEmpty())
            continue;
        if (name == GAIN_KEY)
            v.gain = _text(values.front());
        else if (name == PEAK_KEY)
            v.peak = _text(values.front());
    }
    return v;
}

// The same for ASF attributes.
_Values _from_asf(const TagLib::ASF::Tag& tag)
{
    _Values v;
    for (const auto& [key, attributes] : tag.attributeListMap()) {
        if (attributes.isEmpty())
            continue;
        const TagLib::String name = key.upper();
        if (name == GAIN_KEY)
            v.gain = _text(attributes.front().toString());
        else if (name == PEAK_KEY)
            v.peak = _text(attributes.front().toString());
    }
    return v;
}

// A file's own properties() merges its tags and shows only the first that
// has a title or an artist, so an APE tag holding the gain beside an ID3v2
// tag holding the title would go unseen: each tag is read on its own.
std::vector<_Values> _tag_values(TagLib::File* file)
{
    // The order of the pairs is the order of preference, since read_replay_gain stops at the first
    // one with a readable gain: on an MP3 file ID3v2 goes before APE, on FLAC the Vorbis comment
    // before ID3v2.
    std::vector<_Values> found;
    // Through the tag's own type: TagLib 1.13's Tag::properties() is not
    // virtual and gives nothing for an APE tag seen as a plain Tag.
    const auto add = [&found](const auto* tag) {
        if (tag)
            found.push_back(_from_properties(tag->properties()));
    };
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag())
            add(mpeg->ID3v2Tag());
        if (mpeg->hasAPETag())
            add(mpeg->APETag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (flac->hasXiphComment())
            add(flac->xiphComment());
        if (flac->hasID3v2Tag())
            add(flac->ID3v2Tag());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->tag())
            found.push_back(_from_mp4(*mp4->tag()));
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        if (asf->tag())
            found.push_back(_from_asf(*asf->tag()));
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        if (wavpack->hasAPETag())
            add(wavpack->APETag());
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        if (ape->hasAPETag())
            add(ape->APETag());
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
        if (mpc->hasAPETag())
            add(mpc->APETag());
    } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
        if (tta->hasID3v2Tag())
            add(tta->ID3v2Tag());
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag())
            add(wav->ID3v2Tag());
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag())
            add(aiff->tag());
    }
    // The merged view comes last. It is the only source for types not listed above, such as Ogg
    // Vorbis; for the others it counts only where their own tags gave no gain.
    found.push_back(_from_properties(file->properties()));
    return found;
}

}  // namespace

std::optional<double> parse_replay_gain_db(const QString& text)
{
    // Anchored at the end, so only a trailing unit goes: "-6.52 dB" becomes "-6.52" and a bare
    // number is unchanged, while "-6.52 dBFS" keeps its suffix and fails to parse.
    static const QRegularExpression unit(QStringLiteral("\\s*db\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QString number = text;
    number.remove(unit);
    const std::optional<double> gain = _number(number);
    // The bound is inclusive and works on the absolute value: -60 and 60 pass, 60.1 does not.
    if (!gain || std::fabs(*gain) > MAX_GAIN_DB)
        return std::nullopt;
    return gain;
}

std::optional<double> parse_replay_gain_peak(const QString& text)
{
    const std::optional<double> peak = _number(text);
    // Zero is refused along with negative values; 100 itself is accepted. No unit is stripped
    // here, so a peak written with "dB" gives nothing.
    if (!peak || !(*peak > 0.0) || *peak > MAX_PEAK)
        return std::nullopt;
    return peak;
}

ReplayGainTags read_replay_gain(const QString& path)
{
    const QByteArray native = native_path(path);
    // The false tells TagLib not to read the audio properties, which aren't needed here.
    TagLib::FileRef ref(native.constData(), false);
    if (ref.isNull() || !ref.file() || !ref.file()->isValid())
        return {};
    ReplayGainTags result;
    for (const _Values& v : _tag_values(ref.file())) {
        if (const std::optional<double> gain = parse_replay_gain_db(v.gain)) {
            // Both values come from the same tag, even if its peak is missing. Say one tag has
            // only a peak of 0.98 and the next only a gain of -6.5 dB: the result is -6.5 with no
            // peak, because 0.98 may belong to another measurement.
            return {gain, parse_replay_gain_peak(v.peak)};
        }
        // Used only if no tag gives a gain: the first readable peak is then returned alone.
        if (!result.track_peak)
            result.track_peak = parse_replay_gain_peak(v.peak);
    }
    return result;
}
