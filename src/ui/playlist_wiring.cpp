// Playlist files in the window: import from a chooser, a drop or a launch.
#include <QDate>
#include <QGridLayout>
#include <QScrollArea>
#include <QDir>
#include <QMenu>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "library/playlists/playlist_controller.h"
#include "library/playlists/playlist_writer.h"
#include "playback/run_action.h"
#include "ui/main_window.h"
#include "ui/playlist_view.h"
#include "ui/playlists_section.h"

namespace {
const QString IMPORT_TITLE = QStringLiteral("Importer une playlist");
const QString PLAYLIST_FILTER =
    QStringLiteral("Playlists (*.m3u *.m3u8 *.pls *.xspf);;Tous les fichiers (*)");

// The local playlist files among dropped URLs.
QStringList _dropped_playlists(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    // Remote URLs and other files are passed over, so a mixed drop still gives its playlists, in
    // the order dropped. An empty list tells both drag handlers to leave the event to the base
    // class.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && is_playlist_file_name(url.toLocalFile()))
            files.append(url.toLocalFile());
    return files;
}

// The name itself when no playlist has it, else the first « nom (N) » free.
QString _free_name(const PlaylistController& lists, const QString& name)
{
    if (!lists.find_by_name(name))
        return name;
    // Counting starts at 2, the unnumbered name being the first: with « Mix » and « Mix (2) »
    // taken, the answer is « Mix (3) ».
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!lists.find_by_name(candidate))
            return candidate;
    }
}
}  // namespace

void VeloraMusicRizad::choose_playlist_import()
{
    // The folder of the last playlist file is shared with export_playlist, so either dialog opens
    // where the other left off. Cancelling leaves it as it was.
    const QString start = last_playlist_dir_.isEmpty() ? folder_chooser_start(last_chosen_folder_) : last_playlist_dir_;
    const QString file = dialogs_->choose_open_file(IMPORT_TITLE, start, PLAYLIST_FILTER);
    if (file.isEmpty())
        return;
    last_playlist_dir_ = QFileInfo(file).absolutePath();
    import_playlists({file});
}

// Queues the files and starts the first one if nothing holds it back. Files that come before the
// window has been shown, or while an import runs, wait in pending_imports_. Paths are made
// absolute now, so a later change of working directory cannot alter what they point to.
void VeloraMusicRizad::import_playlists(const QStringList& files)
{
    for (const QString& f : files)
        pending_imports_.append(QFileInfo(f).absoluteFilePath());
    if (shown_once_ && !importer_->busy())
        _start_next_import();
}

void VeloraMusicRizad::_start_next_import()
{
    // One import runs at a time. Each file leaves the queue before it is tried, so one that
    // start() refuses is skipped rather than tried forever. With A refused and B accepted, C waits
    // until _finish_import calls here again.
    while (!pending_imports_.isEmpty() && !importer_->busy()) {
        const QString file = pending_imports_.takeFirst();
        if (importer_->start(file))
            return;
    }
}

// Reports one import, creating its playlist when entries were found, then moves the queue on. A
// failed import does not stop the files behind it.
void VeloraMusicRizad::_finish_import(const PlaylistImportResult& result)
{
    qint64 id = 0;
    const QString file_name = QFileInfo(result.file).fileName();
    if (!result.error.isEmpty()) {
        status->setText(QStringLiteral("Playlist non importée : %1").arg(file_name));
        dialogs_->warning(IMPORT_TITLE,
                          QStringLiteral("Impossible d'importer « %1 » : %2").arg(file_name, result.error));
    } else {
        // An import that matched nothing creates no playlist, but its report is still shown. The
        // action writes id by reference and id is read below, so it has to run before run_action
        // returns.
        if (!result.entries.isEmpty())
            run_action("import_playlist", [&] {
                PlaylistController& lists = library_->playlists();
                id = lists.create_playlist(_free_name(lists, result.name));
                lists.add_entries(id, result.entries);
            });
        const QString summary = import_summary(result.import);
        status->setText(QStringLiteral("« %1 » : %2").arg(file_name, summary));
        // The report's text is the summary, then the notices, then a heading for the unmatched
        // lines, which are handed over separately as `lines`.
        QStringList text{summary + QLatin1Char('.')};
        text.append(import_notices(result.import));
        const QStringList lines = unmatched_lines(result.import);
        if (!lines.isEmpty())
            text.append(lines.size() == 1 ? QStringLiteral("Ce titre n'a pas été trouvé dans la bibliothèque :")
                                          : QStringLiteral("Ces titres n'ont pas été trouvés dans la bibliothèque :"));
        dialogs_->report(IMPORT_TITLE, text.join(QLatin1Char('\n')), lines);
    }
    // Emitted after failures as well: id is still 0 when there was an error or nothing to add.
    // Only then is the next file taken, so results are told in turn.
    emit playlist_import_done(id);
    _start_next_import();
}

void VeloraMusicRizad::dragEnterEvent(QDragEnterEvent* event)
{
    // One playlist file among the dragged items is enough to accept; dropEvent filters the list
    // again and leaves the rest out.
    if (!_dropped_playlists(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(event);
}

void VeloraMusicRizad::dropEvent(QDropEvent* event)
{
    const QStringList files = _dropped_playlists(event->mimeData());
    if (files.isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    // The paths are captured by value because the event and its mime data are gone when the timer
    // fires. With the window as the timer's context, the call is dropped if the window is
    // destroyed first.
    event->acceptProposedAction();
    // After the drop has returned to the source: the import may show a box.
    QTimer::singleShot(0, this, [this, files] { import_playlists(files); });
}

namespace {
const QString EXPORT_TITLE = QStringLiteral("Exporter une playlist");
const QString M3U8_FILTER = QStringLiteral("Playlist M3U8 (*.m3u8)");
const QString XSPF_FILTER = QStringLiteral("Playlist XSPF (*.xspf)");

// A file name's characters that no folder takes on the systems the program runs on.
QString _file_name_for(const QString& name)
{
    // Each refused character becomes one underscore: « Rock/Pop: live » gives « Rock_Pop_ live ».
    // Control characters are replaced before the trim, so a leading tab stays as an underscore. A
    // name of spaces alone falls back to « playlist ».
    QString out = name;
    for (QChar& c : out)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u'_';
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("playlist") : out;
}
}  // namespace

// Gathers the tracks, then asks for the file, settles the format from its name, chooses relative
// or absolute paths and writes. The order matters: the path question needs the final file name,
// since it compares the tracks with that file's folder. Returning early at a dialog writes
// nothing.
void VeloraMusicRizad::export_playlist(qint64 playlist_id)
{
    const auto info = library_->playlists().playlist(playlist_id);
    if (!info)
        return;
    // Durations are multiplied by 1000 and rounded to the nearest whole number: 215.2506 becomes
    // 215251. One that is zero or negative is passed as -1. Stored entries without a path are left
    // out, having nothing to point to.
    QVector<ExportTrack> tracks;
    if (info->smart) {
        // What it lists now, its tracks' rows read in one go.
        const QVector<qint64> ids = library_->playlists().playable_ids(playlist_id);
        QHash<qint64, PlaylistEntry> rows;
        try {
            rows = read_entry_tracks(library_->database(), ids);
        } catch (const DbError& e) {
            dialogs_->warning(EXPORT_TITLE, QStringLiteral("Le catalogue n'a pas pu être lu : %1").arg(QString::fromUtf8(e.what())));
            return;
        }
        // Walking ids rather than the hash keeps the playlist's order, which a QHash does not. Ids
        // without a row are skipped.
        for (const qint64 id : ids)
            if (const auto it = rows.constFind(id); it != rows.cend())
                tracks.append({it->path, it->artist, it->title, it->duration > 0 ? int(it->duration * 1000.0 + 0.5) : -1});
    } else {
        // Missing entries too: their paths still say where the files were.
        for (const PlaylistEntry& e : library_->playlists().stored_entries(playlist_id))
            if (!e.path.isEmpty())
                tracks.append({e.path, e.artist, e.title, e.duration > 0 ? int(e.duration * 1000.0 + 0.5) : -1});
    }
    const QString start_dir = last_playlist_dir_.isEmpty() ? folder_chooser_start(last_chosen_folder_) : last_playlist_dir_;
    // Set to M3U8 beforehand and passed by address, so the chooser can report the filter picked.
    // It is consulted only when the file name carries no playlist suffix.
    QString filter = M3U8_FILTER;
    QString file = dialogs_->choose_save_file(EXPORT_TITLE, QDir(start_dir).filePath(_file_name_for(info->name) + ".m3u8"),
                                              M3U8_FILTER + QStringLiteral(";;") + XSPF_FILTER, &filter);
    if (file.isEmpty())
        return;
    const QString suffix = QFileInfo(file).suffix().toLower();
    ExportFormat format = ExportFormat::M3u8;
    // A known suffix wins over the filter: « mix.xspf » is written as XSPF even with the M3U8
    // filter chosen. The comparison is in lower case, so « MIX.XSPF » counts too, and « .m3u »
    // keeps its name while using the M3U8 format.
    if (suffix == QLatin1String("xspf"))
        format = ExportFormat::Xspf;
    else if (suffix != QLatin1String("m3u8") && suffix != QLatin1String("m3u")) {
        // No playlist suffix: the filter says which, and the name gets it.
        format = filter == XSPF_FILTER ? ExportFormat::Xspf : ExportFormat::M3u8;
        // The suffix is added, not swapped, so « mix.v2 » becomes « mix.v2.m3u8 » and the typed
        // name stays whole.
        file += format == ExportFormat::Xspf ? QStringLiteral(".xspf") : QStringLiteral(".m3u8");
    }
    // Remembered before anything is written, so the folder is kept even if the user then declines
    // to replace a file.
    last_playlist_dir_ = QFileInfo(file).absolutePath();
    // Relative paths are used without asking when each track lies in the playlist's folder or
    // below it.
    ExportPaths paths = ExportPaths::Relative;
    if (!all_below_playlist_folder(tracks, file))
        paths = dialogs_->question(EXPORT_TITLE,
                                   QStringLiteral("Certains titres ne sont pas dans le dossier de la playlist ni "
                                                  "en dessous.\n\nOui : chemins relatifs (avec « ../ »), pour "
                                                  "déplacer la musique et la playlist ensemble.\nNon : chemins "
                                                  "absolus, pour ne déplacer que la playlist."))
                    ? ExportPaths::Relative
                    : ExportPaths::Absolute;
    const QString name = QFileInfo(file).fileName();
    // The first attempt forbids replacing, and its Exists answer is what brings up the question.
    // Asking here covers the final name, which may have gained a suffix after the chooser closed.
    // A second attempt puts its own result in error, so both end in the same check below.
    PlaylistWriteError error = write_playlist(file, format, tracks, paths, false);
    if (error == PlaylistWriteError::Exists) {
        if (!dialogs_->question(EXPORT_TITLE, QStringLiteral("« %1 » existe déjà. Le remplacer ?").arg(name)))
            return;
        error = write_playlist(file, format, tracks, paths, true);
    }
    if (error != PlaylistWriteError::None) {
        dialogs_->warning(EXPORT_TITLE, QStringLiteral("Impossible d'exporter « %1 » : %2")
                                            .arg(name, playlist_write_error_text(error)));
        return;
    }
    // The number is of tracks handed to the writer, which can be lower than the playlist's entry
    // count when some were left out above.
    status->setText(QStringLiteral("Playlist exportée : %1 (%2 titres)").arg(QDir::toNativeSeparators(file)).arg(tracks.size()));
}

// Asks for a name and creates a playlist from track_ids, which may be empty. Returns the new id,
// or 0 when the answer is empty or blank. The name is trimmed and then passed through _free_name,
// so typing « Mix » when it is taken creates « Mix (2) » rather than a second « Mix ».
qint64 VeloraMusicRizad::new_playlist_with(const QVector<qint64>& track_ids, const QString& suggested)
{
    const QString name = dialogs_->ask_text(QStringLiteral("Nouvelle playlist"), QStringLiteral("Nom de la playlist :"),
                                            suggested.isEmpty() ? QStringLiteral("Nouvelle playlist") : suggested);
    if (name.trimmed().isEmpty())
        return 0;
    PlaylistController& lists = library_->playlists();
    const qint64 id = lists.create_playlist(_free_name(lists, name.trimmed()), track_ids);
    status->setText(QStringLiteral("Playlist « %1 » : %2 titre(s).").arg(lists.playlist(id)->name).arg(track_ids.size()));
    return id;
}

qint64 VeloraMusicRizad::save_queue_as_playlist()
{
    QVector<qint64> ids;
    // The loaded track goes first and the coming ones follow, so the playlist keeps the listening
    // order. With neither, 0 is returned before any dialog opens.
    if (const std::optional<qint64> now = playback_->loaded_track_id())
        ids.append(*now);
    ids.append(playback_->up_next());
    if (ids.isEmpty())
        return 0;
    // The suggested date contains slashes, which a playlist name may hold; _file_name_for replaces
    // them if the playlist is exported.
    return new_playlist_with(ids, QStringLiteral("File du %1").arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
}

void VeloraMusicRizad::_add_playlist_menu(QMenu* menu, const QVector<qint64>& track_ids)
{
    // The menu is refilled at each opening, and clear() keeps the submenus it made.
    for (QMenu* old : menu->findChildren<QMenu*>(QStringLiteral("AddToPlaylistMenu"), Qt::FindDirectChildrenOnly)) {
        // deleteLater waits for the event loop, so the old submenu is still a child for a while.
        // Taking its name away keeps a search for AddToPlaylistMenu from finding it instead of the
        // new one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    QMenu* sub = menu->addMenu(QStringLiteral("Ajouter à une playlist"));
    sub->setObjectName(QStringLiteral("AddToPlaylistMenu"));
    PlaylistController& lists = library_->playlists();
    for (const PlaylistInfo& info : lists.playlists()) {
        if (info.smart)
            continue;  // a smart playlist fills itself
        // A single « & » in a menu text marks a shortcut letter, so it is doubled to be shown. The
        // replacement works on a copy, leaving the name in info alone.
        QAction* entry = sub->addAction(QString(info.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        const qint64 id = info.id;
        // The id and tracks are captured by value, because the entry is triggered after this
        // method has returned and its arguments are gone. The name is looked up again at that
        // point, so the status line shows the current one, and says nothing if the playlist no
        // longer exists.
        connect(entry, &QAction::triggered, this, [this, id, track_ids] {
            run_action("add_to_playlist", [&] {
                PlaylistController& lists = library_->playlists();
                lists.add_tracks(id, track_ids);
                if (const auto p = lists.playlist(id))
                    status->setText(QStringLiteral("Ajouté à « %1 » : %2 titre(s).").arg(p->name).arg(track_ids.size()));
            });
        });
    }
    // Without any saved playlist the submenu holds just « Nouvelle… », with no separator above it.
    if (!sub->isEmpty())
        sub->addSeparator();
    QAction* fresh = sub->addAction(QStringLiteral("Nouvelle…"));
    connect(fresh, &QAction::triggered, this,
            [this, track_ids] { run_action("new_playlist", [&] { new_playlist_with(track_ids); }); });
}

// Fills the section, then ties its signals to the window's methods. Needs library_ and
// playlists_section to exist, and is meant to run once: a second call would connect everything
// again and run each request twice.
void VeloraMusicRizad::_wire_playlists()
{
    PlaylistController& lists = library_->playlists();
    // The first fill is made by hand because playlists_changed tells only of changes after the
    // connection.
    playlists_section->set_playlists(lists.playlists());
    connect(&lists, &PlaylistController::playlists_changed, this,
            [this] { playlists_section->set_playlists(library_->playlists().playlists()); });
    connect(playlists_section, &PlaylistsSection::new_requested, this,
            [this] { run_action("new_playlist", [&] { new_playlist_with({}); }); });
    connect(playlists_section, &PlaylistsSection::new_smart_requested, this,
            [this] { run_action("new_smart_playlist", [&] { new_smart_playlist(); }); });
    connect(playlists_section, &PlaylistsSection::import_requested, this,
            [this] { run_action("import_playlist", [&] { choose_playlist_import(); }); });
    connect(playlists_section, &PlaylistsSection::open_requested, this,
            [this](qint64 id) { run_action("open_playlist", [&] { open_playlist(id); }); });
    connect(playlists_section, &PlaylistsSection::play_requested, this,
            [this](qint64 id) { run_action("play_playlist", [&] { play_playlist(id); }); });
    connect(playlists_section, &PlaylistsSection::menu_requested, this, [this](qint64 id, const QPoint& at) {
        run_action("show_playlist_menu", [&] { show_playlist_menu(id, at); });
    });
}

// Replaces what is playing with the playlist's playable tracks, from the first one. Nothing
// happens for an unknown id.
void VeloraMusicRizad::play_playlist(qint64 playlist_id)
{
    PlaylistController& lists = library_->playlists();
    const auto info = lists.playlist(playlist_id);
    if (!info)
        return;
    // Missing entries are left out: they keep their place, not their turn.
    const QVector<qint64> ids = lists.playable_ids(playlist_id);
    // Also reached when each entry is missing. Returning here leaves the active playlist and the
    // current playback as they were.
    if (ids.isEmpty()) {
        status->setText(QStringLiteral("Playlist vide : %1").arg(info->name));
        return;
    }
    lists.set_active(playlist_id);
    playback_->play_all(ids);
    status->setText(QStringLiteral("Lecture de « %1 » : %2 titre(s).").arg(info->name).arg(ids.size()));
}

void VeloraMusicRizad::rename_playlist(qint64 playlist_id)
{
    PlaylistController& lists = library_->playlists();
    const auto info = lists.playlist(playlist_id);
    if (!info)
        return;
    // The current name is offered for editing; an empty or unchanged answer renames nothing.
    const QString name = dialogs_->ask_text(QStringLiteral("Renommer la playlist"), QStringLiteral("Nom de la playlist :"), info->name);
    if (!name.isEmpty() && name != info->name)
        lists.rename_playlist(playlist_id, name);
}

void VeloraMusicRizad::delete_playlist(qint64 playlist_id)
{
    PlaylistController& lists = library_->playlists();
    const auto info = lists.playlist(playlist_id);
    if (!info)
        return;
    // The name is fetched first so the question can show which playlist is meant; only a yes
    // deletes it.
    if (dialogs_->question(QStringLiteral("Supprimer la playlist"),
                           QStringLiteral("Supprimer la playlist « %1 » ? Les titres restent dans la bibliothèque.")
                               .arg(info->name)))
        lists.delete_playlist(playlist_id);
}

// The dialog edits name and rule in place, and nothing is stored until it is accepted; otherwise
// the result is 0. An emptied name falls back to the default, which _free_name numbers if it is
// already used.
qint64 VeloraMusicRizad::new_smart_playlist()
{
    QString name = QStringLiteral("Nouvelle playlist intelligente");
    SmartRule rule;
    if (!dialogs_->edit_smart_playlist(QStringLiteral("Nouvelle playlist intelligente"), name, rule))
        return 0;
    PlaylistController& lists = library_->playlists();
    return lists.create_smart_playlist(_free_name(lists, name.isEmpty() ? QStringLiteral("Nouvelle playlist intelligente") : name), rule);
}

// Builds the context menu for one playlist. A single QMenu, made at first use and owned by the
// window, is emptied and refilled each time, so entries for an earlier playlist do not linger.
void VeloraMusicRizad::show_playlist_menu(qint64 playlist_id, const QPoint& global_pos)
{
    const auto info = library_->playlists().playlist(playlist_id);
    if (!info)
        return;
    if (!playlist_menu) {
        playlist_menu = new QMenu(this);
        playlist_menu->setObjectName(QStringLiteral("PlaylistMenu"));
    }
    playlist_menu->clear();
    // The slot copies name and action, since it runs after this method is over. For the same
    // reason the actions passed below capture the id by value; a reference to a local would
    // dangle. The name pointer stays valid because it is given string literals.
    const auto add = [&](const QString& text, const char* name, std::function<void()> action) {
        QAction* entry = playlist_menu->addAction(text);
        connect(entry, &QAction::triggered, this, [name, action] { run_action(name, action); });
    };
    add(QStringLiteral("Lire"), "play_playlist", [this, playlist_id] { play_playlist(playlist_id); });
    if (info->smart)
        add(QStringLiteral("Modifier les règles…"), "edit_smart_playlist", [this, playlist_id] {
            // The playlist is read again at the click, as it may have changed or gone since the
            // menu opened. A playlist without a stored rule starts from a default SmartRule.
            PlaylistController& lists = library_->playlists();
            const auto current = lists.playlist(playlist_id);
            if (!current)
                return;
            QString name = current->name;
            SmartRule rule = lists.smart_rule(playlist_id).value_or(SmartRule{});
            if (!dialogs_->edit_smart_playlist(QStringLiteral("Modifier la playlist intelligente"), name, rule))
                return;
            // Reached only when the dialog is accepted, so cancelling keeps both the old rule and
            // the old name. Renaming is skipped when the name is empty or the same.
            lists.set_smart_rule(playlist_id, rule);
            if (!name.isEmpty() && name != current->name)
                lists.rename_playlist(playlist_id, name);
        });
    add(QStringLiteral("Exporter…"), "export_playlist", [this, playlist_id] { export_playlist(playlist_id); });
    add(QStringLiteral("Renommer…"), "rename_playlist", [this, playlist_id] { rename_playlist(playlist_id); });
    add(QStringLiteral("Supprimer…"), "delete_playlist", [this, playlist_id] { delete_playlist(playlist_id); });
    // popup() returns at once, without waiting for a choice.
    playlist_menu->popup(global_pos);
}

namespace {
// Calls back when the watched widget changes size (the centre's viewport,
// which the window's own resize reaches only after its layout has run).
class _ResizeWatch : public QObject {
public:
    // The watched widget is the parent, so the watcher is destroyed with it and nobody has to keep
    // a pointer to it.
    _ResizeWatch(QWidget* watched, std::function<void()> resized)
        : QObject(watched), resized_(std::move(resized))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget already has its new size when this event arrives, so the callback can read
        // it. The event is then passed on: answering true would stop it here, and the scroll area
        // would miss its own resize.
        if (event->type() == QEvent::Resize)
            resized_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> resized_;
};
}  // namespace

void VeloraMusicRizad::open_playlist(qint64 playlist_id)
{
    if (!library_->playlists().playlist(playlist_id))
        return;
    // Opening the playlist already on show does nothing, so open_place is not asked for the same
    // place twice.
    if (place_.view == View::Playlist && place_.playlist == playlist_id)
        return;
    Place place;
    place.view = View::Playlist;
    place.playlist = playlist_id;
    open_place(std::move(place));
}

// Draws the playlist named by place_ and can be called again to refresh it. A playlist deleted in
// the meantime gives a message instead of a list.
void VeloraMusicRizad::_show_playlist()
{
    PlaylistController& lists = library_->playlists();
    const auto info = lists.playlist(place_.playlist);
    if (!info) {
        _show_empty(QStringLiteral("Cette playlist n'existe plus."));
        return;
    }
    // One view serves all playlists and is made at first use. Its handlers read place_.playlist
    // when the signal comes instead of capturing an id, which would tie them to the first playlist
    // opened. The connections stay inside this block so that a refresh does not add them again.
    if (!playlist_view) {
        playlist_view = new PlaylistView([this](qint64 id) { return library_->read_track(id); });
        playlist_view->setObjectName(QStringLiteral("PlaylistView"));
        new _ResizeWatch(scroll->viewport(), [this] { _fit_playlist_view(); });
        connect(playlist_view, &PlaylistView::move_requested, this, [this](const QVector<int>& positions, int to) {
            run_action("move_entries", [&] { library_->playlists().move_entries(place_.playlist, positions, to); });
        });
        connect(playlist_view, &PlaylistView::remove_requested, this, [this](const QVector<int>& positions) {
            run_action("remove_entries", [&] { library_->playlists().remove_entries(place_.playlist, positions); });
        });
        connect(playlist_view, &PlaylistView::play_requested, this, [this](int position) {
            run_action("play_entry", [&] {
                // The playlist plays from this entry on; missing entries keep
                // their place, not their turn.
                PlaylistController& lists = library_->playlists();
                const QVector<PlaylistController::Entry> entries = lists.entries(place_.playlist);
                // Positions count missing entries, so the check is made against the full list. A
                // missing entry cannot be played and leaves the queue untouched.
                if (position < 0 || position >= entries.size() || entries[position].missing)
                    return;
                QVector<qint64> ids;
                // start is the chosen entry's place in ids, which is shorter than entries when
                // some are missing. For A, a missing one, B and C, position 2 gives ids A, B, C
                // and start 1, so B plays. It has to be taken before the append, while the size
                // still equals the index B will get.
                int start = 0;
                for (int i = 0; i < entries.size(); ++i) {
                    if (entries[i].missing)
                        continue;
                    if (i == position)
                        start = int(ids.size());
                    ids.append(entries[i].track_id);
                }
                lists.set_active(place_.playlist);
                playback_->set_queue(ids);
                playback_->play_track_by_id(ids[start]);
            });
        });
        // The way back for moves and removals: changed entries are read again and replace the
        // rows. Changes to another playlist, or while the view is out of the grid, are ignored;
        // the next opening reads them anyway.
        connect(&lists, &PlaylistController::entries_changed, this, [this](qint64 id) {
            if (place_.view == View::Playlist && place_.playlist == id && playlist_view &&
                grid->indexOf(playlist_view) >= 0)
                run_action("show_playlist", [&] { _show_playlist(); });
        });
    }
    const QVector<PlaylistController::Entry> entries = lists.entries(place_.playlist);
    // Row i takes its kept title and artist from stored entry i, so both lists have to be in the
    // same order. Smart playlists have no stored entries; a track that cannot be read there shows
    // the model's fallback title.
    const QVector<PlaylistEntry> stored = info->smart ? QVector<PlaylistEntry>{} : lists.stored_entries(place_.playlist);
    QVector<PlaylistEntriesModel::Row> rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        PlaylistEntriesModel::Row row{entries[i].track_id, entries[i].missing, {}, {}};
        if (i < stored.size()) {
            row.kept_title = stored[i].title;
            row.kept_artist = stored[i].artist;
        }
        rows.append(row);
    }
    // Reordering and removing belong to saved playlists; a smart one lists
    // what its rule finds.
    playlist_view->setDragEnabled(!info->smart);
    playlist_view->setProperty("read_only", info->smart);
    playlist_view->entries().set_rows(std::move(rows));
    // Missing entries are counted here, so this number can be higher than the one play_playlist
    // announces.
    count->setText(QStringLiteral("%1 titre(s)").arg(entries.size()));
    // The surface is shown before the height is set, because _fit_playlist_view does nothing while
    // the view is not in the grid.
    _show_surface(playlist_view);
    _fit_playlist_view();
    status->setText(QStringLiteral("Playlist « %1 » : %2 titre(s).").arg(info->name).arg(entries.size()));
}

// Takes 8 pixels off the viewport's height, with a floor of 40: 600 gives 592, and 30 gives 40.
// The resize watcher calls it whatever the centre shows, hence the test that the view exists and
// is in the grid.
void VeloraMusicRizad::_fit_playlist_view()
{
    // The list scrolls itself, so it takes the visible height of the centre:
    // only the rows in view are ever read.
    if (playlist_view && grid->indexOf(playlist_view) >= 0)
        playlist_view->setFixedHeight(std::max(40, scroll->viewport()->height() - 8));
}
