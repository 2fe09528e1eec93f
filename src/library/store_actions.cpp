#include <QLineEdit>

#include "app/app_paths.h"
#include "ui/main_window.h"

void VeloraMusicRizad::open_database()
{
    conn.open(DB_FILE);
    setup_database();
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
