// Switching voice mode on and off from the window, and the drain of the voice
// queue on the GUI thread.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "stand_in_recognizer.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "voice/voice_worker.h"
#include "voice/vosk_model.h"

namespace {

class VoiceMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        saved_available = VOICE_AVAILABLE;
        saved_error = VOICE_STACK_ERROR;
        window = std::make_unique<VeloraMusicRizad>();
        auto recording = std::make_unique<RecordingDialogs>();
        shown = recording->shown;
        answers = recording->answers;
        window->set_dialogs(std::move(recording));
        model = std::make_shared<StandInModel>();
        window->voice_model_loader = [this](const QString& folder) {
            loaded_from = folder;
            return std::static_pointer_cast<VoskModel>(model);
        };
    }
    void TearDown() override
    {
        if (window->voice_thread) {
            window->voice_thread->request_stop();
            window->voice_thread->wait_finished(3000);
        }
        VOICE_AVAILABLE = saved_available;
        VOICE_STACK_ERROR = saved_error;
    }
    void make_model_folder()
    {
        const QString folder = QDir(MODELS_DIR).filePath(VOSK_FR_MODEL_NAME);
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(QStringLiteral("README")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString status() const { return window->voice_status->text(); }
    QString button_look() const { return window->voice_button->objectName(); }

    TempAppDir dir;
    bool saved_available = false;
    QString saved_error;
    std::unique_ptr<VeloraMusicRizad> window;
    std::shared_ptr<std::vector<ShownDialog>> shown;
    std::shared_ptr<std::deque<bool>> answers;
    std::shared_ptr<StandInModel> model;
    QString loaded_from;
};

TEST_F(VoiceMode, MissingStackSaysWhatIsMissingThenOffersTheModel)
{
    VOICE_AVAILABLE = false;
    VOICE_STACK_ERROR = QStringLiteral("la bibliothèque de reconnaissance vocale (libvosk.so) ne se charge pas : absente");
    answers->push_back(false);  // refuse the model download
    window->toggle_voice_mode();

    ASSERT_EQ(shown->size(), 2u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("warning"));
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Installer vocal"));
    EXPECT_TRUE((*shown)[0].text.contains(VOICE_STACK_ERROR));
    EXPECT_TRUE((*shown)[0].text.contains(QStringLiteral("Réinstalle le programme")));
    EXPECT_EQ((*shown)[1].kind, QStringLiteral("question"));
    EXPECT_EQ((*shown)[1].title, QStringLiteral("Modèle vocal"));
    EXPECT_EQ((*shown)[1].text,
              QStringLiteral("Télécharger le modèle français Vosk ?\n\nvosk-model-small-fr-0.22\nEnviron 40 Mo."));
    EXPECT_FALSE(window->voice_enabled);
    EXPECT_FALSE(window->voice_thread);
}

TEST_F(VoiceMode, RefusedDownloadKeepsVoiceOffWithoutMessage)
{
    VOICE_AVAILABLE = true;
    answers->push_back(false);
    window->toggle_voice_mode();
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("question"));
    EXPECT_FALSE(window->voice_enabled);
    EXPECT_TRUE(loaded_from.isEmpty());
}

TEST_F(VoiceMode, ModelLoadFailureWarnsAndKeepsThePreviousModel)
{
    VOICE_AVAILABLE = true;
    make_model_folder();
    auto previous = std::make_shared<StandInModel>();
    window->voice_model = previous;
    window->voice_model_loader = [](const QString&) -> std::shared_ptr<VoskModel> {
        throw std::runtime_error("fichier am/final.mdl absent");
    };
    window->toggle_voice_mode();
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_EQ((*shown)[0].text, QStringLiteral("Impossible de charger le modèle : fichier am/final.mdl absent"));
    EXPECT_EQ(window->voice_model, previous);
    EXPECT_FALSE(window->voice_enabled);
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
}

TEST_F(VoiceMode, SwitchOnAndOffSetsLookAndText)
{
    VOICE_AVAILABLE = true;
    make_model_folder();
    window->toggle_voice_mode();
    EXPECT_EQ(loaded_from, QDir(MODELS_DIR).filePath(VOSK_FR_MODEL_NAME));
    EXPECT_TRUE(window->voice_enabled);
    EXPECT_EQ(button_look(), QStringLiteral("VoiceActive"));
    EXPECT_EQ(status(),
              QStringLiteral("Vocal actif · dites : Velora lecture, Velora pause, Velora cherche Metallica..."));
    ASSERT_TRUE(window->voice_drain_timer);
    EXPECT_TRUE(window->voice_drain_timer->isActive());
    EXPECT_EQ(window->voice_drain_timer->interval(), 200);
    EXPECT_TRUE(shown->empty());

    window->toggle_voice_mode();
    EXPECT_FALSE(window->voice_enabled);
    EXPECT_EQ(status(), QStringLiteral("Vocal arrêté."));
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
    EXPECT_TRUE(window->voice_thread->wait_finished(3000));
}

TEST_F(VoiceMode, QuickOffAndOnKeepsOneWorkerAndOneDrainChain)
{
    VOICE_AVAILABLE = true;
    make_model_folder();
    auto wait_made = [&](int n) {
        for (int i = 0; i < 300 && model->stats->recognizers_made.load() < n; ++i)
            QThread::msleep(10);
        return model->stats->recognizers_made.load() >= n;
    };
    window->toggle_voice_mode();
    const auto first = window->voice_thread;
    ASSERT_TRUE(wait_made(1));  // the first session is under way
    window->toggle_voice_mode();
    window->toggle_voice_mode();
    const auto second = window->voice_thread;
    ASSERT_NE(first, second);
    // The first worker's token fell at the switch-off: it ends on its own,
    // and the second only begins once it has.
    EXPECT_TRUE(first->wait_finished(3000));
    ASSERT_TRUE(wait_made(2));
    window->toggle_voice_mode();
    EXPECT_TRUE(second->wait_finished(3000));
    EXPECT_EQ(model->stats->most_alive_at_once.load(), 1);
    EXPECT_EQ(model->stats->recognizers_alive.load(), 0);
    int drain_timers = 0;
    for (QTimer* timer : window->findChildren<QTimer*>())
        drain_timers += timer->isSingleShot() && timer->interval() == 200 ? 1 : 0;
    EXPECT_EQ(drain_timers, 1);
}

TEST_F(VoiceMode, ErrorStopsTheDrainAndLeavesLaterMessagesQueued)
{
    window->voice_enabled = true;
    window->voice_queue->put(QStringLiteral("velora cherche abba"));
    window->voice_queue->put(QStringLiteral("__ERROR__:Device unavailable"));
    window->voice_queue->put(QStringLiteral("velora albums"));
    window->process_voice_queue();

    EXPECT_EQ(window->search->text(), QStringLiteral("abba"));
    EXPECT_FALSE(window->voice_enabled);
    EXPECT_EQ(status(), QStringLiteral("Erreur vocal."));
    EXPECT_EQ(button_look(), QStringLiteral("SideTiny"));
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("warning"));
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_EQ((*shown)[0].text, QStringLiteral("Device unavailable"));
    EXPECT_EQ(window->active_filter, QStringLiteral("all"));
    EXPECT_EQ(window->voice_queue->try_get(), QStringLiteral("velora albums"));
    EXPECT_TRUE(!window->voice_drain_timer || !window->voice_drain_timer->isActive());
}

TEST_F(VoiceMode, DrainAfterSwitchOffStillEmptiesTheQueue)
{
    window->voice_enabled = false;
    window->voice_queue->put(QStringLiteral("velora favoris"));
    window->voice_queue->put(QStringLiteral("velora cherche abba"));
    window->process_voice_queue();
    EXPECT_EQ(window->active_filter, QStringLiteral("favorites"));
    EXPECT_EQ(window->search->text(), QStringLiteral("abba"));
    EXPECT_TRUE(window->voice_queue->empty());
    EXPECT_TRUE(!window->voice_drain_timer || !window->voice_drain_timer->isActive());
}

TEST_F(VoiceMode, LatePhraseAndLateErrorAreHandledAtTheNextSwitchOn)
{
    VOICE_AVAILABLE = true;
    make_model_folder();
    window->voice_queue->put(QStringLiteral("velora cherche abba"));
    window->toggle_voice_mode();
    ASSERT_TRUE(window->voice_enabled);
    window->process_voice_queue();
    EXPECT_EQ(window->search->text(), QStringLiteral("abba"));
    // Without a microphone the new worker may already have switched voice
    // off through the queue.
    if (window->voice_enabled)
        window->toggle_voice_mode();

    // An error left by a worker closing its stream switches the next
    // session off at its first drain.
    ASSERT_TRUE(window->voice_thread->wait_finished(3000));
    while (window->voice_queue->try_get()) {
    }
    window->voice_queue->put(QStringLiteral("__ERROR__:ancienne erreur"));
    window->toggle_voice_mode();
    ASSERT_TRUE(window->voice_enabled);
    window->process_voice_queue();
    EXPECT_FALSE(window->voice_enabled);
    EXPECT_EQ(status(), QStringLiteral("Erreur vocal."));
    ASSERT_FALSE(shown->empty());
    EXPECT_EQ(shown->back().text, QStringLiteral("ancienne erreur"));
}

}  // namespace
