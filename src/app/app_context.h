#pragma once
// The one context built at start-up: the folders, what loaded (audio engine,
// voice stack) and why not, handed to the controllers and the window.
#include <memory>

#include "app/app_paths.h"
#include "library/library_context.h"
#include "playback/playback_context.h"
#include "ui/main_window.h"
#include "ui/window_context.h"
#include "voice/voice_context.h"

struct AppContext {
    AppPaths paths;
    WindowContext window;
    LibraryContext library;
    PlaybackContext playback;  // no engine until load_engine runs
    VoiceContext voice;        // unavailable until detect_voice runs
};

// The context for `paths`, with no engine and no voice stack yet.
AppContext make_app_context(const AppPaths& paths);
// Start-up steps that fill in what loaded.
void detect_voice(AppContext& context);
void load_engine(AppContext& context);
// The controllers, built in start-up order (engine, then catalogue), and the
// window over them. Throws when the catalogue cannot be opened.
std::unique_ptr<VeloraMusicRizad> make_main_window(const AppContext& context);
