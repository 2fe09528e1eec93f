#pragma once
// The real-audio tests' set-up: the system libVLC, playing to a PulseAudio
// null sink of the test's own.
#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "audio_capture.h"
#include "engine/engine_loader.h"
#include "engine/vlc_binding.h"
#include "support/helpers.h"
#include "ui/main_window.h"

// Loads `sink` and makes it libVLC's output, then gives `app`'s windows the
// system libVLC (loaded once per test program). Skips the test where no
// PulseAudio daemon or no system libVLC is there; a sink refused fails it.
inline void play_to_private_sink(audio_capture::PrivateSink& sink, TempAppDir& app)
{
    static std::shared_ptr<VlcLibrary> system_vlc;
    test_app();
    if (!audio_capture::pulse_reachable())
        GTEST_SKIP() << "no PulseAudio daemon is reachable; scripts/test.sh starts one with a null sink";
    ASSERT_TRUE(sink.load()) << "PulseAudio refused a null sink";
    qputenv("PULSE_SINK", sink.name().toUtf8());
    try {
        if (!system_vlc)
            system_vlc = load_system_vlc(EngineFolders{app.path(), QString(), QString()});
    } catch (const VlcError& e) {
        GTEST_SKIP() << "no system libVLC: " << e.what();
    }
    app.context().playback = {system_vlc, QString()};
}

// A real window whose playback goes to the test's own null sink, with its
// boxes recorded: the recorded-audio tests start from here.
class RealWindowAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        play_to_private_sink(sink, app);
        if (IsSkipped() || HasFatalFailure())
            return;
        window = make_main_window(app.context());
        ASSERT_TRUE(window->playback().vlc_ready()) << window->playback().vlc_error().toStdString();
        window->set_dialogs(std::make_unique<RecordingDialogs>());
    }
    void TearDown() override
    {
        if (window)
            window->playback().stop_playback();
        window.reset();
    }

    audio_capture::PrivateSink sink;
    TempAppDir app;
    std::unique_ptr<VeloraMusicRizad> window;
};
