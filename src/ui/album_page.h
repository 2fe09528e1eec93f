#pragma once
// One album's page: the large cover, the title, the album artist, year and
// genre, « Lire l'album » and the album shuffle, then its tracks in album
// order, under « Disque 1 », « Disque 2 »… when it has several discs. Each
// line shows the number, the title (and the artist when it is not the album
// artist), the duration and ♥; a missing track's line is dimmed.
#include <QFrame>
#include <QVector>
#include <QWidget>

#include "library/store/track_store.h"

class ElidedLabel;
class QLabel;
class QPushButton;
class QVBoxLayout;

struct AlbumPageTrack {
    TrackRow row;
    int disc = 1;
    int number = 0;  // 0: none shown
    bool missing = false;
};

struct AlbumPageContent {
    QString title;
    QString artist;
    QString year;
    QString genre;
    QString cover_path;
    int disc_count = 1;
    QVector<AlbumPageTrack> tracks;  // the lines shown, in album order
};

class AlbumTrackLine : public QFrame {
    Q_OBJECT
public:
    AlbumTrackLine(const AlbumPageTrack& track, bool show_artist);
    qint64 track_id() const { return id_; }
    bool missing() const { return missing_; }
    void set_selected(bool selected);

    QLabel* number_label = nullptr;
    ElidedLabel* title_label = nullptr;
    QLabel* artist_label = nullptr;  // null when the artist is the album artist's
    QLabel* duration_label = nullptr;
    QPushButton* favorite_button = nullptr;
    QPushButton* more_button = nullptr;

signals:
    void select_requested(qint64 id);
    void play_requested(qint64 id);
    void favorite_requested(qint64 id);
    void menu_requested(qint64 id, const QPoint& global_pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    qint64 id_ = 0;
    bool missing_ = false;
};

class AlbumPage : public QWidget {
    Q_OBJECT
public:
    // `compact`: the compact panel's window, where a smaller cover leaves
    // room for the first tracks.
    explicit AlbumPage(const AlbumPageContent& content, bool compact = false);

    QVector<qint64> track_ids() const;
    const QVector<AlbumTrackLine*>& lines() const { return lines_; }
    QStringList disc_headers() const;  // the texts of the disc headings shown
    void set_selected(qint64 id);
    qint64 selected() const { return selected_; }

    QLabel* cover = nullptr;
    QLabel* title_label = nullptr;
    QLabel* artist_label = nullptr;
    QLabel* info_label = nullptr;  // year · genre · tracks · length
    QPushButton* play_button = nullptr;     // « Lire l'album »
    QPushButton* shuffle_button = nullptr;  // the album in shuffled order

    static constexpr int COVER_SIDE = 220;
    static constexpr int COMPACT_COVER_SIDE = 140;

signals:
    void play_album_requested();
    void shuffle_album_requested();
    void select_requested(qint64 id);
    void play_requested(qint64 id);
    void favorite_requested(qint64 id);
    void menu_requested(qint64 id, const QPoint& global_pos);

private:
    QVector<AlbumTrackLine*> lines_;
    QVector<QLabel*> disc_labels_;
    qint64 selected_ = 0;
};
