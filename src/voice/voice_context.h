#pragma once
// What voice mode is given at start-up: whether the voice stack is there,
// why not when it is not, and where the speech model lives.
#include <QString>
#include <memory>

struct VoskApi;

struct VoiceContext {
    // The speech library is there; it is loaded, and audio checked, at the
    // first switch-on: a run that never asks for voice never holds them.
    bool available = false;
    std::shared_ptr<const VoskApi> api;  // the speech library, once loaded
    QString library_path;                // loaded from here when `api` is none
    QString stack_error;                 // why voice is unavailable, in French
    QString models_dir;                  // where the model is downloaded
    QString app_dir;                     // also searched for a model folder
};
