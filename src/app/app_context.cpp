/*
 * Builds the start-up state as one plain value, then lets separate steps complete it in place.
 * make_app_context fills in what follows from the paths alone; detect_voice and load_engine add
 * what they find on disk. make_main_window takes the context as const and hands each controller
 * its own part, so both steps must run before it to have any effect there.
 */
#include "app/app_context.h"

#include <QFileInfo>

#include "engine/engine_loader.h"
#include "voice/vosk_model.h"

AppContext make_app_context(const AppPaths& paths)
{
    AppContext c;
    c.paths = paths;
    c.window.title = APP_TITLE;
    c.window.icon_file = paths.app_icon_file;
    c.library = {paths.db_file};
    c.voice.models_dir = paths.models_dir;
    c.voice.app_dir = paths.app_dir;
    return c;
}

void detect_voice(AppContext& context)
{
    // Only looked for here: loaded at the first switch-on, it costs nothing
    // to a run that never asks for voice.
    const QString path = default_vosk_library_path(context.paths.app_dir);
    context.voice.library_path = path;
    context.voice.available = QFileInfo(path).isFile();
    // The stack is queried only for the reason it is missing; when the file exists, stack_error
    // stays untouched.
    if (!context.voice.available)
        context.voice.stack_error = detect_voice_stack(path).error;
}

void load_engine(AppContext& context)
{
    const EngineFolders folders{context.paths.app_dir, context.paths.resource_dir, context.paths.external_dir};
    const EngineLoad load = load_engine_binding(folders);
    context.playback = {load.library, load.error};
}

std::unique_ptr<VeloraMusicRizad> make_main_window(const AppContext& context)
{
    auto playback = std::make_unique<PlaybackController>(context.playback);
    auto library = std::make_unique<LibraryController>(context.library);
    auto voice = std::make_unique<VoiceController>(context.voice);
    return std::make_unique<VeloraMusicRizad>(context.window, std::move(playback), std::move(library),
                                              std::move(voice));
}
