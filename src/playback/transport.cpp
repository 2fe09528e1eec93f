#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "engine/vlc_binding.h"
#include "playback/playback_logic.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/vu_meter.h"

void VeloraMusicRizad::play_track_by_id(qint64 track_id)
{
    const std::optional<TrackRow> row = read_track(conn, track_id);
    if (!row)
        return;
    if (!QFileInfo::exists(row->path)) {
        dialogs().warning(QStringLiteral("Lecture"), QStringLiteral("Le fichier audio est introuvable."));
        return;
    }
    selected_track_id = track_id;
    const qsizetype position = playlist_ids.indexOf(track_id);
    if (position >= 0)
        playlist_index = static_cast<int>(position);

    // Both ways of starting ask for the engine first and return after its
    // warning; a media that cannot be made throws and ends the command here.
    if (crossfade_enabled && is_current_playing() && !current_path().isEmpty())
        _play_with_crossfade(row->path);
    else
        _play_direct_on_active_deck(row->path);

    count_play(conn, track_id);
    select_track(track_id);
    const QString title = row->title.isEmpty() ? QFileInfo(row->path).completeBaseName() : row->title;
    if (status)
        status->setText(QStringLiteral("Lecture : ") + title);
}

void VeloraMusicRizad::play_all_visible()
{
    const QVector<TrackRow> rows = fetch_rows();
    playlist_ids.clear();
    for (const TrackRow& row : rows)
        playlist_ids.append(row.id);
    if (playlist_ids.isEmpty())
        return;
    playlist_index = 0;
    play_track_by_id(playlist_ids.first());
}

void VeloraMusicRizad::toggle_play()
{
    if (!ensure_vlc_ready())
        return;
    auto player = current_player();
    if (is_current_playing()) {
        player->pause();
        _deck_seen_playing = nullptr;
        if (play_btn)
            play_btn->setText(QStringLiteral("Lecture"));
        return;
    }
    if (selected_track_id && current_path().isEmpty()) {
        play_track_by_id(*selected_track_id);
        return;
    }
    // After "Stop" the deck was left at 0: it resumes at the listening volume.
    apply_audio_volume();
    player->play();
    if (play_btn)
        play_btn->setText(QStringLiteral("Pause"));
}

void VeloraMusicRizad::next_track()
{
    if (playlist_ids.isEmpty())
        return;
    playlist_index = wrap_index(playlist_index + 1, static_cast<int>(playlist_ids.size()));
    play_track_by_id(playlist_ids[playlist_index]);
}

void VeloraMusicRizad::previous_track()
{
    if (playlist_ids.isEmpty())
        return;
    playlist_index = wrap_index(playlist_index - 1, static_cast<int>(playlist_ids.size()));
    play_track_by_id(playlist_ids[playlist_index]);
}

void VeloraMusicRizad::seek_current(int position)
{
    if (!vlc_ready)
        return;
    try {
        if (auto player = current_player())
            player->set_time(position);
    } catch (...) {
    }
}

void VeloraMusicRizad::update_time()
{
    QString text = QStringLiteral("00:00 / 00:00");
    if (vlc_ready) {
        try {
            if (auto player = current_player())
                text = time_label_text(player->get_time(), player->get_length());
        } catch (...) {
            text = QStringLiteral("00:00 / 00:00");
        }
    }
    if (time_label)
        time_label->setText(text);
}

void VeloraMusicRizad::poll_audio_progress()
{
    if (!vlc_ready)
        return;
    auto player = current_player();
    if (!player)
        return;
    try {
        const bool deck_playing = player->is_playing();
        const bool ended_by_itself = !deck_playing && _deck_seen_playing == player.get();
        _deck_seen_playing = deck_playing ? player.get() : nullptr;
        const bool playing = deck_playing || (crossfade_timer && crossfade_timer->isActive());
        if (vu_meter)
            vu_meter->set_playing(playing);
        if (eq_visualizer) {
            eq_visualizer->set_playing(playing);
            eq_visualizer->set_master_volume(master_volume);
        }
        const qint64 length = std::max<qint64>(0, player->get_length());
        const qint64 position = std::max<qint64>(0, player->get_time());
        if (length > 0 && progress) {
            progress->setRange(0, static_cast<int>(std::min<qint64>(length, INT_MAX)));
            if (!progress->isSliderDown())
                progress->setValue(static_cast<int>(std::min(position, length)));
        }
        update_time();
        if (should_schedule_advance(length, position, _end_guard, deck_playing, ended_by_itself)) {
            _end_guard = true;
            QTimer::singleShot(END_ADVANCE_DELAY_MS, this,
                               [this] { run_action("next_track", [&] { next_track(); }); });
        }
        if (should_clear_end_guard(length, position))
            _end_guard = false;
    } catch (...) {
        // A failed poll ends quietly; the next one comes 250 ms later.
    }
}
