#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>

#include "ui/main_window.h"

void VeloraMusicRizad::clear_grid()
{
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

void VeloraMusicRizad::load_tracks()
{
    const QVector<TrackRow> rows = fetch_rows();
    clear_grid();
    playlist_ids.clear();
    for (const TrackRow& row : rows)
        playlist_ids.append(row.id);
    const qsizetype n = rows.size();
    count->setText(QStringLiteral("%1 titre%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")));
    status->setText(QStringLiteral("%1 titre(s) affiché(s).").arg(n));
    if (rows.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Aucun titre trouvé\nScanne un dossier ou change le filtre."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color:#aaaaaa; font-size:15pt;"));
        grid->addWidget(empty, 0, 0);
        return;
    }
}

void VeloraMusicRizad::select_track(qint64) {}
void VeloraMusicRizad::set_big_cover(const QString&) {}
void VeloraMusicRizad::open_folder_by_id(qint64) {}
void VeloraMusicRizad::open_current_folder() {}
