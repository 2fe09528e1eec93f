// Switching voice mode on and off from the window, and the drain of the voice
// queue on the GUI thread.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "stand_in_recognizer.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "voice/voice_worker.h"
#include "voice/vosk_model.h"

namespace {

// Points ALSA at a configuration of the test's own for the test's length.
struct ScopedAlsaConfig {
    ScopedAlsaConfig(TempAppDir& dir, const char* text) : previous(qgetenv("ALSA_CONFIG_PATH"))
    {
        const QString config = dir.file(QStringLiteral("alsa.conf"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        file.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
    }
    ~ScopedAlsaConfig() { previous.isNull() ? qunsetenv("ALSA_CONFIG_PATH") : qputenv("ALSA_CONFIG_PATH", previous); }
    QByteArray previous;
};

// Switches voice on and off through the window's voice object, with a model and dialogs that stand
// in for the real ones. A test first sets dir.context().voice, the model folder and the dialog
// answers, then calls w(), which builds the window from that state. After that it toggles voice,
// or puts messages in the queue and calls process_voice_queue itself, and reads back the status
// text, the button's object name, the filter and the search field. The recorded dialogs and their
// answers are shared with the window, and TearDown stops the current worker before the window
// goes.
class VoiceMode : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // The window is built on first use, so a test first says what start-up
    // found of the voice stack.
    VeloraMusicRizad& w()
    {
        if (!window)
            make_window();
        return *window;
    }
    void make_window()
    {
        window = make_main_window(dir.context());
        window->set_dialogs(std::make_unique<RecordingDialogs>(recording));
        model = std::make_shared<StandInModel>();
        // The loader is replaced before a test can toggle voice, so the real library is not asked
        // for a model. It also notes the folder it was given.
        window->voice().voice_model_loader = [this](const QString& folder) {
            loaded_from = folder;
            return std::static_pointer_cast<VoskModel>(model);
        };
    }
    void TearDown() override
    {
        // A test that never got voice running has no worker to stop. The stop must be asked for
        // before the wait, since a capturing worker would otherwise run on until the 10 s are used
        // up.
        if (window && window->voice().voice_thread()) {
            window->voice().voice_thread()->request_stop();
            window->voice().voice_thread()->wait_finished(10000);
        }
    }
    // Voice on with the stand-in model, its worker then stopped so that
    // nothing but the test writes to the queue.
    void switch_on_quietly()
    {
        // The flag and the folder have to be in place before the first w() call, which builds the
        // window from this context.
        dir.context().voice.available = true;
        make_model_folder();
        w().voice().toggle_voice_mode();
        ASSERT_TRUE(w().voice().voice_enabled());
        // The worker is stopped directly and not by a toggle, so voice_enabled() stays true and
        // the queue can be drained as in a live session.
        w().voice().voice_thread()->request_stop();
        ASSERT_TRUE(w().voice().voice_thread()->wait_finished(10000));
        // The worker may have queued a phrase or a device error before it ended. Emptying the
        // queue makes sense only after the wait, when it can add nothing more.
        while (w().voice().voice_queue()->try_get()) {
        }
    }
    // With this folder present, switch-on goes to the model loader and does not offer the
    // download. The README's contents don't matter, because the replaced loader never opens the
    // folder.
    void make_model_folder()
    {
        const QString folder = QDir(dir.paths().models_dir).filePath(VOSK_FR_MODEL_NAME);
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(QStringLiteral("README")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString status() { return w().voice_status->text(); }
    QString button_look() { return w().voice_button->objectName(); }

    // Members are destroyed in reverse order, so the folder declared here outlives the window that
    // works in it.
    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;
    RecordingDialogs recording;  // shares its lists with the window's copy
    // Initialised from recording, so it must stay declared after it. The same goes for answers.
    std::shared_ptr<std::vector<ShownDialog>> shown = recording.shown;
    std::shared_ptr<std::deque<bool>> answers = recording.answers;
    std::shared_ptr<StandInModel> model;
    // Empty until the loader runs, which lets a test prove that no load was attempted.
    QString loaded_from;
};

// Start-up only looks for the speech library; the first switch-on loads it,
// and one that does not load is told as a missing one is.
TEST_F(VoiceMode, TheSpeechLibraryLoadsAtTheFirstSwitchOn)
{
    QFile broken(QDir(dir.paths().app_dir).filePath(QStringLiteral("libvosk.so")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared library");
    broken.close();
    detect_voice(dir.context());
    EXPECT_TRUE(dir.context().voice.available);
    EXPECT_FALSE(dir.context().voice.api) << "loaded at start-up";
    answers->push_back(false);  // refuse the model download
    w().voice().toggle_voice_mode();
    ASSERT_FALSE(shown->empty());
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Installer vocal"));
    EXPECT_TRUE((*shown)[0].text.contains(QStringLiteral("ne se charge pas"))) << (*shown)[0].text.toStdString();
    EXPECT_FALSE(w().voice().voice_enabled());
}

TEST_F(VoiceMode, MissingStackSaysWhatIsMissingThenOffersTheModel)
{
    const QString stack_error =
        QStringLiteral("la bibliothèque de reconnaissance vocale (libvosk.so) ne se charge pas : absente");
    dir.context().voice.available = false;
    dir.context().voice.stack_error = stack_error;
    answers->push_back(false);  // refuse the model download
    w().voice().toggle_voice_mode();

    // Fatal on a wrong count, because the indexed reads below would otherwise run past the end of
    // the list.
    ASSERT_EQ(shown->size(), 2u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("warning"));
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Installer vocal"));
    EXPECT_TRUE((*shown)[0].text.contains(stack_error));
    EXPECT_TRUE((*shown)[0].text.contains(QStringLiteral("Réinstalle le programme")));
    EXPECT_EQ((*shown)[1].kind, QStringLiteral("question"));
    EXPECT_EQ((*shown)[1].title, QStringLiteral("Modèle vocal"));
    EXPECT_EQ((*shown)[1].text,
              QStringLiteral("Télécharger le modèle français Vosk ?\n\nvosk-model-small-fr-0.22\nEnviron 40 Mo."));
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_FALSE(w().voice().voice_thread());
}

TEST_F(VoiceMode, AudioThatCannotStartIsReportedAtSwitchOnAndVoiceStaysOff)
{
    // A broken ALSA configuration makes PortAudio's initialisation fail, as
    // a damaged sound system would. Start-up no longer starts the audio
    // system, so the first switch-on is where this shows.
    const ScopedAlsaConfig broken(dir, "pcm.!default {{{ broken\n");

    dir.context().voice.available = true;  // the speech library loaded at start-up
    make_model_folder();
    w().voice().toggle_voice_mode();
    w().voice().toggle_voice_mode();  // a second try says the same

    ASSERT_EQ(shown->size(), 2u);
    for (const ShownDialog& box : *shown) {
        EXPECT_EQ(box.kind, QStringLiteral("warning"));
        EXPECT_EQ(box.title, QStringLiteral("Installer vocal"));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral(
            "Le vocal n'est pas disponible : la capture audio (PortAudio) ne s'initialise pas : ")))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("Réinstalle le programme")));
    }
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_FALSE(w().voice().voice_thread());
    EXPECT_TRUE(loaded_from.isEmpty()) << "no model is loaded without audio";
}

TEST_F(VoiceMode, NoMicrophoneIsSaidQuietlyAndNoModelIsOffered)
{
    // A sound card that plays and cannot record, and no JACK server: what a
    // machine without a microphone shows PortAudio.
    const ScopedAlsaConfig output_only(dir, "pcm.!default { type asym playback.pcm { type null } }\n");
    dir.context().voice.available = true;  // and no model yet: a download would be offered
    w();
    testing::internal::CaptureStderr();
    w().voice().toggle_voice_mode();
    w().voice().toggle_voice_mode();  // each press says the same, and nothing more
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "") << "the probing of the sound systems stays off standard error";
    EXPECT_TRUE(shown->empty()) << "no box, no download offered";
    EXPECT_EQ(status(), VoiceController::NO_MICROPHONE_TEXT);
    EXPECT_EQ(w().status->text(), QStringLiteral("Vocal impossible : aucun micro détecté."));
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_FALSE(w().voice().voice_thread());
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
    EXPECT_TRUE(w().voice().context().available) << "a microphone plugged in later is found at the next press";

    // The system's own sound configuration with no sound server: PortAudio
    // tries ALSA's devices and JACK, which have much to say.
    {
        const QByteArray saved_server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/velora-no-server");
        qunsetenv("ALSA_CONFIG_PATH");
        // (A machine with a capture device of its own has nothing to show here.)
        if (!probe_audio_input().has_input) {
            testing::internal::CaptureStderr();
            w().voice().toggle_voice_mode();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_TRUE(shown->empty());
            EXPECT_EQ(status(), VoiceController::NO_MICROPHONE_TEXT);
        }
        saved_server.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", saved_server);
    }

    w().voice().audio_probe = [] { return AudioInputProbe{QString(), true}; };
    answers->push_back(false);
    w().voice().toggle_voice_mode();
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Modèle vocal"));
}

TEST_F(VoiceMode, RefusedDownloadKeepsVoiceOffWithoutMessage)
{
    dir.context().voice.available = true;
    answers->push_back(false);
    w().voice().toggle_voice_mode();
    // The speech library counts as available here, so the question is the sole box; with the
    // library missing, a warning comes before it.
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("question"));
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_TRUE(loaded_from.isEmpty());
}

TEST_F(VoiceMode, ModelLoadFailureWarnsAndKeepsThePreviousModel)
{
    dir.context().voice.available = true;
    make_model_folder();
    w().voice().toggle_voice_mode();  // on with the stand-in model...
    w().voice().toggle_voice_mode();  // ...and off again
    // The model is still held after switch-off. The handle kept here is compared by identity
    // further down.
    const std::shared_ptr<VoskModel> previous = w().voice().voice_model();
    ASSERT_TRUE(previous);
    // The third toggle calls this loader even though a model is already held, so each switch-on in
    // this test loads afresh.
    w().voice().voice_model_loader = [](const QString&) -> std::shared_ptr<VoskModel> {
        throw std::runtime_error("fichier am/final.mdl absent");
    };
    w().voice().toggle_voice_mode();
    // The first two toggles showed nothing, so this single box belongs to the failed load.
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_EQ((*shown)[0].text, QStringLiteral("Impossible de charger le modèle : fichier am/final.mdl absent"));
    EXPECT_EQ(w().voice().voice_model(), previous);
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
}

TEST_F(VoiceMode, SwitchOnAndOffSetsLookAndText)
{
    dir.context().voice.available = true;
    make_model_folder();
    w().voice().toggle_voice_mode();
    EXPECT_EQ(loaded_from, QDir(dir.paths().models_dir).filePath(VOSK_FR_MODEL_NAME));
    EXPECT_TRUE(w().voice().voice_enabled());
    EXPECT_EQ(button_look(), QStringLiteral("VoiceActive"));
    // No event loop runs between the toggle and these checks, so the drain timer cannot fire and a
    // worker's device error cannot change the text first.
    EXPECT_EQ(status(),
              QStringLiteral("Vocal actif · dites : Velora lecture, Velora pause, Velora cherche Metallica..."));
    ASSERT_TRUE(w().voice().voice_drain_timer());
    EXPECT_TRUE(w().voice().voice_drain_timer()->isActive());
    EXPECT_EQ(w().voice().voice_drain_timer()->interval(), 200);
    EXPECT_TRUE(shown->empty());

    w().voice().toggle_voice_mode();
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_EQ(status(), QStringLiteral("Vocal arrêté."));
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
    // voice_thread() still gives the stopped worker after switch-off, which is what lets TearDown
    // and this line wait for it.
    EXPECT_TRUE(w().voice().voice_thread()->wait_finished(10000));
}

TEST_F(VoiceMode, QuickOffAndOnKeepsOneWorkerAndOneDrainChain)
{
    dir.context().voice.available = true;
    make_model_folder();
    auto wait_made = [&](int n) {
        // Polls for at most 300 x 10 ms = 3 s without processing events, so no drain can switch
        // voice off meanwhile. The count is read once more afterwards, in case it was reached
        // during the last sleep.
        for (int i = 0; i < 300 && model->stats->recognizers_made.load() < n; ++i)
            QThread::msleep(10);
        return model->stats->recognizers_made.load() >= n;
    };
    w().voice().toggle_voice_mode();
    // Kept in a variable because voice_thread() gives a different worker after the next switch-on.
    const auto first = w().voice().voice_thread();
    ASSERT_TRUE(wait_made(1));  // the first session is under way
    w().voice().toggle_voice_mode();
    w().voice().toggle_voice_mode();
    const auto second = w().voice().voice_thread();
    ASSERT_NE(first, second);
    // The first worker's token fell at the switch-off: it ends on its own,
    // and the second only begins once it has.
    EXPECT_TRUE(first->wait_finished(10000));
    ASSERT_TRUE(wait_made(2));
    w().voice().toggle_voice_mode();
    EXPECT_TRUE(second->wait_finished(10000));
    // The peak of 1 shows that the two sessions never held a recogniser at the same time, even
    // though the second was requested straight after the first was stopped.
    EXPECT_EQ(model->stats->most_alive_at_once.load(), 1);
    EXPECT_EQ(model->stats->recognizers_alive.load(), 0);
    int drain_timers = 0;
    // Counts the timers below the voice object that look like the drain timer, single-shot at 200
    // ms. A switch-on that added its own timer would bring the count to 2, and the queue would be
    // drained by two chains.
    for (QTimer* timer : w().voice().findChildren<QTimer*>())
        drain_timers += timer->isSingleShot() && timer->interval() == 200 ? 1 : 0;
    EXPECT_EQ(drain_timers, 1);
}

TEST_F(VoiceMode, ErrorStopsTheDrainAndLeavesLaterMessagesQueued)
{
    switch_on_quietly();
    // The error sits between two phrases: the one before it is carried out, the one after it stays
    // in the queue.
    w().voice().voice_queue()->put_heard(QStringLiteral("velora cherche abba"));
    w().voice().voice_queue()->put_error(QStringLiteral("Device unavailable"));
    w().voice().voice_queue()->put_heard(QStringLiteral("velora albums"));
    w().voice().process_voice_queue();

    EXPECT_EQ(w().search->text(), QStringLiteral("abba"));
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_EQ(status(), QStringLiteral("Erreur vocal."));
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("warning"));
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_EQ((*shown)[0].text, QStringLiteral("Device unavailable"));
    // The filter would be albums had the drain gone on past the error.
    EXPECT_EQ(w().active_filter(), QStringLiteral("all"));
    EXPECT_EQ(w().voice().voice_queue()->try_get(), (VoiceMessage{VoiceMessage::Kind::Heard, QStringLiteral("velora albums")}));
    // No timer and a stopped timer both mean that no further drain is due.
    EXPECT_TRUE(!w().voice().voice_drain_timer() || !w().voice().voice_drain_timer()->isActive());
}

TEST_F(VoiceMode, DrainAfterSwitchOffStillEmptiesTheQueue)
{
    ASSERT_FALSE(w().voice().voice_enabled());
    // The queue exists before voice was ever switched on, and one drain call handles both phrases
    // in order.
    w().voice().voice_queue()->put_heard(QStringLiteral("velora favoris"));
    w().voice().voice_queue()->put_heard(QStringLiteral("velora cherche abba"));
    w().voice().process_voice_queue();
    EXPECT_EQ(w().active_filter(), QStringLiteral("favorites"));
    EXPECT_EQ(w().search->text(), QStringLiteral("abba"));
    EXPECT_TRUE(w().voice().voice_queue()->empty());
    EXPECT_TRUE(!w().voice().voice_drain_timer() || !w().voice().voice_drain_timer()->isActive());
}

TEST_F(VoiceMode, LatePhraseAndLateErrorAreHandledAtTheNextSwitchOn)
{
    dir.context().voice.available = true;
    make_model_folder();
    // Queued before the session begins, to show that switch-on does not clear what is already
    // waiting.
    w().voice().voice_queue()->put_heard(QStringLiteral("velora cherche abba"));
    w().voice().toggle_voice_mode();
    ASSERT_TRUE(w().voice().voice_enabled());
    w().voice().process_voice_queue();
    EXPECT_EQ(w().search->text(), QStringLiteral("abba"));
    // Without a microphone the new worker may already have switched voice
    // off through the queue.
    if (w().voice().voice_enabled())
        w().voice().toggle_voice_mode();

    // An error left by a worker closing its stream switches the next
    // session off at its first drain.
    ASSERT_TRUE(w().voice().voice_thread()->wait_finished(10000));
    // Clears what the first session left, so that the old error put in next is at the head of the
    // queue. An error from the new worker can then only come behind it.
    while (w().voice().voice_queue()->try_get()) {
    }
    w().voice().voice_queue()->put_error(QStringLiteral("ancienne erreur"));
    w().voice().toggle_voice_mode();
    ASSERT_TRUE(w().voice().voice_enabled());
    w().voice().process_voice_queue();
    EXPECT_FALSE(w().voice().voice_enabled());
    EXPECT_EQ(status(), QStringLiteral("Erreur vocal."));
    ASSERT_FALSE(shown->empty());
    // The last box is read, not the first, because without a microphone the first session may
    // already have shown one.
    EXPECT_EQ(shown->back().text, QStringLiteral("ancienne erreur"));
}

TEST_F(VoiceMode, FailingCommandIsReportedOnceAndVoiceKeepsListening)
{
    switch_on_quietly();
    // One favourite, so that showing the favourites reads its row from the file.
    Database& db = w().library().database();
    // Written straight to the database, so the catalogue in memory does not know the row until it
    // is reloaded below.
    db.execute(QStringLiteral("INSERT INTO music_tracks (path, title, favorite) VALUES ('/m/a.mp3', 'A', 1)"));
    db.commit();
    w().library().reload_catalogue();
    w().library().close();  // every read of the catalogue file now fails
    w().voice().voice_queue()->put_heard(QStringLiteral("velora favoris"));
    w().voice().process_voice_queue();
    EXPECT_TRUE(status().startsWith(QStringLiteral("Commande vocale impossible : "))) << status().toStdString();
    EXPECT_TRUE(w().voice().voice_enabled());
    EXPECT_EQ(button_look(), QStringLiteral("VoiceActive"));
    EXPECT_TRUE(shown->empty());
    // The drain timer is running again after the failed command; without that, later phrases would
    // stay queued.
    ASSERT_TRUE(w().voice().voice_drain_timer());
    EXPECT_TRUE(w().voice().voice_drain_timer()->isActive());

    // The next phrase is heard and carried out.
    w().voice().voice_queue()->put_heard(QStringLiteral("velora cherche abba"));
    // The library is still closed here. The search phrase succeeds all the same, so one failing
    // command does not spoil the next.
    w().voice().process_voice_queue();
    EXPECT_EQ(w().search->text(), QStringLiteral("abba"));
    EXPECT_EQ(status(), QStringLiteral("Velora : cherche abba"));
}

}  // namespace
