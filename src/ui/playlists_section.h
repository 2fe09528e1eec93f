#pragma once
// The side bar's « Playlists » section: the saved and smart playlists, and
// the menu that makes or imports one. It emits intent only.
#include <QWidget>

#include "library/playlists/playlist_store.h"

class QAction;
class QListWidget;
class QToolButton;

class PlaylistsSection : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistsSection(QWidget* parent = nullptr);

    // By name, as the controller keeps them; the row chosen stays chosen.
    void set_playlists(const QVector<PlaylistInfo>& playlists);
    // The playlist of a row, 0 past the end.
    qint64 playlist_at(int row) const;

    QListWidget* list = nullptr;
    QToolButton* add_button = nullptr;  // « + »: its menu holds the three below
    QAction* new_action = nullptr;
    QAction* new_smart_action = nullptr;
    QAction* import_action = nullptr;

signals:
    void open_requested(qint64 playlist_id);  // chosen in the list
    void play_requested(qint64 playlist_id);  // double click, Enter
    void menu_requested(qint64 playlist_id, const QPoint& global_pos);
    void new_requested();
    void new_smart_requested();
    void import_requested();
};
