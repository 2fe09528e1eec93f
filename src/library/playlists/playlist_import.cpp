/*
 * Reads a playlist file, matches its entries against a snapshot of the catalogue and turns the
 * outcome into entries ready to be stored. The work is one blocking function, which the importer
 * runs on a worker thread so that its caller is not held up. The worker uses only its own copies
 * of the two paths and its own database connection; progress and the result go back as queued
 * calls to the importer's thread. Failures come back as text in the result, so a started import
 * ends with the finished signal either way.
 */
#include "library/playlists/playlist_import.h"

#include <QFileInfo>

#include "library/current/library_files.h"
#include "library/store/database.h"

CatalogueSnapshot read_catalogue_snapshot(const QString& db_file)
{
    Database db;
    db.open_read_only(db_file);
    CatalogueSnapshot snapshot;
    db.for_each_row(QStringLiteral("SELECT id, path, artist, title, duration FROM music_tracks"), {},
                    [&snapshot](const DbCursor& row) {
                        SnapshotTrack t;
                        t.id = row.integer(0);
                        t.path = row.text(1);
                        t.artist = row.text(2);
                        t.title = row.text(3);
                        const double seconds = row.real(4);
                        // Rounds to the nearest millisecond: 215.4 s gives 215400. Zero, negative
                        // or absent durations become -1, which the matcher takes as unknown rather
                        // than as a very short track.
                        t.duration_ms = seconds > 0 ? int(seconds * 1000.0 + 0.5) : -1;
                        snapshot.tracks.append(std::move(t));
                    });
    // A catalogue from before remembered folders has no such table yet, and
    // this connection cannot make it.
    if (!db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'library_folders'")).isEmpty())
        snapshot.folders = read_library_folders(db);
    return snapshot;
}

PlaylistImportResult run_playlist_import(const QString& file, const QString& db_file,
                                         const std::function<void(int, int)>& progress)
{
    PlaylistImportResult out;
    out.file = file;
    // Only the last extension goes: "a.b.m3u" gives "a.b". A file called just ".m3u" has no base
    // name, so its full name is used.
    out.name = QFileInfo(file).completeBaseName();
    if (out.name.isEmpty())
        out.name = QFileInfo(file).fileName();
    // The file first: a hostile one is refused before the catalogue is read.
    const PlaylistRead read = read_playlist_file(file);
    if (read.error != PlaylistError::None) {
        out.import.error = read.error;
        out.error = playlist_error_text(read.error);
        return out;
    }
    CatalogueSnapshot snapshot;
    try {
        snapshot = read_catalogue_snapshot(db_file);
    } catch (const DbError& e) {
        out.error = QStringLiteral("Le catalogue n'a pas pu être lu : %1").arg(QString::fromUtf8(e.what()));
        return out;
    }
    // From track id to position in the snapshot, so each matched entry finds its path and tags
    // without a scan.
    QHash<qint64, int> index;
    index.reserve(snapshot.tracks.size());
    for (int i = 0; i < snapshot.tracks.size(); ++i)
        index.insert(snapshot.tracks[i].id, i);
    // Must be taken before the snapshot is moved into the matcher, since the loop below still
    // reads the tracks.
    const QVector<SnapshotTrack> tracks = snapshot.tracks;  // shared, not copied
    PlaylistMatcher matcher(std::move(snapshot));
    out.import = matcher.match_all(read, progress);
    out.entries.reserve(out.import.entries.size());
    for (const MatchedEntry& m : out.import.entries) {
        PlaylistEntry e;
        e.track_id = m.track_id;
        if (m.track_id) {
            const SnapshotTrack& t = tracks[index.value(m.track_id)];
            e.path = t.path;
            e.artist = t.artist;
            e.title = t.title;
            // An unknown duration, -1 here, is stored as 0.0 seconds.
            e.duration = t.duration_ms > 0 ? t.duration_ms / 1000.0 : 0.0;
        } else {
            // Kept as the file said it, for a later scan to find.
            e.path = m.entry.path;
            e.artist = m.entry.artist;
            e.title = m.entry.title;
            e.duration = m.entry.duration_ms > 0 ? m.entry.duration_ms / 1000.0 : 0.0;
        }
        out.entries.append(std::move(e));
    }
    return out;
}

PlaylistImporter::PlaylistImporter(QString db_file, QObject* parent) : QObject(parent), db_file_(std::move(db_file))
{
}

PlaylistImporter::~PlaylistImporter()
{
    if (worker_.joinable())
        worker_.join();
}

bool PlaylistImporter::start(const QString& file)
{
    if (busy_)
        return false;
    // A finished thread stays joinable until it is joined, and assigning over a joinable
    // std::thread ends the program.
    if (worker_.joinable())
        worker_.join();
    busy_ = true;
    emit progress(file, 0, 0);
    // What the worker posts to this object is dropped if the object goes
    // first; it cannot go while the worker runs (the destructor waits).
    worker_ = std::thread([this, file, db_file = db_file_] {
        auto report = [this, file](int done, int total) {
            QMetaObject::invokeMethod(this, [this, file, done, total] { emit progress(file, done, total); },
                                      Qt::QueuedConnection);
        };
        PlaylistImportResult result;
        // An exception that left the thread's function would end the program, so it becomes the
        // result's error text.
        try {
            result = run_playlist_import(file, db_file, report);
        } catch (const std::exception& e) {
            result.file = file;
            result.error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(this, [this, result = std::move(result)] {
            // Cleared before the signal, so a slot connected to it can start the next import at
            // once.
            busy_ = false;
            emit finished(result);
        }, Qt::QueuedConnection);
    });
    return true;
}
