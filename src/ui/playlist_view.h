#pragma once
// One playlist as a list of its tracks in its order. Qt's list view asks
// only for the rows it shows, so a long playlist opens at once. The view
// emits intent (move, remove, play) and holds no pointer back to the
// window; the window hands the new entries back once the change is made.
#include <QAbstractListModel>
#include <QListView>
#include <QVector>
#include <functional>
#include <optional>

#include "library/store/track_store.h"

class PlaylistEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        qint64 track_id = 0;
        bool missing = false;
        QString kept_title;  // what the entry keeps, for a track the catalogue lacks
        QString kept_artist;
    };
    using Reader = std::function<std::optional<TrackRow>(qint64)>;
    explicit PlaylistEntriesModel(Reader reader, QObject* parent = nullptr);

    void set_rows(QVector<Row> rows);
    const QVector<Row>& rows() const { return rows_; }
    // Rows read from the catalogue so far (only those shown are read).
    int rows_read() const { return rows_read_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    Reader reader_;
    QVector<Row> rows_;
    mutable QHash<qint64, std::optional<TrackRow>> read_;
    mutable int rows_read_ = 0;
};

class PlaylistView : public QListView {
    Q_OBJECT
public:
    explicit PlaylistView(PlaylistEntriesModel::Reader reader, QWidget* parent = nullptr);
    PlaylistEntriesModel& entries() { return model_; }
    // The selected positions, in order.
    QVector<int> selected_positions() const;
    // What a drop of the selected rows before `to` asks for (the drag's end).
    void drop_selected_before(int to);

signals:
    void move_requested(const QVector<int>& positions, int to);
    void remove_requested(const QVector<int>& positions);
    void play_requested(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PlaylistEntriesModel model_;
};
