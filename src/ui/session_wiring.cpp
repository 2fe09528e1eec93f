// The session: what the player was left with comes back at the next start
// (volume, equalizer, modes, what plays next, the track loaded, paused where
// it was), and every change is saved off the window's thread within a
// second or so.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "library/store/session_store.h"
#include "ui/main_window.h"

namespace {
// Changes are gathered this long before they are written: a slider drag is
// one write, not one a pixel, and a kill loses at most this much.
constexpr int SAVE_DELAY_MS = 1000;
}  // namespace

void VeloraMusicRizad::_restore_session()
{
    if (context_.forget_session) {
        library_->clear_player_state();
        return;
    }
    const SessionValues values = library_->read_player_state();
    if (values.isEmpty())
        return;  // a first start: the defaults
    QStringList dropped;
    LibraryController* lib = library_.get();
    const PlayerSession s =
        decode_player_session(values, [lib](qint64 id) { return lib->catalogue().contains(id); }, &dropped);
    // Through the widgets, so each shows what it set.
    if (s.volume_percent)
        volume->setValue(*s.volume_percent);
    if (s.eq_preset)
        eq_combo->setCurrentText(*s.eq_preset);
    if (s.eq_bands)
        for (int i = 0; i < s.eq_bands->size() && i < eq_sliders.size(); ++i)
            eq_sliders[i]->setValue((*s.eq_bands)[i]);
    if (s.automix && *s.automix != playback_->crossfade_enabled())
        automix_btn->click();
    if (s.crossfade_ms)
        if (const int at = crossfade_combo->findData(*s.crossfade_ms); at >= 0)
            crossfade_combo->setCurrentIndex(at);
    if (s.equal_loudness)
        equal_loudness_check->setChecked(*s.equal_loudness);
    if (s.end_mix)
        end_mix_check->setChecked(*s.end_mix);
    if (s.queue && !playback_->restore_queue_state(*s.queue))
        dropped.append(QStringLiteral("ordre de lecture"));
    if (s.track)
        playback_->load_paused(*s.track, s.position_ms);
    if (!dropped.isEmpty()) {
        // Said once the start's own status lines are out.
        const QString text = QStringLiteral("Session précédente : ignoré(s) : ") + dropped.join(QStringLiteral(", ")) +
                             QStringLiteral(".");
        QTimer::singleShot(0, this, [this, text] { status->setText(text); });
    }
}

void VeloraMusicRizad::_start_saving_session()
{
    QPointer<VeloraMusicRizad> window(this);
    session_saver_ = std::make_unique<SessionSaver>(
        library_->database_file(),
        [window](const QString& reason) {
            QMetaObject::invokeMethod(
                window,
                [window, reason] {
                    if (window)
                        window->status->setText(QStringLiteral("État du lecteur non enregistré : ") + reason);
                },
                Qt::QueuedConnection);
        },
        [] {});
    session_timer_ = new QTimer(this);
    session_timer_->setSingleShot(true);
    session_timer_->setInterval(SAVE_DELAY_MS);
    connect(session_timer_, &QTimer::timeout, this, [this] { run_action("save_session", [&] { save_session(); }); });
    const auto changed = [this] {
        if (!session_timer_->isActive())
            session_timer_->start();
    };
    PlaybackController* pb = playback_.get();
    connect(pb, &PlaybackController::master_volume_changed, this, changed);
    connect(pb, &PlaybackController::eq_changed, this, changed);
    connect(pb, &PlaybackController::automix_changed, this, changed);
    connect(pb, &PlaybackController::levels_changed, this, changed);
    connect(pb, &PlaybackController::shuffle_changed, this, changed);
    connect(pb, &PlaybackController::repeat_changed, this, changed);
    connect(pb, &PlaybackController::queue_changed, this, changed);
    connect(pb, &PlaybackController::now_playing_changed, this, changed);
    // While a track plays, its position: saved once a second at most.
    connect(pb, &PlaybackController::position_changed, this, changed);
    connect(crossfade_combo, &QComboBox::currentIndexChanged, this, changed);
    connect(eq_combo, &QComboBox::currentTextChanged, this, changed);
    connect(equal_loudness_check, &QCheckBox::toggled, this, changed);
    connect(end_mix_check, &QCheckBox::toggled, this, changed);
}

void VeloraMusicRizad::save_session()
{
    if (!session_saver_)
        return;
    PlayerSession s = playback_->session();
    s.eq_preset = eq_combo->currentText();
    const SessionValues now = encode_player_session(s);
    // Only what changed goes to the disk: the list of a big library is a
    // blob of a megabyte, written when it changes, not with each position.
    SessionValues changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (saved_session_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    saved_session_ = now;
    session_saver_->save(changed);
}

void VeloraMusicRizad::_stop_saving_session()
{
    if (!session_saver_)
        return;
    session_timer_->stop();
    save_session();
    session_saver_.reset();  // writes what waits, then ends its thread
}
