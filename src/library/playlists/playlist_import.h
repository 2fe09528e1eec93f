#pragma once
// Importing a playlist file off the GUI thread: the file is read and parsed,
// the matcher's snapshot of the catalogue is read over a read-only connection
// of the worker's own, and the entries come back ready for a saved playlist,
// the unmatched ones kept with what the file said of them.
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>
#include <thread>

#include "library/playlists/playlist_matcher.h"
#include "library/playlists/playlist_store.h"

// The matcher's view of the catalogue: every track's id, path, artist, title
// and duration, and the remembered folders. Throws DbError.
CatalogueSnapshot read_catalogue_snapshot(const QString& db_file);

struct PlaylistImportResult {
    QString file;
    QString name;          // the file's name without its extension
    QString error;         // French, when nothing was imported
    PlaylistImport import;  // counts and what the file said of each entry
    QVector<PlaylistEntry> entries;  // in order, for PlaylistController::add_entries
};

// The import as one blocking call, for the worker (and tests).
PlaylistImportResult run_playlist_import(const QString& file, const QString& db_file,
                                         const std::function<void(int, int)>& progress = {});

// Runs one import at a time on a thread of its own; reports on the thread it
// lives on.
class PlaylistImporter : public QObject {
    Q_OBJECT
public:
    explicit PlaylistImporter(QString db_file, QObject* parent = nullptr);
    ~PlaylistImporter() override;  // waits for an import under way

    bool busy() const { return busy_; }
    // False (and nothing starts) while another import runs.
    bool start(const QString& file);

signals:
    void progress(const QString& file, int matched, int total);
    void finished(const PlaylistImportResult& result);

private:
    QString db_file_;
    bool busy_ = false;
    std::thread worker_;
};
