#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>

#include "library/store/path_text.h"
#include "ui/card_grid_view.h"
#include "ui/main_window.h"
#include "ui/open_folder_win.h"
#include "ui/track_card.h"
#include "ui/track_text.h"

int VeloraMusicRizad::_card_row_height()
{
    int& measured = card_row_heights_[compact_layout_ ? 1 : 0];
    if (measured > 0)
        return measured;
    // Every row gets the height of a card with a favourite badge, a title on
    // two lines and an artist line on two lines, at the narrowest card width.
    TrackRow sample;
    sample.title = QStringLiteral("T");
    sample.artist = QStringLiteral("A\nA");
    sample.year = QStringLiteral("2000");
    sample.favorite = 1;
    TrackCard probe(sample);
    probe.set_compact(compact_layout_);
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    probe.setParent(cards_root);
    probe.ensurePolished();
    const QList<QWidget*> children = probe.findChildren<QWidget*>();
    for (QWidget* child : children)
        child->ensurePolished();
    int height = probe.heightForWidth(CardGridView::MIN_CARD_WIDTH);
    height = std::max(height, probe.sizeHint().height());
    measured = std::max(height, 1);
    return measured;
}

void VeloraMusicRizad::load_tracks(bool from_top)
{
    // The ids come from the catalogue in memory; full rows are read only for
    // the cards that get built.
    QVector<qint64> ids = _track_view_ids();
    playback_->set_queue(ids);
    const qsizetype n = ids.size();
    count->setText(count_text(n));
    status->setText(status_text(n));
    if (ids.isEmpty()) {
        if (card_view)
            card_view->set_result({}, {});
        if (!empty_label_) {
            empty_label_ = new QLabel(QStringLiteral("Aucun titre trouvé\nScanne un dossier ou change le filtre."));
            empty_label_->setAlignment(Qt::AlignCenter);
            empty_label_->setStyleSheet(QStringLiteral("color:#aaaaaa; font-size:15pt;"));
        }
        _show_surface(empty_label_);
        emit tracks_loaded(0);
        return;
    }

    if (!card_view) {
        card_view = new CardGridView(
            scroll, grid_column_count(scroll->viewport()->width()), _card_row_height(),
            [this](const TrackRow& row) { return _make_card(row); },
            [this](QWidget* card, const TrackRow& row) {
                static_cast<TrackCard*>(card)->show_track(row, library_->is_missing(row.id));
            });
        card_view->set_marker([](QWidget* card, bool selected) { static_cast<TrackCard*>(card)->set_selected(selected); });
    }
    _show_surface(card_view);

    qint64 target = ids.first();
    const std::optional<qint64> selected = playback_->selected_track_id();
    if (selected && ids.contains(*selected))
        target = *selected;
    LibraryController* library = library_.get();
    card_view->set_selected_id(target);
    card_view->set_result(std::move(ids), [library](qint64 id) { return library->read_track(id); },
                          from_top ? CardGridView::Place::Top : CardGridView::Place::Keep);
    select_track(target);
    emit tracks_loaded(n);
}

void VeloraMusicRizad::select_track(qint64 track_id)
{
    const std::optional<TrackRow> row = library_->read_track(track_id);
    if (!row)
        return;
    playback_->select_track(track_id);
    if (card_view)
        card_view->set_selected_id(track_id);
    // A search or a filter change selects anew; the panel keeps showing the
    // track that is loaded, playing or paused.
    const std::optional<qint64> loaded = playback_->loaded_track_id();
    if (loaded && *loaded != track_id)
        return;
    now_title->setText(display_title(*row));
    now_details->setText(_panel_text(*row));
    set_big_cover(row->cover_path);
}

std::optional<qint64> VeloraMusicRizad::_panel_track_id() const
{
    if (const std::optional<qint64> loaded = playback_->loaded_track_id())
        return loaded;
    return playback_->selected_track_id();
}

void VeloraMusicRizad::show_now_playing()
{
    const std::optional<qint64> id = _panel_track_id();
    if (!id)
        return;
    const std::optional<TrackRow> row = library_->read_track(*id);
    if (!row)
        return;
    now_title->setText(display_title(*row));
    now_details->setText(_panel_text(*row));
    set_big_cover(row->cover_path);
}

void VeloraMusicRizad::set_big_cover(const QString& path)
{
    const QSize box = cover_big->size();
    show_cover(cover_big, path, box, QStringLiteral("NO COVER"), 260);
}

void VeloraMusicRizad::open_folder_by_id(qint64 track_id)
{
    const std::optional<QString> path = library_->read_track_path(track_id);
    if (!path)
        return;
    // The folder is not checked: the file manager is left to complain, and a
    // failure to start it is not shown.
    const QString folder = QDir::toNativeSeparators(QFileInfo(*path).path());
#ifdef _WIN32
    shell_open_folder(reinterpret_cast<const wchar_t*>(folder.utf16()));
#else
    // Found through PATH, started without a shell and never waited for.
    // A folder whose name is not UTF-8 goes as a URL, which carries its bytes.
    const QByteArray native = native_path(folder);
    const QString target =
        native == folder.toUtf8() ? folder : QStringLiteral("file://") + QString::fromLatin1(native.toPercentEncoding("/"));
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
#endif
}

void VeloraMusicRizad::open_current_folder()
{
    if (const std::optional<qint64> selected = playback_->selected_track_id())
        open_folder_by_id(*selected);
}

QWidget* VeloraMusicRizad::_make_card(const TrackRow& row)
{
    auto* card = new TrackCard(row, library_->is_missing(row.id));
    card->set_compact(compact_layout_);
    // Each action carries the identifier, not the card: a rebuild started by
    // the action schedules the card for deletion while the handler runs.
    connect(card, &TrackCard::select_requested, this,
            [this](qint64 id) { run_action("select_track", [&] { select_track(id); }); });
    connect(card, &TrackCard::play_requested, this,
            [this](qint64 id) { run_action("play_track_by_id", [&] { playback_->play_track_by_id(id); }); });
    connect(card, &TrackCard::favorite_requested, this,
            [this](qint64 id) { run_action("toggle_favorite_by_id", [&] { toggle_favorite_by_id(id); }); });
    connect(card, &TrackCard::menu_requested, this, [this](qint64 id, const QPoint& at) {
        run_action("show_card_menu", [&] { show_card_menu(id, at); });
    });
    connect(card, &TrackCard::folder_requested, this,
            [this](qint64 id) { run_action("open_folder_by_id", [&] { open_folder_by_id(id); }); });
    return card;
}
