#pragma once
// A library with a bit of everything a real one holds (hostile files
// included), and everything a scan leaves behind in a data folder, for the
// tests that compare two ways of scanning.
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <gtest/gtest.h>
#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio_fixtures.h"
#include "library/covers/covers.h"
#include "library/store/database.h"
#include "library/library_controller.h"
#include "library/files/scan.h"
#include "library/store/track_store.h"
#include "support/helpers.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace fixtures {
using Picture = TagLib::ID3v2::AttachedPictureFrame;

inline QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture with some detail, so its cleaned copy is not a flat block.
inline QByteArray gradient_jpeg(int seed, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255 / w + seed * 40) % 256, (y * 255 / h + seed * 70) % 256, (seed * 97) % 256));
    return encoded(image, "JPG");
}

// Transparent on its left half.
inline QByteArray alpha_png(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(w / 2, 0, w - w / 2, h, QColor(200, 40, 90));
    painter.end();
    return encoded(image, "PNG");
}

inline QString track(const QString& folder, const QString& name, const std::map<std::string, std::string>& tags,
              const QString& suffix = QStringLiteral(".mp3"))
{
    const QString path = copy_audio(suffix, folder + QLatin1Char('/') + name + suffix);
    write_tags(path, tags);
    return path;
}

inline std::map<std::string, std::string> tags_of(const QString& title, const QString& artist, const QString& album)
{
    return {{"TITLE", title.toStdString()}, {"ARTIST", artist.toStdString()}, {"ALBUM", album.toStdString()}};
}

// A library with a bit of everything a real one holds, and the files that
// have gone wrong in the field.
inline void make_hostile_library(const QString& root)
{
    // Folder image only.
    for (int n = 1; n <= 3; ++n)
        track(root + "/Alpha", QStringLiteral("0%1 - track").arg(n), tags_of(QStringLiteral("Alpha %1").arg(n), "Velvet Tide", "Alpha"));
    write_file(root + "/Alpha/folder.jpg", gradient_jpeg(1, 300, 300));

    // Every track carries the album's picture, larger than the box.
    const QByteArray beta_art = gradient_jpeg(2, 1000, 1000);
    for (int n = 1; n <= 4; ++n) {
        const QString path = track(root + "/Beta", QStringLiteral("0%1").arg(n), tags_of(QStringLiteral("Beta %1").arg(n), "Kino", "Beta"));
        add_apic(path, {{Picture::FrontCover, beta_art}});
    }

    // Every other track carries it, the others take the folder image.
    const QByteArray gamma_art = gradient_jpeg(3, 640, 480);
    for (int n = 1; n <= 4; ++n) {
        const QString path = track(root + "/Gamma", QStringLiteral("0%1").arg(n), tags_of(QStringLiteral("Gamma %1").arg(n), "Ария", "Гамма"));
        if (n % 2)
            add_apic(path, {{Picture::FrontCover, gamma_art}});
    }
    write_file(root + "/Gamma/folder.jpg", gradient_jpeg(4, 1200, 1200));

    // Broken folder images: garbage, SVG under a JPEG name, too small. The
    // broken one is listed and the next name is taken.
    track(root + "/Broken", "a", tags_of("Broken A", "X", "Broken"));
    track(root + "/Broken", "b", tags_of("Broken B", "X", "Broken"));
    write_file(root + "/Broken/folder.jpg", QByteArray(100, 'x'));
    write_file(root + "/Broken/cover.jpg", gradient_jpeg(5, 200, 200));
    track(root + "/Svg", "a", tags_of("Svg A", "Y", "Svg"));
    track(root + "/Svg", "b", tags_of("Svg B", "Y", "Svg"));
    write_file(root + "/Svg/folder.jpg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    track(root + "/Tiny", "a", tags_of("Tiny A", "Z", "Tiny"));
    write_file(root + "/Tiny/folder.jpg", QByteArray(20, 'j'));
    // Listed before the scan: refused although it is fine.
    track(root + "/Listed", "a", tags_of("Listed A", "W", "Listed"));
    write_file(root + "/Listed/folder.jpg", gradient_jpeg(6, 100, 100));

    // Two unnamed pictures: no cover; one alone, with transparency: the cover.
    track(root + "/Two", "a", tags_of("Two A", "V", "Two"));
    write_file(root + "/Two/front.png", alpha_png(50, 50));
    write_file(root + "/Two/back.png", alpha_png(60, 60));
    track(root + "/Single", "a", tags_of("Single A", "U", "Single"));
    write_file(root + "/Single/art.png", alpha_png(1100, 700));

    // Embedded pictures that go wrong, with a folder image to fall back on.
    const QString odd = root + "/Odd";
    write_file(odd + "/folder.jpg", gradient_jpeg(7, 400, 400));
    add_apic(track(odd, "garbage", tags_of("Odd garbage", "T", "Odd")), {{Picture::FrontCover, "not a picture at all, only words"}});
    const QByteArray whole = gradient_jpeg(8, 500, 500);
    add_apic(track(odd, "truncated", tags_of("Odd truncated", "T", "Odd")), {{Picture::FrontCover, whole.left(whole.size() / 2)}});
    add_apic(track(odd, "huge", tags_of("Odd huge", "T", "Odd")), {{Picture::FrontCover, with_declared_size(whole, 9000, 9000)}});
    add_apic(track(odd, "alpha", tags_of("Odd alpha", "T", "Odd")), {{Picture::FrontCover, alpha_png(300, 300)}});
    // The same bytes as Beta's picture, in another folder.
    add_apic(track(odd, "beta again", tags_of("Odd beta", "T", "Odd")), {{Picture::FrontCover, beta_art}});
    // The same picture twice in a row, the second under another type.
    add_apic(track(odd, "back first", tags_of("Odd back", "T", "Odd")),
             {{Picture::BackCover, gamma_art}, {Picture::FrontCover, beta_art}});

    // MP4 cover, FLAC without picture.
    const QString m4a = track(root + "/Formats", "m4a", tags_of("Formats m4a", "S", "Formats"), ".m4a");
    fixtures::add_covr(m4a, {gradient_jpeg(9, 700, 700)});
    track(root + "/Formats", "flac", tags_of("Formats flac", "S", "Formats"), ".flac");

    // Duplicates: the first in walk order wins.
    track(root + "/Dupes/a", "song", tags_of("Same Song", "Same Band", "Same"));
    add_apic(track(root + "/Dupes/b", "song", tags_of("Same Song", "Same Band", "Same")), {{Picture::FrontCover, beta_art}});

    // The file of a stored row whose own file is gone (see seed_database).
    track(root + "/Moved", "moved", tags_of("Moved Song", "Mover", "Moves"));

    // Not audio at all, a name that is not UTF-8, links.
    write_file(root + "/Beta/Noise Maker - Static.mp3", QByteArray("no audio in here\n").repeated(100));
    const QByteArray raw = QFile::encodeName(root + "/Alpha") + "/d\xe9j\xe0.mp3";
    const QByteArray audio = read_all(fixtures::base_audio(".mp3"));
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, audio.constData(), audio.size()), audio.size());
    ::close(fd);
    QFile::link(root, root + "/Alpha/back to root");
    QFile::link(root + "/Alpha/01 - track.mp3", root + "/c link.mp3");
    ::mkfifo(QFile::encodeName(root + "/Beta/pipe.mp3").constData(), 0644);
}

// What a data folder holds before the scan: a row for a file still there, a
// row whose file moved into the library, and a listed folder image.
inline void seed_data(const TempAppDir& app, const QString& music)
{
    Database db;
    db.open(app.paths().db_file);
    create_tracks_table(db);
    const QString sql = QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, duration, favorite, play_count) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
    db.execute(sql, {QDir::toNativeSeparators(music + "/Alpha/02 - track.mp3"), "Old title", "Old", "Old", 1.0, 1, 3});
    db.execute(sql, {"/gone/moved.mp3", "Moved Song", "Mover", "Moves", 4.0, 1, 7});
    db.commit();
    save_invalid_covers({QDir::toNativeSeparators(music + "/Listed/folder.jpg"), QStringLiteral("/elsewhere/x.jpg")});
    set_cover_settings(cover_settings());  // reads the list back
}

// Everything a scan leaves behind. The data folder differs between runs,
// so it is written as "<data>".
struct ScanResult {
    QStringList rows;                 // every column but the two times, by id
    QMap<QString, QByteArray> covers; // covers folder: name and bytes
    QByteArray rejected_file;
    QStringList rejected;             // in memory, sorted
    QVector<qsizetype> progress;      // scan_progress indexes in order
    int added = -1;
    int updated = -1;

    bool operator==(const ScanResult&) const = default;
};

inline void PrintTo(const ScanResult& r, std::ostream* os)
{
    *os << r.added << " added, " << r.updated << " updated, " << r.rows.size() << " rows, " << r.covers.size()
        << " covers, " << r.rejected.size() << " rejected\n";
    for (const QString& row : r.rows)
        *os << "  " << row.toStdString() << "\n";
    for (auto it = r.covers.begin(); it != r.covers.end(); ++it)
        *os << "  " << it.key().toStdString() << " " << QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex().left(12).toStdString() << "\n";
    for (const QString& path : r.rejected)
        *os << "  rejected " << path.toStdString() << "\n";
}

// Everything a data folder holds after a scan, its own folder written "<data>".
inline ScanResult read_scan_result(const TempAppDir& app)
{
    ScanResult result;
    const QString data = QDir::toNativeSeparators(app.path());
    auto anonymous = [&](QString text) { return text.replace(data, QStringLiteral("<data>")); };

    Database db;
    db.open(app.paths().db_file);
    for (const DbRow& row : db.query(QStringLiteral("SELECT * FROM music_tracks ORDER BY id"))) {
        const TrackRow t = TrackRow::from_row(row);
        result.rows << anonymous(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12")
                                     .arg(t.id)
                                     .arg(t.path, t.title, t.artist, t.album, t.year, t.genre)
                                     .arg(t.duration, 0, 'f', 3)
                                     .arg(t.cover_path)
                                     .arg(t.favorite)
                                     .arg(t.play_count)
                                     .arg(t.last_played));
    }
    const QDir covers(app.paths().covers_dir);
    for (const QString& name : covers.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        result.covers.insert(name, read_all(covers.filePath(name)));
    result.rejected_file = anonymous(QString::fromUtf8(read_all(app.paths().invalid_covers_file))).toUtf8();
    for (const QString& path : invalid_covers())
        result.rejected << anonymous(path);
    result.rejected.sort();
    return result;
}
}  // namespace fixtures
