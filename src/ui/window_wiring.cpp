// The window's wiring: controller signals to widgets, and the user actions
// that need a box or the shown result before they reach a controller.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>

#include "library/playlists/playlist_controller.h"
#include "library/store/album_order.h"
#include "ui/card_grid_view.h"
#include "ui/elided_label.h"
#include "ui/live_eq_bars.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/track_text.h"
#include "ui/vu_meter.h"
#include "voice/model_download.h"

// Shows a set of band gains on the sliders, their labels and the spectrum. The loop stops at the
// shortest of ten bands, the sliders and the values given, so a short vector leaves the remaining
// sliders as they were.
void VeloraMusicRizad::_show_eq(const QVector<double>& bands)
{
    for (int i = 0; i < 10 && i < eq_sliders.size() && i < bands.size(); ++i) {
        const int value = static_cast<int>(std::lround(bands[i]));
        // Setting a slider emits valueChanged, which would look like a user's move; the blocker
        // keeps the signal in, and an unchanged slider isn't touched at all.
        if (eq_sliders[i]->value() != value) {
            const QSignalBlocker blocker(eq_sliders[i]);  // restores the previous state
            eq_sliders[i]->setValue(value);
        }
        // The label is written even when the slider already had the value, so its text can't lag
        // behind.
        if (i < eq_value_labels.size() && eq_value_labels[i])
            eq_value_labels[i]->setText(QString::number(value));
    }
    // The spectrum gets the gains unrounded, while the sliders and labels show whole numbers.
    eq_visualizer->set_eq_bands(bands);
}

TrackLoudness playback_loudness(const TrackLevels& levels)
{
    TrackLoudness out;
    if (levels.figures) {
        const LoudnessFigures& f = *levels.figures;
        out.measured = MeasuredLevel{f.integrated_lufs, f.true_peak_dbtp};
        out.sound = SoundSpan{f.sound_start_ms, f.sound_end_ms, f.duration_ms};
    }
    if (levels.replay_gain.track_gain_db)
        out.replay_gain = ReplayGainLevel{*levels.replay_gain.track_gain_db, levels.replay_gain.track_peak};
    return out;
}

PlaybackController::TrackAccess library_track_access(LibraryController& library, LoudnessPass* loudness)
{
    LibraryController* lib = &library;
    PlaybackController::TrackAccess access;
    access.find = [lib](qint64 id) -> std::optional<PlayableTrack> {
        const std::optional<TrackRow> row = lib->read_track(id);
        if (!row)
            return std::nullopt;
        return PlayableTrack{row->id, row->path, row->title};
    };
    access.count_play = [lib](qint64 id) { lib->count_play(id); };
    access.album_slots = [lib](const QVector<qint64>& ids, QVector<int>& albums, QVector<int>& ranks) {
        lib->catalogue().album_slots(ids, albums, ranks);
    };
    // Levels and album order only shape how a track starts: when they
    // cannot be read, it starts as it would without them.
    access.album_successor = [lib](qint64 id) -> std::optional<qint64> {
        try {
            return album_successor(lib->database(), id);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Velora: ordre de l'album : %s\n", e.what());
            return std::nullopt;
        }
    };
    if (loudness) {
        access.loudness = [loudness](qint64 id) {
            try {
                return playback_loudness(loudness->levels(id));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Velora: volume du titre : %s\n", e.what());
                return TrackLoudness{};
            }
        };
        access.upcoming = [loudness](qint64 id) { loudness->prioritise(id); };
    }
    return access;
}

QString VeloraMusicRizad::_panel_text(const TrackRow& row)
{
    TrackLoudness levels;
    try {
        levels = playback_loudness(loudness_->levels(row.id));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: volume du titre : %s\n", e.what());
    }
    // A loaded track shows the gain its deck plays it at; another, the gain
    // it would start with.
    const double gain = playback_->gain_in_use(row.id).value_or(playback_->gain_for(levels));
    const std::optional<double> lufs =
        levels.measured ? std::optional<double>(levels.measured->integrated_lufs) : std::nullopt;
    const QString level = loudness_text(lufs, levels.replay_gain.has_value(), gain);
    return level.isEmpty() ? panel_details(row) : panel_details(row) + QStringLiteral(" • ") + level;
}

void VeloraMusicRizad::_wire_controllers()
{
    _wire_queue();
    PlaybackController* pb = playback_.get();
    LibraryController* lib = library_.get();
    PlaybackController::TrackAccess access = library_track_access(*lib, loudness_.get());
    // A play is written to the track's row: its card shows the new count
    // with the panel, not at the next rebuild of the grid.
    // A play is counted once heard, after the track started: the panel
    // shows the new count too when it shows that track.
    access.count_play = [this, lib](qint64 id) {
        lib->count_play(id);
        if (card_view)
            card_view->refresh_track(id);
        if (_panel_track_id() == id)
            show_now_playing();
    };
    pb->set_track_access(std::move(access));
    // Playback warns from the desktop's media controls, voice commands and
    // the end-of-track advance too: the box waits for the event loop, so
    // none of them waits on it.
    connect(pb, &PlaybackController::warning, this, [this](const PlaybackWarning& w) { _warn_later(w.title, w.text); });
    connect(pb, &PlaybackController::status_changed, status, &ElidedLabel::setText);
    connect(pb, &PlaybackController::play_button_text_changed, play_btn, &QPushButton::setText);
    connect(pb, &PlaybackController::playing_changed, this, [this](bool playing) {
        vu_meter->set_playing(playing);
        eq_visualizer->set_playing(playing);
    });
    connect(pb, &PlaybackController::master_volume_changed, this, [this](double v) {
        eq_visualizer->set_master_volume(v);
        // A volume set elsewhere (the desktop's controls) moves the slider
        // too, without sending the value back.
        const int percent = static_cast<int>(std::lround(v * 100.0));
        if (volume->value() != percent) {
            const QSignalBlocker block(volume);
            volume->setValue(percent);
        }
    });
    connect(pb, &PlaybackController::position_changed, this, [this](qint64 position, qint64 length) {
        progress->setRange(0, static_cast<int>(std::min<qint64>(length, INT_MAX)));
        if (!progress->isSliderDown())
            progress->setValue(static_cast<int>(std::min(position, length)));
    });
    connect(pb, &PlaybackController::position_reset, this, [this] {
        progress->setValue(0);
        // Stopped: the panel goes back to the selected track.
        show_now_playing();
    });
    connect(pb, &PlaybackController::time_text_changed, time_label, &QLabel::setText);
    connect(pb, &PlaybackController::now_playing_changed, this, [this](qint64 id) { select_track(id); });
    connect(pb, &PlaybackController::automix_changed, this, [this](bool on) {
        automix_btn->setText(on ? QStringLiteral("🔥 AUTO MIX ON") : QStringLiteral("Auto Mix OFF"));
        set_style_name(automix_btn, on ? QStringLiteral("AutoMixOn") : QStringLiteral("AutoMixOff"));
    });
    connect(pb, &PlaybackController::eq_changed, this, &VeloraMusicRizad::_show_eq);
    connect(pb, &PlaybackController::automix_changed, end_mix_check, &QCheckBox::setEnabled);
    connect(pb, &PlaybackController::levels_changed, this, [this] { show_now_playing(); });

    LoudnessPass* pass = loudness_.get();
    connect(pass, &LoudnessPass::track_measured, this, [this, pb](qint64 id) {
        pb->loudness_measured(id);
        if (_panel_track_id() == id)
            show_now_playing();
    });
    connect(pb, &PlaybackController::playing_changed, pass, &LoudnessPass::set_playing);
    connect(pass, &LoudnessPass::write_failed, this, [this](const QString& reason) {
        status->setText(QStringLiteral("Mesures de volume non enregistrées : %1").arg(reason));
    });
    connect(pass, &LoudnessPass::progress, this, [this](int done, int total) {
        // A scan's own progress has the line meanwhile.
        if (library_->scanning() || total <= 0)
            return;
        const QString text = done < total
                                 ? loudness_progress_text(done, total)
                                 : QStringLiteral("Analyse du volume terminée : %1 titre(s).").arg(french_count(total));
        // The tracks a background pass just added are measured next: its
        // summary stays on the line until something else takes it.
        const QString lead = library_note_ + QStringLiteral(" · ");
        const bool keep_note = !library_note_.isEmpty() &&
                               (status->text() == library_note_ || status->text().startsWith(lead));
        status->setText(keep_note ? lead + text : text);
    });

    connect(lib, &LibraryController::scan_progress, this, [this](qsizetype i, qsizetype total, const QString& name) {
        status->setText(QStringLiteral("Scan %1/%2 : %3").arg(i).arg(total).arg(name));
    });
    connect(lib, &LibraryController::scan_nothing_found, this, [this] {
        dialogs().information(QStringLiteral("Scan musique"), QStringLiteral("Aucun fichier audio trouvé."));
    });
    connect(lib, &LibraryController::scan_failed, this, [this](const QString& reason) {
        status->setText(QStringLiteral("Échec du scan : %1").arg(reason));
        dialogs().warning(QStringLiteral("Scan musique"),
                          QStringLiteral("Le scan a échoué : rien n'a été enregistré, la bibliothèque est "
                                         "restée telle qu'avant.\n\n%1")
                              .arg(reason));
    });
    connect(lib, &LibraryController::catalogue_reload_failed, this, [this](const QString& reason) {
        status->setText(QStringLiteral("Bibliothèque non relue : %1").arg(reason));
    });
    // A pass in the background: the grid shows its rows (and marks) and one
    // line says what changed; a pass that changed nothing says nothing.
    connect(lib, &LibraryController::library_updated, this, [this](const LibraryUpdate& update) {
        run_action("load_tracks", [&] { load_tracks(); });
        library_note_ = library_update_text(update);
        status->setText(library_note_);
    });
    connect(lib, &LibraryController::watch_limit_reached, this, [this] {
        status->setText(QStringLiteral("Trop de dossiers à surveiller pour le système : la bibliothèque est "
                                       "relue toutes les 5 minutes."));
    });
    // A favourite or a play that could not be written yet: kept, tried again.
    connect(lib, &LibraryController::write_failed, this, [this](const QString& text) { status->setText(text); });
    connect(lib, &LibraryController::refresh_failed, this, [this](const QString& reason) {
        status->setText(QStringLiteral("Bibliothèque non mise à jour : %1").arg(reason));
    });
    connect(lib, &LibraryController::scan_finished, this, [this](int added, int updated, int duplicates) {
        load_tracks();
        QString text = QStringLiteral("%1 titre(s) ajouté(s)\n%2 titre(s) mis à jour").arg(added).arg(updated);
        // Said only when it happened, so that no file goes missing unexplained.
        if (duplicates > 0)
            text += QStringLiteral("\n%1 doublon(s) ignoré(s)").arg(duplicates);
        dialogs().information(QStringLiteral("Scan terminé"), text);
    });

    VoiceController* vc = voice_.get();
    vc->ask = [this](const QString& title, const QString& text) { return dialogs().question(title, text); };
    connect(vc, &VoiceController::warning, this, [this](const VoiceWarning& w) { dialogs().warning(w.title, w.text); });
    connect(vc, &VoiceController::status_changed, voice_status, &ElidedLabel::setText);
    connect(vc, &VoiceController::microphone_missing, this,
            [this] { status->setText(QStringLiteral("Vocal impossible : aucun micro détecté.")); });
    connect(vc, &VoiceController::active_changed, this, [this](bool active) {
        set_style_name(voice_button, active ? QStringLiteral("VoiceActive") : QStringLiteral("SideTiny"));
    });
    connect(vc, &VoiceController::command, this, [this](VoiceAction action, const QString& argument) {
        // A command that fails is reported once on the voice status line;
        // voice mode keeps listening for the next one.
        try {
            _run_voice_command(action, argument);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Velora: handle_voice_command : %s\n", e.what());
            voice_status->setText(QStringLiteral("Commande vocale impossible : %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            std::fprintf(stderr, "Velora: handle_voice_command : erreur inconnue\n");
            voice_status->setText(QStringLiteral("Commande vocale impossible : erreur inconnue"));
        }
    });
    connect(vc, &VoiceController::download_started, this, [this, vc] {
        // The window stays alive while the archive arrives: a modal box shows
        // the bytes received, and its button cancels.
        download_progress = new QProgressDialog(QStringLiteral("Téléchargement du modèle vocal…"),
                                                QStringLiteral("Annuler"), 0, 0, this);
        download_progress->setWindowTitle(QStringLiteral("Modèle vocal"));
        download_progress->setWindowModality(Qt::ApplicationModal);
        download_progress->setMinimumDuration(0);
        download_progress->setAutoClose(false);
        download_progress->setAutoReset(false);
        connect(download_progress, &QProgressDialog::canceled, vc, &VoiceController::cancel_download);
        download_progress->show();
    });
    connect(vc, &VoiceController::download_progress, this, [this](qint64 received, qint64 total) {
        if (!download_progress)
            return;
        // Text first: setValue on a modal dialog processes events, and a
        // newer figure may be shown from inside it.
        if (total > 0) {
            download_progress->setLabelText(QStringLiteral("Téléchargement du modèle vocal…\n%1 reçus sur %2")
                                                .arg(format_download_size(received), format_download_size(total)));
            download_progress->setMaximum(1000);
            download_progress->setValue(static_cast<int>(received * 1000 / total));
        } else {
            download_progress->setLabelText(
                QStringLiteral("Téléchargement du modèle vocal…\n%1 reçus").arg(format_download_size(received)));
        }
    });
    connect(vc, &VoiceController::download_extracting, this, [this] {
        if (!download_progress)
            return;
        download_progress->setCancelButton(nullptr);
        download_progress->setLabelText(QStringLiteral("Décompression du modèle vocal…"));
    });
    connect(vc, &VoiceController::download_ended, this, [this] {
        delete download_progress;
        download_progress = nullptr;
    });
}

void VeloraMusicRizad::_warn_later(const QString& title, const QString& text)
{
    // The same warning waiting or on screen is not shown twice.
    const QPair<QString, QString> shown{title, text};
    if (warning_on_screen_ == shown || pending_warnings_.contains(shown))
        return;
    pending_warnings_.append(shown);
    if (pending_warnings_.size() == 1 && !warning_on_screen_)
        QTimer::singleShot(0, this, [this] { _show_pending_warnings(); });
}

void VeloraMusicRizad::_show_pending_warnings()
{
    // Warnings that come while a box is open wait for it and follow in order.
    while (!pending_warnings_.isEmpty()) {
        warning_on_screen_ = pending_warnings_.takeFirst();
        dialogs().warning(warning_on_screen_->first, warning_on_screen_->second);
        warning_on_screen_.reset();
    }
}

void VeloraMusicRizad::_run_voice_command(VoiceAction action, const QString& argument)
{
    switch (action) {
    case VoiceAction::None:
    case VoiceAction::Unknown:
        break;
    case VoiceAction::Pause:
        playback_->voice_pause_current_deck();
        break;
    case VoiceAction::TogglePlay:
        playback_->toggle_play();
        break;
    case VoiceAction::Stop:
        playback_->stop_playback();
        break;
    case VoiceAction::Next:
        playback_->next_track();
        break;
    case VoiceAction::Previous:
        playback_->previous_track();
        break;
    case VoiceAction::Search:
        search->setText(argument);
        break;
    case VoiceAction::ClearSearch:
        search->clear();
        break;
    case VoiceAction::FilterFavorites:
        set_filter(QStringLiteral("favorites"));
        break;
    case VoiceAction::FilterAlbums:
        set_filter(QStringLiteral("albums"));
        break;
    case VoiceAction::FilterArtists:
        set_filter(QStringLiteral("artists"));
        break;
    case VoiceAction::FilterRecent:
        set_filter(QStringLiteral("recent"));
        break;
    case VoiceAction::FilterAll:
        set_filter(QStringLiteral("all"), true);
        break;
    case VoiceAction::Diagnose:
        diagnose_library();
        break;
    case VoiceAction::Shuffle:
        playback_->cycle_shuffle_mode();
        break;
    case VoiceAction::Repeat:
        playback_->cycle_repeat_mode();
        break;
    case VoiceAction::PlayPlaylist: {
        // Named as the search folds: « playlist ete » finds « Été ».
        PlaylistController& lists = library_->playlists();
        const std::optional<qint64> id = lists.find_by_name(argument);
        const QVector<qint64> ids = id ? lists.playable_ids(*id) : QVector<qint64>();
        if (!id) {
            voice_status->setText(QStringLiteral("Playlist introuvable : %1").arg(argument));
        } else if (ids.isEmpty()) {
            voice_status->setText(QStringLiteral("Playlist vide : %1").arg(lists.playlist(*id)->name));
        } else {
            lists.set_active(*id);
            playback_->play_all(ids);
        }
        break;
    }
    }
}

void VeloraMusicRizad::scan_folder()
{
    // TagLib is linked into this build, so the tag reader is always there and
    // there is nothing to offer to install. During a scan (its status line
    // shows it) the button does nothing.
    if (library_->scanning())
        return;
    const QString folder = dialogs().choose_folder(QStringLiteral("Choisir un dossier contenant de la musique"),
                                                   folder_chooser_start(last_chosen_folder_));
    if (folder.isEmpty())
        return;
    last_chosen_folder_ = folder;
    library_->scan_folder(folder);
}

void VeloraMusicRizad::manage_library_folders()
{
    // During a scan (its status line shows it) the button does nothing, as
    // "Scanner musique" does.
    if (library_->scanning())
        return;
    // The box comes back after a folder is removed, for the next one.
    for (;;) {
        const FolderChoice choice =
            dialogs().library_folders(QStringLiteral("Dossiers de la bibliothèque"), library_->library_folders());
        if (choice.action == FolderChoice::Action::Close || choice.folder.isEmpty())
            return;
        const QString shown = QDir::toNativeSeparators(choice.folder);
        if (choice.action == FolderChoice::Action::Rescan) {
            if (library_->scanning())
                return;
            ScanOptions options;
            options.full = true;
            library_->scan_folder(choice.folder, options);
            return;
        }
        const qsizetype tracks = library_->count_folder_tracks(choice.folder);
        const bool remove_tracks =
            tracks > 0 &&
            dialogs().question(QStringLiteral("Retirer le dossier"),
                               QStringLiteral("« %1 » ne sera plus suivi.\n\nRetirer aussi ses %2 titre(s) de la "
                                              "bibliothèque ? Leurs favoris et leurs lectures seront perdus.\n\n"
                                              "Non : les titres restent dans la bibliothèque.")
                                   .arg(shown)
                                   .arg(tracks));
        const qsizetype removed = library_->forget_folder(choice.folder, remove_tracks);
        if (removed > 0)
            load_tracks();
        status->setText(removed > 0
                            ? QStringLiteral("Dossier retiré, avec ses %1 titre(s).").arg(removed)
                            : QStringLiteral("Dossier retiré ; ses titres restent dans la bibliothèque."));
    }
}

void VeloraMusicRizad::diagnose_library()
{
    const LibraryHealth health = library_->diagnose_library();
    dialogs().information(QStringLiteral("Diagnostic bibliothèque"), health_report_text(health));
}

void VeloraMusicRizad::play_all_visible()
{
    // The ids come from a fresh search with the current text and filter, not from the cards, so
    // playback gets what matches at this moment.
    playback_->play_all(library_->search_ids(search->text(), active_filter_));
}

void VeloraMusicRizad::toggle_favorite_by_id(qint64 track_id)
{
    // When the library reports that nothing was toggled, the selection and the list stay as they
    // are.
    if (!library_->toggle_favorite_by_id(track_id))
        return;
    // Selecting before reloading means that anything in the reload that looks at the selection
    // finds the toggled track.
    playback_->set_selected_track_id(track_id);
    load_tracks();
}
