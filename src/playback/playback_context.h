#pragma once
// What playback is given at start-up: the audio engine that loaded, or the
// reason none did.
#include <QString>
#include <memory>

class VlcLibrary;

struct PlaybackContext {
    std::shared_ptr<VlcLibrary> engine;  // null when no engine could be loaded
    QString engine_error;                // why, in French; empty when loaded
};
