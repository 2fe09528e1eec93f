// The window's side of the queue: the card menu, « À suivre » in the queue
// panel (drag, Delete, « Vider » and its undo), and the shuffle and repeat
// buttons, on a real window over a real catalogue.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "grid_fixture.h"
#include "ui/card_grid_view.h"
#include "ui/queue_panel.h"
#include "ui/style.h"
#include "ui/track_card.h"

namespace {

struct QueuePanelTest : ::testing::Test {
    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;
    QVector<qint64> ids;

    void SetUp() override
    {
        ids = write_tracks(dir.paths().db_file, numbered_tracks(6));
        window = make_main_window(dir.context());
        // The fixture's files are not on disk: a play warns, into the record.
        window->set_dialogs(std::make_unique<RecordingDialogs>());
        window->resize(1440, 1000);
        window->show();
        settle();
    }
    TrackCard* card_for(qint64 id) const
    {
        const qsizetype i = window->playback().shown_ids().indexOf(id);
        return i >= 0 ? qobject_cast<TrackCard*>(window->card_view->card_at(i)) : nullptr;
    }
    // Opens a card's menu as its « ⋯ » does, and picks an entry.
    void pick(qint64 id, const QString& entry)
    {
        TrackCard* card = card_for(id);
        ASSERT_NE(card, nullptr);
        card->more_button->click();
        ASSERT_NE(window->card_menu, nullptr);
        QStringList texts;
        for (QAction* action : window->card_menu->actions())
            texts << action->text();
        EXPECT_EQ(texts, QStringList({"Lire maintenant", "Lire ensuite", "Ajouter à la file", "Ajouter à une playlist",
                                     "Ouvrir le dossier"}));
        for (QAction* action : window->card_menu->actions())
            if (action->text() == entry)
                action->trigger();
        window->card_menu->hide();
    }
    QStringList rows(QListWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    static QString title(int i) { return QStringLiteral("Titre %1 · Artiste").arg(i, 5, 10, QLatin1Char('0')); }
};

TEST_F(QueuePanelTest, CardMenuQueuesAndThePanelListsAndEditsAhead)
{
    pick(ids[3], QStringLiteral("Ajouter à la file"));
    pick(ids[4], QStringLiteral("Ajouter à la file"));
    pick(ids[5], QStringLiteral("Lire ensuite"));
    EXPECT_EQ(window->playback().up_next(), QVector<qint64>({ids[5], ids[3], ids[4]}));
    EXPECT_EQ(window->status->text(), QStringLiteral("Lire ensuite : ") + title(5));

    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    QueuePanel* panel = window->queue_panel;
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(rows(panel->up_next_list), QStringList({title(5), title(3), title(4)}));
    EXPECT_EQ(panel->now_label->text(), QStringLiteral("Rien en lecture"));

    // A drag of the last row to the top, then Delete on the second.
    panel->up_next_list->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0);
    EXPECT_EQ(window->playback().up_next(), QVector<qint64>({ids[4], ids[5], ids[3]}));
    EXPECT_EQ(rows(panel->up_next_list), QStringList({title(4), title(5), title(3)}));
    panel->up_next_list->setCurrentRow(1);
    QTest::keyClick(panel->up_next_list, Qt::Key_Delete);
    EXPECT_EQ(window->playback().up_next(), QVector<qint64>({ids[4], ids[3]}));

    // « Vider », then « Annuler » puts it back.
    panel->clear_button->click();
    EXPECT_TRUE(window->playback().up_next().isEmpty());
    EXPECT_TRUE(rows(panel->up_next_list).isEmpty());
    EXPECT_EQ(window->status->text(), QStringLiteral("« À suivre » vidée : 2 titre(s)."));
    ASSERT_TRUE(window->undo_btn->isVisible());
    window->undo_btn->click();
    EXPECT_EQ(window->playback().up_next(), QVector<qint64>({ids[4], ids[3]}));
    EXPECT_FALSE(window->undo_btn->isVisible());

    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(QueuePanelTest, ThePanelShowsTheContextAsItWillPlayNotAsTheGridNowLists)
{
    window->playback().set_repeat_mode(RepeatMode::Off);
    window->playback().play_all(window->playback().shown_ids());  // the files are not on disk: nothing sounds
    window->toggle_queue_panel();
    QueuePanel* panel = window->queue_panel;
    EXPECT_EQ(rows(panel->context_list), QStringList({title(1), title(2), title(3), title(4), title(5)}));
    window->search->setText(QStringLiteral("Titre 00005"));
    window->playback().add_to_queue(ids[5]);
    EXPECT_EQ(rows(panel->up_next_list), QStringList({title(5)}));
    EXPECT_EQ(rows(panel->context_list).size(), 5);
    // A double click in the list moves playback there.
    window->playback().set_shuffle_mode(ShuffleMode::Off);
    emit panel->context_list->itemDoubleClicked(panel->context_list->item(2));
    EXPECT_EQ(window->playback().playlist_index(), 3);
}

// The rows are read together: each keeps its own text, in queue order, and
// a track gone from the catalogue says so in its place.
TEST_F(QueuePanelTest, QueuedRowsKeepTheirOrderAndAGoneTrackSaysSo)
{
    for (const int i : {4, 1, 3})
        window->playback().add_to_queue(ids[i]);
    window->library().database().execute(QStringLiteral("DELETE FROM music_tracks WHERE id=?"), {ids[1]});
    window->library().database().commit();
    window->toggle_queue_panel();
    EXPECT_EQ(rows(window->queue_panel->up_next_list), QStringList({title(4), QStringLiteral("(titre retiré)"), title(3)}));
}

TEST_F(QueuePanelTest, ModeButtonsCycleAndKeepTheirPlace)
{
    const QRect shuffle_at = window->shuffle_btn->geometry();
    const QRect repeat_at = window->repeat_btn->geometry();
    const QRect queue_at = window->queue_btn->geometry();
    const struct {
        QPushButton* button;
        const char* text;
        const char* status;
    } clicks[] = {
        {window->shuffle_btn, "🔀 Titres", "Aléatoire : titres."},
        {window->shuffle_btn, "🔀 Albums", "Aléatoire : albums."},
        {window->shuffle_btn, "🔀", "Aléatoire désactivé."},
        {window->repeat_btn, "🔂 Titre", "Répéter le titre."},
        {window->repeat_btn, "🔁", "Répétition désactivée."},
        {window->repeat_btn, "🔁 Tout", "Répéter tout."},
    };
    EXPECT_EQ(window->repeat_btn->text(), QStringLiteral("🔁 Tout"));  // the list goes round, as it always did
    for (const auto& c : clicks) {
        c.button->click();
        settle();
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(window->status->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(window->shuffle_btn->geometry(), shuffle_at) << c.text;
        EXPECT_EQ(window->repeat_btn->geometry(), repeat_at) << c.text;
        EXPECT_EQ(window->queue_btn->geometry(), queue_at) << c.text;
    }
}

}  // namespace

namespace {
// The panel lies over the grid's edge inside the window at the layout's
// sizes, and opening it changes no size; the pictures go where
// VELORA_SCREENSHOT_DIR says, for a person to look at.
TEST_F(QueuePanelTest, PanelFitsOverTheGridAtEachSize)
{
    // The buttons' sizes are the style sheet's, taken as the window is built.
    test_app().setStyleSheet(STYLE);
    window = make_main_window(dir.context());
    window->set_dialogs(std::make_unique<RecordingDialogs>());
    window->show();
    settle();
    for (qint64 id : {ids[2], ids[4]})
        window->playback().add_to_queue(id);
    window->playback().play_all(window->playback().shown_ids());
    window->toggle_queue_panel();
    for (const QSize size : {QSize(1366, 768), QSize(1440, 860), QSize(1920, 1080), QSize(1920, 1200)}) {
        window->resize(size);
        settle();
        const QSize open = window->size();
        const QRect panel = window->queue_panel->geometry();
        EXPECT_EQ(window->queue_panel->mapTo(window.get(), QPoint(panel.width(), 0)).x(), open.width());
        EXPECT_GT(window->card_view->width(), 500) << size.width();
        EXPECT_GE(window->queue_panel->geometry().top(), window->scroll->mapTo(window->centralWidget(), QPoint(0, 0)).y());
        window->toggle_queue_panel();
        settle();
        EXPECT_EQ(window->size(), open) << "closed";
        window->toggle_queue_panel();
        const QString shots = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            window->grab().save(QStringLiteral("%1/queue_%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
    }
    test_app().setStyleSheet(QString());
}
}  // namespace
