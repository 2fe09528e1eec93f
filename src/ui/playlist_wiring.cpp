// Playlist files in the window: import from a chooser, a drop or a launch.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "library/playlists/playlist_controller.h"
#include "playback/run_action.h"
#include "ui/main_window.h"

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
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!lists.find_by_name(candidate))
            return candidate;
    }
}
}  // namespace

void VeloraMusicRizad::choose_playlist_import()
{
    const QString start = last_playlist_dir_.isEmpty() ? folder_chooser_start(last_chosen_folder_) : last_playlist_dir_;
    const QString file = dialogs_->choose_open_file(IMPORT_TITLE, start, PLAYLIST_FILTER);
    if (file.isEmpty())
        return;
    last_playlist_dir_ = QFileInfo(file).absolutePath();
    import_playlists({file});
}

void VeloraMusicRizad::import_playlists(const QStringList& files)
{
    for (const QString& f : files)
        pending_imports_.append(QFileInfo(f).absoluteFilePath());
    if (shown_once_ && !importer_->busy())
        _start_next_import();
}

void VeloraMusicRizad::_start_next_import()
{
    while (!pending_imports_.isEmpty() && !importer_->busy()) {
        const QString file = pending_imports_.takeFirst();
        if (importer_->start(file))
            return;
    }
}

void VeloraMusicRizad::_finish_import(const PlaylistImportResult& result)
{
    qint64 id = 0;
    const QString file_name = QFileInfo(result.file).fileName();
    if (!result.error.isEmpty()) {
        status->setText(QStringLiteral("Playlist non importée : %1").arg(file_name));
        dialogs_->warning(IMPORT_TITLE,
                          QStringLiteral("Impossible d'importer « %1 » : %2").arg(file_name, result.error));
    } else {
        if (!result.entries.isEmpty())
            run_action("import_playlist", [&] {
                PlaylistController& lists = library_->playlists();
                id = lists.create_playlist(_free_name(lists, result.name));
                lists.add_entries(id, result.entries);
            });
        const QString summary = import_summary(result.import);
        status->setText(QStringLiteral("« %1 » : %2").arg(file_name, summary));
        QStringList text{summary + QLatin1Char('.')};
        text.append(import_notices(result.import));
        const QStringList lines = unmatched_lines(result.import);
        if (!lines.isEmpty())
            text.append(lines.size() == 1 ? QStringLiteral("Ce titre n'a pas été trouvé dans la bibliothèque :")
                                          : QStringLiteral("Ces titres n'ont pas été trouvés dans la bibliothèque :"));
        dialogs_->report(IMPORT_TITLE, text.join(QLatin1Char('\n')), lines);
    }
    emit playlist_import_done(id);
    _start_next_import();
}

void VeloraMusicRizad::dragEnterEvent(QDragEnterEvent* event)
{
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
    event->acceptProposedAction();
    // After the drop has returned to the source: the import may show a box.
    QTimer::singleShot(0, this, [this, files] { import_playlists(files); });
}
