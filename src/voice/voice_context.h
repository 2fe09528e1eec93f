#pragma once
// What voice mode is given at start-up: whether the voice stack is there,
// why not when it is not, and where the speech model lives.
#include <QString>
#include <memory>

struct VoskApi;

struct VoiceContext {
    bool available = false;              // the speech library loaded; audio is checked at first use
    std::shared_ptr<const VoskApi> api;  // the speech library found at start-up
    QString stack_error;                 // why voice is unavailable, in French
    QString models_dir;                  // where the model is downloaded
    QString app_dir;                     // also searched for a model folder
};
