#include "library/files/tags.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <memory>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>

#include "library/files/adts.h"
#include "library/covers/covers.h"
#include "library/files/text_heuristics.h"

namespace {
QString _qstring(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }

// The first value of a key, when the key has any.
bool _first_value(const TagLib::PropertyMap& map, const char* key, QString& out)
{
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty())
        return false;
    out = _qstring(it->second.front());
    return true;
}

// The first n characters, counted in code points so a cut never splits a
// surrogate pair.
QString _left_chars(const QString& text, int n)
{
    qsizetype i = 0;
    for (int taken = 0; taken < n && i < text.size(); ++taken)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

// The number before any "/total" ("3", "03", " 3/12 "); 0 when the value is
// anything else (empty, "A1", "3a", "0", too long).
int _tag_number(const TagLib::PropertyMap& map, const char* key)
{
    QString value;
    if (!_first_value(map, key, value))
        return 0;
    const QString head = value.section(QLatin1Char('/'), 0, 0).trimmed();
    if (head.isEmpty() || head.size() > 9)
        return 0;
    int n = 0;
    for (const QChar c : head) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// The total after "/" of a "1/2" value, as _tag_number reads the number.
int _tag_total(const TagLib::PropertyMap& map, const char* key)
{
    QString value;
    if (!_first_value(map, key, value) || !value.contains(QLatin1Char('/')))
        return 0;
    TagLib::PropertyMap total;
    total.insert("N", TagLib::StringList(TagLib::String(value.section(QLatin1Char('/'), 1).toStdString(),
                                                        TagLib::String::UTF8)));
    return _tag_number(total, "N");
}

// The album facts: album artist, compilation flag and number of discs. ID3
// TPE2 and TCMP, MP4 aART and cpil and the Vorbis comment's fields all
// reach the property map under these names.
void _album_keys(const TagLib::PropertyMap& map, TrackTags& tags)
{
    QString value;
    if ((_first_value(map, "ALBUMARTIST", value) || _first_value(map, "ALBUM ARTIST", value)) &&
        !value.trimmed().isEmpty())
        tags.album_artist = value.trimmed();
    if (_first_value(map, "COMPILATION", value)) {
        const QString flag = value.trimmed().toLower();
        tags.compilation = flag == QLatin1String("1") || flag == QLatin1String("true") || flag == QLatin1String("yes");
    }
    tags.disc_count = _tag_total(map, "DISCNUMBER");
    if (tags.disc_count == 0)
        tags.disc_count = _tag_number(map, "DISCTOTAL");
    if (tags.disc_count == 0)
        tags.disc_count = _tag_number(map, "TOTALDISCS");
}

void _common_keys(TagLib::File* file, TrackTags& tags)
{
    if (const TagLib::AudioProperties* props = file->audioProperties()) {
        const int ms = props->lengthInMilliseconds();
        tags.duration = ms > 0 ? ms / 1000.0 : 0.0;
    } else {
        tags.duration = 0.0;
    }
    const TagLib::PropertyMap map = file->properties();
    QString value;
    if (_first_value(map, "TITLE", value) && !value.trimmed().isEmpty())
        tags.title = value.trimmed();
    if (_first_value(map, "ARTIST", value) && !value.trimmed().isEmpty())
        tags.artist = value.trimmed();
    if (_first_value(map, "ALBUM", value))
        tags.album = value.trimmed();
    if (_first_value(map, "DATE", value) || _first_value(map, "YEAR", value))
        tags.year = _left_chars(value, 4);
    if (_first_value(map, "GENRE", value))
        tags.genre = value.trimmed();
    tags.track_number = _tag_number(map, "TRACKNUMBER");
    tags.disc_number = _tag_number(map, "DISCNUMBER");
    _album_keys(map, tags);
}

// The ID3v2 tag of the formats that carry one.
TagLib::ID3v2::Tag* _id3v2(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file))
        return tta->hasID3v2Tag() ? tta->ID3v2Tag() : nullptr;
    return nullptr;
}

// FLAC picture blocks and Vorbis comment pictures (METADATA_BLOCK_PICTURE):
// the first front cover, else the first picture with data.
QByteArray _first_flac_picture(const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    const TagLib::FLAC::Picture* first = nullptr;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (!picture || picture->data().isEmpty())
            continue;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) {
            first = picture;
            break;
        }
        if (!first)
            first = picture;
    }
    if (!first)
        return QByteArray();
    const TagLib::ByteVector data = first->data();
    return QByteArray(data.data(), data.size());
}

// The Vorbis comment of the Ogg formats.
TagLib::Ogg::XiphComment* _xiph_comment(TagLib::File* file)
{
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag();
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag();
    if (auto* speex = dynamic_cast<TagLib::Ogg::Speex::File*>(file))
        return speex->tag();
    if (auto* oggflac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file))
        return oggflac->tag();
    return nullptr;
}

QByteArray _first_picture(TagLib::File* file)
{
    // ID3v2 APIC frames in tag order, then the first MP4 cover, then FLAC
    // and Vorbis comment pictures. Other formats get the folder's cover.
    if (TagLib::ID3v2::Tag* id3 = _id3v2(file)) {
        for (TagLib::ID3v2::Frame* frame : id3->frameList()) {
            if (!frame->frameID().startsWith("APIC"))
                continue;
            auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (!apic)
                continue;
            const TagLib::ByteVector data = apic->picture();
            if (!data.isEmpty())
                return QByteArray(data.data(), data.size());
        }
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (tag && tag->contains("covr")) {
            const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
            if (!covers.isEmpty()) {
                const TagLib::ByteVector data = covers.front().data();
                return QByteArray(data.data(), data.size());
            }
        }
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        // A FLAC file's own picture blocks first, then any in its comment.
        const QByteArray picture = _first_flac_picture(flac->pictureList());
        if (!picture.isEmpty() || !flac->hasXiphComment())
            return picture;
        return _first_flac_picture(flac->xiphComment()->pictureList());
    }
    if (TagLib::Ogg::XiphComment* comment = _xiph_comment(file))
        return _first_flac_picture(comment->pictureList());
    return QByteArray();
}

std::unique_ptr<TagLib::FileRef> _open(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    auto ref = std::make_unique<TagLib::FileRef>(native.constData(), true, TagLib::AudioProperties::Average);
    if (ref->isNull())
        return nullptr;
    return ref;
}
}  // namespace

QByteArray first_embedded_picture(const QString& path)
{
    try {
        const auto ref = _open(path);
        return ref ? _first_picture(ref->file()) : QByteArray();
    } catch (const std::exception&) {
        return QByteArray();
    }
}

TrackTags extract_tags(const QString& path, CoverMemo* memo)
{
    TrackTags tags;
    const auto [title, artist] = guess_from_filename(path);
    tags.title = title.isEmpty() ? file_stem(path) : title;
    tags.artist = artist;

    // One parse serves both passes; a failure in either keeps what is set.
    std::unique_ptr<TagLib::FileRef> ref;
    try {
        ref = _open(path);
        if (ref)
            _common_keys(ref->file(), tags);
    } catch (const std::exception&) {
    }
    // TagLib gives raw AAC streams no length; their frame headers do.
    if (tags.duration <= 0.0 && path.endsWith(QLatin1String(".aac"), Qt::CaseInsensitive))
        tags.duration = adts_file_duration(QFileInfo(path).filesystemFilePath());
    if (!ref)
        return tags;
    try {
        const QByteArray picture = _first_picture(ref->file());
        ref.reset();
        if (!picture.isEmpty())
            tags.cover_path = normalize_cover_image(picture, safe_cover_name_from_bytes(path, picture), memo);
    } catch (const std::exception&) {
        tags.cover_path.clear();
    }
    return tags;
}
