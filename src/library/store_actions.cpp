#include <QDir>
#include <QLineEdit>

#include "app/app_paths.h"
#include "ui/main_window.h"

void VeloraMusicRizad::open_database()
{
    try {
        conn.open(DB_FILE);
        setup_database();
    } catch (const DbError& e) {
        // The window cannot exist without its catalogue; say which file is at fault
        // and leave it untouched for the user to inspect or restore.
        throw DbError(QStringLiteral("base de données illisible ou endommagée (%1) : %2")
                          .arg(QDir::toNativeSeparators(DB_FILE), QString::fromUtf8(e.what()))
                          .toStdString());
    }
}

void VeloraMusicRizad::setup_database() { create_tracks_table(conn); }

QVector<TrackRow> VeloraMusicRizad::fetch_rows()
{
    return fetch_track_rows(conn, search ? search->text() : QString(), active_filter);
}

void VeloraMusicRizad::toggle_favorite_by_id(qint64 track_id)
{
    if (!toggle_favorite(conn, track_id))
        return;
    selected_track_id = track_id;
    load_tracks();
}
