/*
 * Scans the raw argument array with plain C string calls, so both functions work before any Qt
 * application object exists. One answers the informational options and gives the exit code, the
 * other only reports whether a flag is present.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#ifndef VELORA_VERSION
#define VELORA_VERSION "?"
#endif

namespace {
const char* base_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
#ifdef _WIN32
    const char* backslash = std::strrchr(path, '\\');
    // Windows accepts both separators, so the later one wins: for C:/a\b.exe the backslash comes
    // after the slash, and b.exe is returned.
    if (backslash != nullptr && (slash == nullptr || backslash > slash))
        slash = backslash;
#endif
    return slash != nullptr ? slash + 1 : path;
}
}  // namespace

int answer_info_option(int argc, char** argv)
{
    // Starts past the program name. The first option recognised decides: with --version --help,
    // only the version is printed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            // Named as it was started: the command on PATH or the executable itself.
            std::printf("Utilisation : %s [--version] [--help] [--fresh-start] [playlist…] ; sans option, ouvre le "
                        "lecteur de musique ; --fresh-start repart des réglages par défaut et oublie la session "
                        "précédente ; une playlist (.m3u, .m3u8, .pls, .xspf) est importée, par le lecteur déjà "
                        "ouvert s'il y en a un.\n",
                        base_name(argv[0] != nullptr ? argv[0] : "velora-music-rizad"));
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Velora Music Rizad %s\n", VELORA_VERSION);
            return 0;
        }
    }
    return -1;
}

// The flag counts at any position, and other arguments are ignored.
bool wants_fresh_start(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], "--fresh-start") == 0)
            return true;
    return false;
}
