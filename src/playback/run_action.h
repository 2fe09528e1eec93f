#pragma once
// The one barrier between a user action or a timer tick and the event loop:
// a failure ends that action only, with one line on standard error, and never
// crosses into Qt.
#include <cstdio>
#include <exception>

template <class F>
void run_action(const char* name, F&& action) noexcept
{
    try {
        action();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velora: %s : %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "Velora: %s : erreur inconnue\n", name);
    }
}
