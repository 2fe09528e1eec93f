#pragma once
// Builds a real track database and a main window over it, for the grid tests.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <memory>

#include "app/app_paths.h"
#include "library/store/database.h"
#include "library/store/track_store.h"
#include "support/helpers.h"
#include "ui/main_window.h"

struct TrackFixture {
    QString path;
    QString title;
    QString artist;
    QString album;
    QString year;
    QString genre;
    double duration = 0.0;
    QString cover_path;
    int favorite = 0;
    int play_count = 0;
};

// Inserts the tracks into the catalogue `db_file` in order and returns their identifiers.
inline QVector<qint64> write_tracks(const QString& db_file, const QVector<TrackFixture>& tracks)
{
    Database db;
    db.open(db_file);
    create_tracks_table(db);
    QVector<qint64> ids;
    for (const TrackFixture& t : tracks) {
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, artist, album, year, genre, duration, "
                                  "cover_path, favorite, play_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {t.path, t.title, t.artist, t.album, t.year, t.genre, t.duration, t.cover_path, t.favorite,
                    t.play_count});
        ids << db.query(QStringLiteral("SELECT last_insert_rowid() AS id")).first().integer(QStringLiteral("id"));
    }
    db.commit();
    return ids;
}

// `count` plain tracks named so the "all" order keeps their insertion order.
inline QVector<TrackFixture> numbered_tracks(int count, const QString& folder = QStringLiteral("/music"))
{
    QVector<TrackFixture> out;
    for (int i = 0; i < count; ++i) {
        TrackFixture t;
        t.path = QStringLiteral("%1/album %2/track %3.mp3").arg(folder).arg(i / 10).arg(i, 5, 10, QLatin1Char('0'));
        t.title = QStringLiteral("Titre %1").arg(i, 5, 10, QLatin1Char('0'));
        t.artist = QStringLiteral("Artiste");
        t.album = QStringLiteral("Album");
        out << t;
    }
    return out;
}

// A JPEG of one colour, like the cleaned covers the pipeline writes.
inline void write_jpeg(const QString& path, const QColor& color, int size = 300)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(size / 4, size / 4, size / 2, size / 2, color.darker(200));
    p.end();
    image.save(path, "JPG", 88);
}

// Runs queued layout, paint and deferred-deletion events.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
