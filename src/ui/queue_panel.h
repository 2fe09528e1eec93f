#pragma once
// The queue panel: the track playing, « À suivre » (the user's own queue,
// reordered by dragging), then the next tracks of the context in the order
// they will play. It shows what it is given and emits what the user asks;
// the window keeps it in step with the player.
#include <QFrame>
#include <QStringList>

class ElidedLabel;
class QLabel;
class QListWidget;
class QPushButton;

class QueuePanel : public QFrame {
    Q_OBJECT
public:
    QueuePanel();

    // How many context tracks the panel lists after « À suivre ».
    static constexpr int CONTEXT_SHOWN = 50;

    void show_queue(const QString& now_playing, const QStringList& up_next, const QStringList& context_next);

    ElidedLabel* now_label = nullptr;
    QListWidget* up_next_list = nullptr;
    QListWidget* context_list = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* save_button = nullptr;  // « Enregistrer la file comme playlist »

signals:
    void move_requested(int from, int to);
    void remove_requested(int index);
    void clear_requested();
    void play_queued_requested(int index);
    // `index`: the row in the context list.
    void play_context_requested(int index);
    void close_requested();
    void save_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _remove_current();
    bool filling_ = false;  // rows set by show_queue are no user's move
};
