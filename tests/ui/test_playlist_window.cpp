// The window's side of playlist files: an import from the chooser, from a
// drop and from a launch, its summary and what it saved; a hostile file ends
// in a box. A real window over a real catalogue.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>

#include "grid_fixture.h"
#include "library/playlists/playlist_controller.h"
#include "library/playlists/playlist_import.h"
#include "ui/playlist_view.h"
#include "ui/playlists_section.h"
#include "ui/queue_panel.h"
#include <QListWidget>

namespace {

// A failed ASSERT leaves only this helper, not the test that called it; it also needs the void
// return. The file is flushed and closed as f goes out of scope, so it can be read as soon as the
// call returns.
void write_file(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Each test queues the answers its boxes will get in dialogs, acts on the window, then reads in
// shown what was asked or said. ids[n] is the track whose path ends in "track 0000n.mp3".
struct PlaylistWindowTest : ::testing::Test {
    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;
    // Not owned: the window holds the object once set_dialogs has taken it, so this is good only
    // while the window lives.
    RecordingDialogs* dialogs = nullptr;
    std::shared_ptr<std::vector<ShownDialog>> shown;
    QVector<qint64> ids;

    void SetUp() override
    {
        ids = write_tracks(dir.paths().db_file, numbered_tracks(4));
        window = make_main_window(dir.context());
        auto recording = std::make_unique<RecordingDialogs>();
        // The pointer and the shared list are taken before the move, which leaves recording empty.
        dialogs = recording.get();
        shown = recording->shown;
        window->set_dialogs(std::move(recording));
        window->resize(1366, 768);
        window->show();
        settle();
    }
    PlaylistController& lists() { return window->library().playlists(); }
    // Waits for the import under way (off the GUI thread) and its box.
    qint64 wait_import(QSignalSpy& done)
    {
        // wait() answers only to a signal that comes after it is called, so one already caught has
        // to be looked for first.
        EXPECT_TRUE(done.count() > 0 || done.wait(30000));
        // Taking the signal out leaves the spy empty for the next import. -1 means that no signal
        // came, apart from the 0 that a failed import sends.
        return done.isEmpty() ? -1 : done.takeFirst().at(0).toLongLong();
    }
    // Two entries of the catalogue, one path it does not hold, one stream.
    QString write_mixed_m3u8(const QString& name)
    {
        const QString file = dir.file(name);
        // Track 2 stands before track 0, against the catalogue's order, so a result sorted by id
        // would show.
        write_file(file, QStringLiteral("#EXTM3U\n"
                                        "#EXTINF:200,Artiste - Titre 00002\n/music/album 0/track 00002.mp3\n"
                                        "#EXTINF:180,Inconnu - Perdu\n/ailleurs/perdu.flac\n"
                                        "http://radio.example/flux\n"
                                        "/music/album 0/track 00000.mp3\n")
                             .toUtf8());
        return file;
    }
};

TEST_F(PlaylistWindowTest, ImportSavesAPlaylistKeepsTheUnmatchedAndSaysWhatItFound)
{
    QSignalSpy done(window.get(), &VeloraMusicRizad::playlist_import_done);
    const QString file = write_mixed_m3u8(QStringLiteral("Soirée.m3u8"));
    // Queued before the chooser opens, as the chooser takes its answer from here.
    dialogs->files->push_back(file);
    window->choose_playlist_import();
    const qint64 id = wait_import(done);
    ASSERT_GT(id, 0);

    const auto info = lists().playlist(id);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, QStringLiteral("Soirée"));
    EXPECT_FALSE(info->smart);
    // In the file's order; the one not found keeps its place and what the file said.
    const QVector<PlaylistController::Entry> entries = lists().entries(id);
    // Four references give three entries: the stream is counted in the summary but not kept.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (PlaylistController::Entry{ids[2], false}));
    EXPECT_TRUE(entries[1].missing);
    EXPECT_EQ(entries[2], (PlaylistController::Entry{ids[0], false}));
    // The stored entry still has the path as the file wrote it, though no track answers to it.
    EXPECT_EQ(lists().stored_entries(id)[1].path, QStringLiteral("/ailleurs/perdu.flac"));
    EXPECT_EQ(lists().playable_ids(id), (QVector<qint64>{ids[2], ids[0]}));

    ASSERT_FALSE(shown->empty());
    EXPECT_EQ(shown->front().kind, QStringLiteral("open"));
    // A reference into the vector of boxes, which the next box may move: it is read only before
    // the second import.
    const ShownDialog& summary = shown->back();
    EXPECT_EQ(summary.kind, QStringLiteral("report"));
    EXPECT_EQ(summary.title, QStringLiteral("Importer une playlist"));
    EXPECT_TRUE(summary.text.startsWith(QStringLiteral("2 titres importés, 1 introuvable, 1 non pris en charge.")))
        << summary.text.toStdString();
    EXPECT_EQ(summary.lines, QStringList{QStringLiteral("/ailleurs/perdu.flac")});
    EXPECT_TRUE(window->status->text().contains(QStringLiteral("2 titres importés"))) << window->status->text().toStdString();

    // The same file again makes a second playlist, not a second name for the first.
    window->import_playlists({file});
    const qint64 again = wait_import(done);
    ASSERT_GT(again, 0);
    EXPECT_NE(again, id);
    EXPECT_EQ(lists().playlist(again)->name, QStringLiteral("Soirée (2)"));

    // A cancelled chooser imports nothing.
    const size_t boxes = shown->size();
    // No file is queued this time, which stands for Cancel. The chooser itself is recorded, hence
    // one box more and no report after it.
    window->choose_playlist_import();
    settle();
    EXPECT_EQ(shown->size(), boxes + 1);
    EXPECT_EQ(done.count(), 0);
}

TEST_F(PlaylistWindowTest, AHostileFileEndsInTheParsersMessageAndSavesNothing)
{
    // Opening a pipe that nobody writes to blocks a plain reader, so an import that did not look
    // at the kind of file first would hang here until the wait runs out.
    const QString fifo = dir.file(QStringLiteral("tube.m3u"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString garbage = dir.file(QStringLiteral("bruit.m3u"));
    // 131 is odd, so each run of 256 bytes holds every byte value once, zero included; it starts
    // 7, 138, 13. The noise is the same on each run.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 256);
    write_file(garbage, noise);
    // The title would expand to only 4 × 10 = 40 letters, so it is the declared entities that are
    // refused, not a size.
    const QString entities = dir.file(QStringLiteral("rires.xspf"));
    write_file(entities, "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                         "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><title>&b;</title></track>"
                         "</trackList></playlist>");
    const struct {
        QString file;
        PlaylistError error;
    } cases[] = {
        {fifo, PlaylistError::NotRegularFile},
        {garbage, PlaylistError::NotText},
        {entities, PlaylistError::XmlEntities},
        {dir.file(QStringLiteral("absente.m3u8")), PlaylistError::NotFound},
    };
    QSignalSpy done(window.get(), &VeloraMusicRizad::playlist_import_done);
    // Compared with a count taken beforehand, not with zero: a new catalogue already holds
    // ready-made playlists.
    const qsizetype before = lists().playlists().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Emptied for each case, so that the single box expected below is its own.
        shown->clear();
        window->import_playlists({c.file});
        // The signal comes for a failure too, with 0 where a saved playlist would have its id.
        EXPECT_EQ(wait_import(done), 0);
        ASSERT_EQ(shown->size(), 1u);
        EXPECT_EQ(shown->back().kind, QStringLiteral("warning"));
        // Only the end is compared: the box may say more before the parser's message.
        EXPECT_TRUE(shown->back().text.endsWith(playlist_error_text(c.error))) << shown->back().text.toStdString();
    }
    EXPECT_EQ(lists().playlists().size(), before);
}

TEST_F(PlaylistWindowTest, ADroppedPlaylistIsImportedAndOtherFilesAreRefused)
{
    const QString file = write_mixed_m3u8(QStringLiteral("glissée.m3u8"));
    const QString song = dir.file(QStringLiteral("chanson.mp3"));
    write_file(song, "ID3");
    // Plays a drag the way Qt does: the drop is sent only if the window accepted the entry. The
    // answer is whether it did. sendEvent returns once the event is handled, so mime can live on
    // the stack.
    auto drop = [this](const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        if (accepted)
            QApplication::sendEvent(window.get(), &dropped);
        return accepted;
    };
    QSignalSpy done(window.get(), &VeloraMusicRizad::playlist_import_done);
    // The song is turned away as the drag enters, so no drop follows and no import starts.
    EXPECT_FALSE(drop(song));
    ASSERT_TRUE(drop(file));
    const qint64 id = wait_import(done);
    ASSERT_GT(id, 0);
    EXPECT_EQ(lists().playlist(id)->name, QStringLiteral("glissée"));
    EXPECT_EQ(lists().entries(id).size(), 3);
}

// A file that cannot be opened reads as empty, so a check that some text is absent proves
// something only beside one that other text is present.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(PlaylistWindowTest, ExportAsksHowToWritePathsOutsideItsFolderAndBeforeReplacing)
{
    // The colon is there for the file name offered below, where it turns into an underscore.
    const qint64 id = lists().create_playlist(QStringLiteral("Route: nuit"), {ids[2], ids[0]});
    const QString file = dir.file(QStringLiteral("route.m3u8"));
    // Counts the questions since shown was last cleared, not those of the last export alone.
    auto questions = [this] {
        int n = 0;
        for (const ShownDialog& d : *shown)
            n += d.kind == QStringLiteral("question");
        return n;
    };

    // The tracks lie outside the file's folder: No gives absolute paths.
    dialogs->saves->push_back({file, QString()});
    dialogs->answers->push_back(false);
    window->export_playlist(id);
    ASSERT_EQ(shown->front().kind, QStringLiteral("save"));
    // The name offered has no character a folder refuses.
    EXPECT_TRUE(shown->front().text.endsWith(QStringLiteral("Route_ nuit.m3u8"))) << shown->front().text.toStdString();
    EXPECT_EQ(questions(), 1);
    const QByteArray absolute = read_all(file);
    EXPECT_TRUE(absolute.startsWith("#EXTM3U\n"));
    EXPECT_TRUE(absolute.contains("\n/music/album 0/track 00002.mp3\n")) << absolute.constData();
    // The playlist's order, track 2 first, not the catalogue's.
    EXPECT_LT(absolute.indexOf("track 00002"), absolute.indexOf("track 00000"));

    // Again: Yes gives « ../ » paths, but the file is there and No keeps it.
    shown->clear();
    dialogs->saves->push_back({file, QString()});
    // Answers are used in the order asked: first Yes to relative paths, then No to replacing.
    // assign() also drops any answer left from before.
    dialogs->answers->assign({true, false});
    window->export_playlist(id);
    EXPECT_EQ(questions(), 2);
    EXPECT_TRUE(shown->back().text.contains(QStringLiteral("existe déjà")));
    // Compared byte for byte with the first export, so a file cut short or opened for writing
    // before the question would show.
    EXPECT_EQ(read_all(file), absolute);

    // And Yes replaces it.
    dialogs->saves->push_back({file, QString()});
    dialogs->answers->assign({true, true});
    window->export_playlist(id);
    const QByteArray relative = read_all(file);
    // Only the last step up is looked for, as their number depends on how deep the temporary
    // folder lies.
    EXPECT_TRUE(relative.contains("../music/album 0/track 00002.mp3\n")) << relative.constData();
    EXPECT_FALSE(relative.contains("\n/music/"));

    // Every entry under the file's folder, a missing one included: relative
    // with no question; no suffix typed, so the filter chosen gives format and suffix.
    const qint64 local = lists().create_playlist(QStringLiteral("locale"));
    // Id 0 with a path inside the export's folder: the entry has no track, yet its path counts in
    // deciding whether to ask.
    lists().add_entries(local, {PlaylistEntry{0, dir.file(QStringLiteral("musique/été.flac")), QStringLiteral("Été"),
                                              QStringLiteral("Moi"), 61.0}});
    // Cleared so that the zero below counts this export alone.
    shown->clear();
    dialogs->saves->push_back({dir.file(QStringLiteral("locale")), QStringLiteral("Playlist XSPF (*.xspf)")});
    window->export_playlist(local);
    EXPECT_EQ(questions(), 0);
    const QByteArray xspf = read_all(dir.file(QStringLiteral("locale.xspf")));
    // « é » is two bytes in UTF-8, C3 A9, each escaped in the location. The 61.0 seconds come out
    // as 61000 milliseconds.
    EXPECT_TRUE(xspf.contains("<location>musique/%C3%A9t%C3%A9.flac</location>")) << xspf.constData();
    EXPECT_TRUE(xspf.contains("<duration>61000</duration>"));
}

// The card menu's « Ajouter à une playlist ▸ » lists the saved playlists
// (not the smart ones) and « Nouvelle… »; the queue panel saves the queue.
TEST_F(PlaylistWindowTest, TracksGoToAPlaylistFromTheCardMenuAndTheQueue)
{
    const qint64 saved = lists().create_playlist(QStringLiteral("Rock & nuit"), {ids[1]});
    lists().create_smart_playlist(QStringLiteral("Intelligente"), SmartRule{});
    // Opens the card's menu, finds the submenu by its object name and hides the menu again. The
    // submenu is still used after that, since hiding does not destroy it; null means that there
    // was none.
    auto submenu = [this](qint64 track) {
        window->show_card_menu(track, window->mapToGlobal(window->rect().center()));
        QMenu* sub = window->card_menu->findChild<QMenu*>(QStringLiteral("AddToPlaylistMenu"));
        window->card_menu->hide();
        return sub;
    };
    // Triggers the first action with exactly this text and says whether there was one. The comma
    // runs the trigger, then returns true.
    auto pick = [](QMenu* sub, const QString& text) {
        for (QAction* a : sub->actions())
            if (a->text() == text)
                return a->trigger(), true;
        return false;
    };
    // Track 3 is not yet in the playlist, so its arrival at the end can be seen.
    QMenu* sub = submenu(ids[3]);
    ASSERT_NE(sub, nullptr);
    QStringList texts;
    for (QAction* a : sub->actions())
        if (!a->isSeparator())
            texts << a->text();
    // Two ready-made smart playlists come with a new catalogue; none is offered.
    EXPECT_EQ(texts, QStringList({QStringLiteral("Rock && nuit"), QStringLiteral("Nouvelle…")}));
    ASSERT_TRUE(pick(sub, QStringLiteral("Rock && nuit")));
    EXPECT_EQ(lists().playable_ids(saved), (QVector<qint64>{ids[1], ids[3]}));

    // « Nouvelle… » asks a name; cancelled, nothing is made.
    const qsizetype before = lists().playlists().size();
    // With no text queued, the box for the name ends as cancelled.
    ASSERT_TRUE(pick(submenu(ids[0]), QStringLiteral("Nouvelle…")));
    EXPECT_EQ(lists().playlists().size(), before);
    // The name is already taken, so the new playlist gets « (2) » and the old one is left as it
    // was.
    dialogs->texts->push_back(QStringLiteral("Rock & nuit"));
    ASSERT_TRUE(pick(submenu(ids[0]), QStringLiteral("Nouvelle…")));
    const auto made = lists().find_by_name(QStringLiteral("Rock & nuit (2)"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(lists().playable_ids(*made), QVector<qint64>{ids[0]});

    // The queue: « À suivre » in its order (nothing is loaded here).
    window->playback().add_to_queue(ids[2]);
    window->playback().add_to_queue(ids[0]);
    window->toggle_queue_panel();
    settle();
    ASSERT_TRUE(window->queue_panel->save_button->isEnabled());
    dialogs->texts->push_back(QStringLiteral("Ma file"));
    window->queue_panel->save_button->click();
    const auto queue = lists().find_by_name(QStringLiteral("Ma file"));
    ASSERT_TRUE(queue.has_value());
    EXPECT_EQ(lists().playable_ids(*queue), (QVector<qint64>{ids[2], ids[0]}));
    EXPECT_TRUE(shown->back().lines.front().startsWith(QStringLiteral("File du ")));
}

// The side bar lists the playlists as they change; its menu renames, and
// deletes only after Oui; « Lire » skips a missing entry.
TEST_F(PlaylistWindowTest, TheSideBarSectionListsRenamesDeletesAndPlays)
{
    PlaylistsSection* section = window->playlists_section;
    // Reads the list widget afresh at each call, so it shows what the side bar says now, without a
    // reload asked for by the test.
    auto names = [section] {
        QStringList out;
        for (int i = 0; i < section->list->count(); ++i)
            out << section->list->item(i)->text();
        return out;
    };
    // « + Nouvelle playlist » asks a name.
    dialogs->texts->push_back(QStringLiteral("Ailleurs"));
    section->new_action->trigger();
    const auto id = lists().find_by_name(QStringLiteral("Ailleurs"));
    ASSERT_TRUE(id.has_value());
    // Three additions in a row put the missing entry between two tracks, so that playing has to
    // step over it and not merely stop before it.
    lists().add_tracks(*id, {ids[3]});
    lists().add_entries(*id, {PlaylistEntry{0, QStringLiteral("/nulle/part.mp3"), QStringLiteral("Perdu"), QString(), 0}});
    lists().add_tracks(*id, {ids[1]});
    EXPECT_TRUE(names().contains(QStringLiteral("♫  Ailleurs"))) << names().join('|').toStdString();
    EXPECT_TRUE(names().contains(QStringLiteral("⚙  Les plus écoutés")));

    // Runs one entry of the playlist's menu. An ASSERT in here leaves only the lambda, so an entry
    // not found is reported with its name by the EXPECT at the end.
    auto pick = [this](qint64 playlist, const QString& entry) {
        window->show_playlist_menu(playlist, window->mapToGlobal(QPoint(10, 10)));
        ASSERT_NE(window->playlist_menu, nullptr);
        bool found = false;
        for (QAction* a : window->playlist_menu->actions())
            if (a->text() == entry)
                found = true, a->trigger();
        window->playlist_menu->hide();
        EXPECT_TRUE(found) << entry.toStdString();
    };
    // The new name must be queued before the menu is used: the box opens and is answered while the
    // action runs.
    dialogs->texts->push_back(QStringLiteral("Ici"));
    pick(*id, QStringLiteral("Renommer…"));
    EXPECT_EQ(lists().playlist(*id)->name, QStringLiteral("Ici"));
    EXPECT_TRUE(names().contains(QStringLiteral("♫  Ici")));

    // The missing entry keeps its place and is not played.
    pick(*id, QStringLiteral("Lire"));
    // Played in the playlist's order, 3 then 1, and the playlist becomes the active one.
    EXPECT_EQ(window->playback().playlist_ids(), (QVector<qint64>{ids[3], ids[1]}));
    EXPECT_EQ(lists().active(), id);

    // The same entry is chosen twice, with No and then Yes, to show that the answer decides and
    // not the choice in the menu.
    dialogs->answers->push_back(false);
    pick(*id, QStringLiteral("Supprimer…"));
    EXPECT_EQ(shown->back().kind, QStringLiteral("question"));
    EXPECT_TRUE(shown->back().text.contains(QStringLiteral("« Ici »")));
    EXPECT_TRUE(lists().playlist(*id).has_value());
    dialogs->answers->push_back(true);
    pick(*id, QStringLiteral("Supprimer…"));
    EXPECT_FALSE(lists().playlist(*id).has_value());
    EXPECT_FALSE(names().contains(QStringLiteral("♫  Ici")));
}

// Before the window shows (a launch with a playlist, the splash still up),
// the import waits for it.
TEST(PlaylistWindowStart, APlaylistGivenBeforeTheWindowShowsWaitsForIt)
{
    // Built without the fixture, whose SetUp shows the window at once.
    TempAppDir dir;
    const QVector<qint64> ids = write_tracks(dir.paths().db_file, numbered_tracks(2));
    const QString file = dir.file(QStringLiteral("lancement.m3u"));
    write_file(file, "/music/album 0/track 00001.mp3\n");
    auto window = make_main_window(dir.context());
    auto recording = std::make_unique<RecordingDialogs>();
    auto shown = recording->shown;
    window->set_dialogs(std::move(recording));
    QSignalSpy done(window.get(), &VeloraMusicRizad::playlist_import_done);
    window->import_playlists({file});
    // This wait is meant to time out. It runs the event loop for 300 ms, so an import that did not
    // hold back would have its chance to end or to open a box.
    EXPECT_FALSE(done.wait(300));
    EXPECT_TRUE(shown->empty());
    window->show();
    ASSERT_TRUE(done.wait(30000));
    const qint64 id = done.takeFirst().at(0).toLongLong();
    // The path ends in track 00001, the second of the two tracks, hence ids[1].
    EXPECT_EQ(window->library().playlists().playable_ids(id), QVector<qint64>{ids[1]});
    // The whole text is compared: one title takes the singular, and nothing is said of missing or
    // unsupported entries when there are none.
    EXPECT_EQ(shown->back().text, QStringLiteral("1 titre importé."));
}

// The worker's snapshot comes over a read-only connection: it sees what is
// committed, and a catalogue that cannot be read is said, not thrown.
TEST(PlaylistImportWorker, ReadsTheCommittedCatalogueAndSaysWhenItCannot)
{
    TempAppDir dir;
    write_tracks(dir.paths().db_file, numbered_tracks(3));
    const QString file = dir.file(QStringLiteral("liste.m3u8"));
    // The three tracks are numbered 0 to 2, so 00001 is found and 00009 is not.
    write_file(file, "/music/album 0/track 00001.mp3\n/music/album 0/track 00009.mp3\n");
    // Called directly, with no window or thread: the outcome comes back as a value, error text
    // included.
    const PlaylistImportResult ok = run_playlist_import(file, dir.paths().db_file);
    EXPECT_TRUE(ok.error.isEmpty());
    EXPECT_EQ(ok.import.matched, 1);
    EXPECT_EQ(ok.import.missing, 1);
    ASSERT_EQ(ok.entries.size(), 2);
    EXPECT_GT(ok.entries[0].track_id, 0);
    // Id 0 marks the entry that matched no track; it still takes its place in the list.
    EXPECT_EQ(ok.entries[1].track_id, 0);

    const QString no_db = dir.file(QStringLiteral("absente.sqlite3"));
    const PlaylistImportResult failed = run_playlist_import(file, no_db);
    EXPECT_TRUE(failed.error.startsWith(QStringLiteral("Le catalogue n'a pas pu être lu"))) << failed.error.toStdString();
    // SQLite creates a missing file when it opens one for writing, so a file here would mean that
    // the connection was not read-only.
    EXPECT_FALSE(QFile::exists(no_db));  // read-only: never created
}

}  // namespace

// A playlist chosen in the side bar opens in the centre as its entries in
// order, the missing one kept in its place; Delete removes the selected
// entry, a double click plays from it, and « Retour » goes back.
TEST_F(PlaylistWindowTest, APlaylistOpensInTheCentreAndIsEditedThere)
{
    const qint64 id = lists().create_playlist(QStringLiteral("Centre"), {ids[2], ids[0]});
    // Put in at position 1, between the two tracks, so that its place in the rows can be checked.
    lists().add_entries(id, {PlaylistEntry{0, QStringLiteral("/nulle/part.mp3"), QStringLiteral("Perdu"), QString(), 0}}, 1);
    settle();
    PlaylistsSection* section = window->playlists_section;
    // Looked up by its text, because other playlists share the list and its row is not known
    // beforehand. -1 stays if it is not there.
    int row = -1;
    for (int i = 0; i < section->list->count(); ++i)
        if (section->list->item(i)->text() == QStringLiteral("♫  Centre"))
            row = i;
    ASSERT_GE(row, 0);
    const QRect at = section->list->visualItemRect(section->list->item(row));
    // visualItemRect() counts in the viewport's coordinates, so the click goes to the viewport and
    // not to the list itself.
    QTest::mouseClick(section->list->viewport(), Qt::LeftButton, {}, at.center());
    settle();

    ASSERT_EQ(window->current_view(), VeloraMusicRizad::View::Playlist);
    PlaylistView* view = window->playlist_view;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    // A reference to the model's own rows: it is read before the edit below, after which the rows
    // are asked for again.
    const auto& rows = view->entries().rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].track_id, ids[2]);
    EXPECT_TRUE(rows[1].missing);
    EXPECT_EQ(rows[1].kept_title, QStringLiteral("Perdu"));
    EXPECT_EQ(rows[2].track_id, ids[0]);
    EXPECT_TRUE(window->view_play_btn->isVisible());
    // At a small and a large window, the view must keep a usable height and lie wholly inside the
    // window, not run past its lower edge.
    for (const QSize size : {QSize(1366, 720), QSize(1920, 1040)}) {
        window->resize(size);
        settle();
        EXPECT_GE(view->height(), 120) << window->scroll->viewport()->height();
        // mapTo() puts the view's corner in the window's coordinates, the same as rect(), so the
        // two rectangles can be compared.
        EXPECT_TRUE(window->rect().contains(QRect(view->mapTo(window.get(), QPoint()), view->size())))
            << view->mapTo(window.get(), QPoint()).y() << " " << view->height() << " " << window->height() << " " << window->scroll->viewport()->height();
        // The pictures go to the tests folder beside the one named by the variable, or to the
        // current folder if it is unset. The folder is made first, as save() does not create it.
        // They are for looking at: a failed save does not fail the test.
        const QString bin = qEnvironmentVariable("VELORA_BIN_DIR");
        QDir(bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests")).mkpath(QStringLiteral("screenshots/playlists"));
        window->grab().save((bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/../tests")) +
                            QStringLiteral("/screenshots/playlists/playlist_%1.png").arg(size.width()));
    }

    // « Lire la playlist » leaves the missing entry out.
    window->view_play_btn->click();
    EXPECT_EQ(window->playback().playlist_ids(), (QVector<qint64>{ids[2], ids[0]}));

    // Making the row current also selects it, and the selection is what Delete acts on.
    view->setCurrentIndex(view->model()->index(0, 0));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    settle();
    QVector<qint64> left;
    for (const PlaylistController::Entry& e : lists().entries(id))
        left.append(e.track_id);
    // The first entry is gone from the saved playlist as well; the 0 left is the missing one,
    // which moved up from position 1.
    EXPECT_EQ(left, (QVector<qint64>{0, ids[0]}));
    EXPECT_EQ(view->entries().rows().size(), 2);

    window->back_btn->click();
    settle();
    EXPECT_EQ(window->current_view(), VeloraMusicRizad::View::Tracks);
    // The view is still asked after « Retour », so it has to be hidden, not destroyed.
    EXPECT_FALSE(view->isVisible());
}
