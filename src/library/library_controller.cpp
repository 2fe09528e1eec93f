#include "library/library_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "library/scan.h"

LibraryController::LibraryController(const LibraryContext& context, QObject* parent)
    : QObject(parent), context_(context)
{
    open_database();
}

void LibraryController::open_database()
{
    try {
        conn_.open(context_.db_file);
        setup_database();
    } catch (const DbError& e) {
        // The window cannot exist without its catalogue; say which file is at fault
        // and leave it untouched for the user to inspect or restore.
        throw DbError(QStringLiteral("base de données illisible ou endommagée (%1) : %2")
                          .arg(QDir::toNativeSeparators(context_.db_file), QString::fromUtf8(e.what()))
                          .toStdString());
    }
}

void LibraryController::setup_database()
{
    create_tracks_table(conn_);
    reload_catalogue();
}

void LibraryController::reload_catalogue() { load_catalogue(conn_, catalogue_); }

QVector<qint64> LibraryController::search_ids(const QString& search_text, const QString& filter_key) const
{
    return catalogue_.ids(search_text, filter_key);
}

QVector<TrackRow> LibraryController::fetch_rows(const QString& search_text, const QString& filter_key)
{
    return fetch_track_rows(conn_, search_text, filter_key);
}

std::optional<TrackRow> LibraryController::read_track(qint64 track_id) { return ::read_track(conn_, track_id); }

std::optional<QString> LibraryController::read_track_path(qint64 track_id) { return ::read_track_path(conn_, track_id); }

void LibraryController::count_play(qint64 track_id)
{
    ::count_play(conn_, track_id);
    catalogue_.add_play(track_id);
}

bool LibraryController::toggle_favorite_by_id(qint64 track_id)
{
    if (!toggle_favorite(conn_, track_id))
        return false;
    // The flag orders nothing: the entry changes in place.
    for (const CatalogueRow& row : read_catalogue_rows(conn_, {track_id}))
        catalogue_.set_favorite(row.id, row.favorite);
    return true;
}

LibraryHealth LibraryController::diagnose_library() { return diagnose_tracks(conn_); }

void LibraryController::scan_folder(const QString& folder)
{
    const QStringList files = list_audio_files(folder);
    if (files.isEmpty()) {
        emit scan_nothing_found();
        return;
    }

    LibraryScan scan(conn_);
    const qsizetype total = files.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QString& path = files.at(i);
        emit scan_progress(i + 1, total, QFileInfo(path).fileName());
        QCoreApplication::processEvents();
        // The window may have been closed during the pump: the connection is
        // gone, and the rows written so far are dropped with it.
        if (!conn_.is_open())
            return;
        scan.store(path, read_scan_tags(path));
    }
    conn_.commit();
    reload_catalogue();
    emit scan_finished(scan.added(), scan.updated());
}
