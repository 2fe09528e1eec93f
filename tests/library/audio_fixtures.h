#pragma once
// Audio and picture fixtures made on the spot: ffmpeg encodes short tones,
// TagLib writes the tags and pictures, Qt encodes plain JPEGs.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/flacpicture.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace fixtures {

// One encoded tone per format, made once per test program and copied after.
inline QString base_audio(const QString& suffix)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("base") + suffix);
    if (QFile::exists(path))
        return path;
    QStringList args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=4", "-ac", "1", "-ar", "22050"};
    if (suffix == ".mp3")
        args << "-c:a" << "libmp3lame" << "-b:a" << "32k" << "-id3v2_version" << "0" << "-write_id3v1" << "0";
    else if (suffix == ".m4a" || suffix == ".aac")  // ".aac": a raw ADTS stream
        args << "-c:a" << "aac" << "-b:a" << "32k";
    else if (suffix == ".flac")
        args << "-c:a" << "flac";
    else if (suffix == ".ogg")
        args << "-c:a" << "libvorbis";
    else if (suffix == ".opus")  // Opus takes no 22,050 Hz input
        args << "-c:a" << "libopus" << "-ar" << "48000";
    else if (suffix == ".rf64.wav")  // a WAV in its 64-bit form, which TagLib does not read
        args << "-rf64" << "always";
    args << path;
    // posix_spawn, not QProcess: after a QProcess (Qt 6.4) ThreadSanitizer
    // no longer sees the locks the test thread takes, and the thread tests
    // built with it would report races that are not there.
    std::vector<QByteArray> bytes{QByteArrayLiteral("ffmpeg")};
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    EXPECT_EQ(posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
    if (pid > 0)
        waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ffmpeg failed for " << path.toStdString();
    return path;
}

// Copies the base tone of the suffix to `dest`, creating its folder.
inline QString copy_audio(const QString& suffix, const QString& dest)
{
    QDir().mkpath(QFileInfo(dest).absolutePath());
    // QFile::copy refuses to overwrite, so an older file has to go first.
    QFile::remove(dest);
    EXPECT_TRUE(QFile::copy(base_audio(suffix), dest)) << dest.toStdString();
    // Sets mode 0644 whatever the base file had, so the tag writers can open the copy for writing.
    QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return dest;
}

// Each key gets a list of one value. TagLib reads a std::string as Latin-1 unless told otherwise,
// which would turn the two UTF-8 bytes of "é" into two characters.
inline TagLib::PropertyMap property_map(const std::map<std::string, std::string>& values)
{
    TagLib::PropertyMap map;
    for (const auto& [key, value] : values)
        map.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    return map;
}

// Writes text tags through TagLib's property names (TITLE, DATE, ...).
inline void write_tags(const QString& path, const std::map<std::string, std::string>& values)
{
    const QByteArray native = QFile::encodeName(path);
    if (path.endsWith(".mp3")) {
        TagLib::MPEG::File f(native.constData());
        // Passing true creates the tag when the file has none, as in a fresh base tone.
        f.ID3v2Tag(true)->setProperties(property_map(values));
        ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2));
    } else if (path.endsWith(".flac")) {
        TagLib::FLAC::File f(native.constData());
        f.xiphComment(true)->setProperties(property_map(values));
        ASSERT_TRUE(f.save());
    } else {
        TagLib::MP4::File f(native.constData());
        f.tag()->setProperties(property_map(values));
        ASSERT_TRUE(f.save());
    }
}

// The buffer writes straight into the byte array, so nothing touches the disk. JPEG is lossy:
// decoded pixels may differ a little from the colour.
inline QByteArray jpeg_bytes(const QColor& color, int w = 64, int h = 64)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Replaces an existing file. The data is complete on disk once f is closed on return.
inline void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Appends ID3v2 APIC frames, in this order, to an MP3.
inline void add_apic(const QString& path, const QList<std::pair<TagLib::ID3v2::AttachedPictureFrame::Type, QByteArray>>& pictures)
{
    const QByteArray native = QFile::encodeName(path);
    TagLib::MPEG::File f(native.constData());
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
    for (const auto& [type, bytes] : pictures) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(type);
        frame->setPicture(TagLib::ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size())));
        // The tag takes ownership of the frame and deletes it, so there is no delete here.
        tag->addFrame(frame);
    }
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2));
}

inline void add_covr(const QString& path, const QList<QByteArray>& pictures)
{
    const QByteArray native = QFile::encodeName(path);
    TagLib::MP4::File f(native.constData());
    TagLib::MP4::CoverArtList list;
    for (const QByteArray& bytes : pictures)
        list.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG,
                                          TagLib::ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size()))));
    // One covr item holds the whole list, so this replaces earlier covers, where add_apic adds to
    // them.
    f.tag()->setItem("covr", list);
    ASSERT_TRUE(f.save());
}

// Adds pictures, in this order: FLAC picture blocks to a FLAC file (or, with
// `in_comment`, pictures in its Vorbis comment), METADATA_BLOCK_PICTURE
// entries to an Ogg Vorbis or Opus file.
inline void add_xiph_pictures(const QString& path,
                              const QList<std::pair<TagLib::FLAC::Picture::Type, QByteArray>>& pictures,
                              bool in_comment = false)
{
    const QByteArray native = QFile::encodeName(path);
    const auto picture = [](TagLib::FLAC::Picture::Type type, const QByteArray& bytes) {
        auto* p = new TagLib::FLAC::Picture;
        p->setType(type);
        p->setMimeType("image/jpeg");
        p->setData(TagLib::ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size())));
        return p;
    };
    if (path.endsWith(".flac")) {
        TagLib::FLAC::File f(native.constData());
        for (const auto& [type, bytes] : pictures) {
            if (in_comment)
                f.xiphComment(true)->addPicture(picture(type, bytes));
            else
                f.addPicture(picture(type, bytes));
        }
        ASSERT_TRUE(f.save());
    } else if (path.endsWith(".opus")) {
        TagLib::Ogg::Opus::File f(native.constData());
        for (const auto& [type, bytes] : pictures)
            f.tag()->addPicture(picture(type, bytes));
        ASSERT_TRUE(f.save());
    } else {
        TagLib::Ogg::Vorbis::File f(native.constData());
        for (const auto& [type, bytes] : pictures)
            f.tag()->addPicture(picture(type, bytes));
        ASSERT_TRUE(f.save());
    }
}

// For MP3 files only; gives an empty array when there is no APIC frame.
inline QByteArray first_picture(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    TagLib::MPEG::File f(native.constData());
    const auto frames = f.ID3v2Tag(true)->frameList("APIC");
    if (frames.isEmpty())
        return QByteArray();
    const TagLib::ByteVector data = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front())->picture();
    // Copied out, because the frames die with f on return.
    return QByteArray(data.data(), data.size());
}

}  // namespace fixtures
