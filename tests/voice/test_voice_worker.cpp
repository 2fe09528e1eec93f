// The capture worker: blocks from the real PortAudio stream into a stand-in
// recogniser, its errors through the queue, and the window's no-microphone
// path.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>
#include <portaudio.h>

#include "stand_in_recognizer.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/model_download.h"
#include "voice/voice_worker.h"

namespace {

struct FeedCase {
    const char* name;
    // What accept_waveform returns: 1 for a finished utterance, 0 for one still going on, -1 for
    // an error.
    int accept;
    const char* json;
    const char* queued;  // null: nothing queued
};

// Scripted answers for one block.
class ScriptedRecognizer : public VoskRecognizer {
public:
    ScriptedRecognizer(int accept, std::string json, bool throws) : accept_(accept), json_(std::move(json)), throws_(throws) {}
    int accept_waveform(const char*, int) override
    {
        if (throws_)
            throw std::runtime_error("boom");
        return accept_;
    }
    std::string result() override
    {
        // Counted so that a result read and then dropped is caught too; an empty queue alone would
        // not show it.
        ++results_read;
        return json_;
    }
    int results_read = 0;

private:
    int accept_;
    std::string json_;
    bool throws_;
};

TEST(VoiceWorkerFeed, QueuesOnlyNonEmptyFinalTexts)
{
    const FeedCase cases[] = {
        {"final text trimmed", 1, R"({"text" : "  velora pause \n"})", "velora pause"},
        {"accented text", 1, R"({"text" : "velora précédent"})", "velora précédent"},
        {"utterance not complete", 0, R"({"text" : "velora pause"})", nullptr},
        {"recogniser error", -1, R"({"text" : "velora pause"})", nullptr},
        {"empty text", 1, R"({"text" : ""})", nullptr},
        {"blank text", 1, R"({"text" : "   "})", nullptr},
        {"missing text", 1, R"({"result" : []})", nullptr},
        {"null text", 1, R"({"text" : null})", nullptr},
        {"not json", 1, "velora pause", nullptr},
    };
    // The content is irrelevant, as ScriptedRecognizer ignores both the bytes and the length.
    const char block[16] = {};
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer recognizer(c.accept, c.json, false);
        VoiceQueue queue;
        feed_voice_block(recognizer, block, sizeof block, queue);
        const std::optional<VoiceMessage> got = queue.try_get();
        if (c.queued) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->kind, VoiceMessage::Kind::Heard);
            EXPECT_EQ(got->text.toStdString(), std::string(c.queued));
        } else {
            EXPECT_FALSE(got.has_value());
        }
        // try_get has already taken the one expected message, so this catches a block that queues
        // two.
        EXPECT_TRUE(queue.empty());
        if (c.accept != 1) {
            EXPECT_EQ(recognizer.results_read, 0);  // partial results are never read
        }
    }
    // An exception from the recogniser must stay inside feed_voice_block and leave nothing queued.
    ScriptedRecognizer throwing(1, "{}", true);
    VoiceQueue queue;
    EXPECT_NO_THROW(feed_voice_block(throwing, block, sizeof block, queue));
    EXPECT_TRUE(queue.empty());
}

// Opens and closes PortAudio around the question, so that with no other user in the process the
// device list is built afresh. A failed Pa_Initialize counts as no device and is not paired with
// Pa_Terminate.
bool has_default_input()
{
    if (Pa_Initialize() != paNoError)
        return false;
    const bool found = Pa_GetDefaultInputDevice() != paNoDevice;
    Pa_Terminate();
    return found;
}

// Capture starts several times slower under ThreadSanitizer
// (scripts/test_tsan.sh) than in the plain build; the waits leave room for it.
template <class F>
bool wait_until(F condition, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, and again on each turn, so it may have side
    // effects such as taking a message from a queue.
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        // Lets timers and queued signals run, since no event loop is executing during a test; the
        // short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

TEST(VoiceWorkerThread, RecogniserFailureComesBackAsAnErrorMessage)
{
    auto model = std::make_shared<StandInModel>("{}", 1, true);
    auto queue = std::make_shared<VoiceQueue>();
    VoiceWorker worker(model, queue);
    worker.start();
    // The worker has to end by itself here, with no request_stop. Waiting first also means the
    // error must be in the queue before the thread finishes, so one try_get is enough.
    ASSERT_TRUE(worker.wait_finished(5000));
    EXPECT_EQ(queue->try_get(), (VoiceMessage{VoiceMessage::Kind::Error, QStringLiteral("recogniser refused")}));
    EXPECT_EQ(model->last_rate.load(), 16000.0f);
}

TEST(VoiceWorkerThread, RealCaptureBlocksReachTheRecogniser)
{
    if (!has_default_input())
        GTEST_SKIP() << "no capture device on this machine (PortAudio finds no default input)";
    auto model = std::make_shared<StandInModel>(R"({"text" : " velora suivant "})", 2);
    auto queue = std::make_shared<VoiceQueue>();
    VoiceWorker worker(model, queue);
    worker.start();
    std::optional<VoiceMessage> phrase;
    // try_get removes the message, so the condition stores it in phrase while testing it;
    // otherwise the text would be lost to the check below.
    ASSERT_TRUE(wait_until([&] { return (phrase = queue->try_get()).has_value(); }, 30000));
    EXPECT_EQ(*phrase, (VoiceMessage{VoiceMessage::Kind::Heard, QStringLiteral("velora suivant")}));
    EXPECT_GE(model->stats->blocks.load(), 2);
    EXPECT_EQ(model->stats->last_block_bytes.load(), 16000);  // 8000 mono 16-bit frames
    worker.request_stop();
    ASSERT_TRUE(worker.wait_finished(3000));
    EXPECT_EQ(model->stats->recognizers_alive.load(), 0);
    const int blocks = model->stats->blocks.load();
    // A block of 8000 frames at 16000 Hz lasts 500 ms, so a stream still running would deliver
    // another within 600 ms.
    QThread::msleep(600);
    EXPECT_EQ(model->stats->blocks.load(), blocks);  // no block after the stream closed
    // More phrases may have been queued before the stop. They must all be Heard: a requested stop
    // is not reported as an error.
    while (std::optional<VoiceMessage> m = queue->try_get())
        EXPECT_EQ(m->kind, VoiceMessage::Kind::Heard) << m->text.toStdString();
}

class VoiceWorkerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        dir.context().voice.available = true;
        QDir().mkpath(QDir(dir.paths().models_dir).filePath(VOSK_FR_MODEL_NAME));
        QFile marker(QDir(dir.paths().models_dir).filePath(VOSK_FR_MODEL_NAME + QStringLiteral("/conf")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        window = make_main_window(dir.context());
        auto recording = std::make_unique<RecordingDialogs>();
        // Taken before the move, which leaves recording null. The list is shared, so the test sees
        // what the window's dialogs record.
        shown = recording->shown;
        window->set_dialogs(std::move(recording));
        window->voice().voice_model_loader = [this](const QString&) { return std::static_pointer_cast<VoskModel>(model); };
    }
    void TearDown() override
    {
        if (window->voice().voice_thread()) {
            window->voice().voice_thread()->request_stop();
            window->voice().voice_thread()->wait_finished(3000);
        }
    }
    // Members are destroyed in reverse order, so the window goes before the model its loader uses
    // and before the directory it works in.
    TempAppDir dir;
    std::shared_ptr<StandInModel> model = std::make_shared<StandInModel>(R"({"text" : "velora albums"})", 1);
    std::unique_ptr<VeloraMusicRizad> window;
    std::shared_ptr<std::vector<ShownDialog>> shown;
};

TEST_F(VoiceWorkerWindow, MicrophoneGoneWhenTheStreamOpensEndsInErrorBoxWithVoiceOff)
{
    // Point the sound server away so the machine has no capture device.
    const QByteArray saved_server = qgetenv("PULSE_SERVER");
    // Must precede the device check and stay in force until the worker has tried to open its
    // stream.
    qputenv("PULSE_SERVER", "unix:/nonexistent/velora-no-server");
    const bool device = has_default_input();
    if (device) {
        qputenv("PULSE_SERVER", saved_server);
        GTEST_SKIP() << "a capture device exists without the sound server";
    }
    // The switch-on's look still found one: the microphone went between the
    // look and the worker's stream.
    window->voice().audio_probe = [] { return AudioInputProbe{QString(), true}; };
    window->voice().toggle_voice_mode();
    ASSERT_TRUE(window->voice().voice_enabled());
    // The drain chain runs on its own timer, as in the program.
    const bool switched_off = wait_until([&] { return !window->voice().voice_enabled(); }, 30000);
    // qgetenv gives a null array for an unset variable, which keeps it apart from one set to an
    // empty value.
    if (saved_server.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved_server);
    ASSERT_TRUE(switched_off);
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Erreur vocal."));
    EXPECT_EQ(window->voice_button->objectName(), QStringLiteral("SideTiny"));
    // ASSERT rather than EXPECT, because the lines below index the first entry.
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].kind, QStringLiteral("warning"));
    EXPECT_EQ((*shown)[0].title, QStringLiteral("Vocal"));
    EXPECT_EQ((*shown)[0].text, QString::fromUtf8(Pa_GetErrorText(paDeviceUnavailable)));
    EXPECT_TRUE(window->voice().voice_model());  // the model stays loaded
}

TEST_F(VoiceWorkerWindow, HeardPhraseDrivesTheWindowAndCloseReleasesTheMicrophone)
{
    if (!has_default_input())
        GTEST_SKIP() << "no capture device on this machine (PortAudio finds no default input)";
    window->voice().toggle_voice_mode();
    ASSERT_TRUE(wait_until([&] { return window->active_filter() == QStringLiteral("albums"); }, 30000));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Velora : albums"));
    EXPECT_TRUE(window->voice().voice_enabled());
    // Fetched before close(), so the wait below does not depend on what voice_thread() returns
    // once voice mode is off.
    const auto worker = window->voice().voice_thread();
    window->close();
    EXPECT_FALSE(window->voice().voice_enabled());
    // The close waits a bounded time for the stream; it is closed well
    // within that on a working device.
    EXPECT_TRUE(worker->wait_finished(3000));
    EXPECT_EQ(model->stats->recognizers_alive.load(), 0);
}

TEST(VoiceExit, ClosingTheWindowWithVoiceOnEndsTheProcessCleanly)
{
    // Closed at once (the worker is opening the stream), after the first
    // blocks, and after a phrase was handled.
    for (const char* delay : {"0", "300", "1500"}) {
        SCOPED_TRACE(delay);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VOICE_EXIT_HELPER), {QString::fromLatin1(delay)});
        // A program that hangs on exit fails here after 30 s, and QProcess kills it when
        // destroyed.
        ASSERT_TRUE(program.waitForFinished(30000));
        // Checked apart from the exit code, which means nothing after a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

}  // namespace
