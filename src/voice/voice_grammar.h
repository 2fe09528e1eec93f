#pragma once
// The French voice grammar, without widgets: heard text in, action out.
#include <QString>
#include <QStringList>
#include <optional>

enum class VoiceAction {
    None,          // no wake word, or the wake word alone
    Pause,         // pause/resume the current deck directly
    TogglePlay,
    Stop,
    Next,
    Previous,
    Search,        // put `search_text` into the search box
    ClearSearch,
    FilterFavorites,
    FilterAlbums,
    FilterArtists,
    FilterRecent,
    FilterAll,     // "all" filter, clearing the search
    Diagnose,
    Shuffle,       // the shuffle button's next state
    Repeat,        // the repeat button's next state
    PlayPlaylist,  // plays the playlist named `search_text`
    Unknown,
};

struct VoiceCommand {
    VoiceAction action = VoiceAction::None;
    QString status;       // what the voice status label shows
    QString search_text;  // for VoiceAction::Search, and the name for PlayPlaylist
};

// The eight accepted spellings of the wake word, in the order they are tried.
QStringList default_wake_variants();

// The command after the wake word: empty for the wake word alone, no value
// when the phrase does not start with a wake word followed by a space.
std::optional<QString> extract_wake_command(const QString& text, const QStringList& wake_variants);

// Reads one heard phrase.
VoiceCommand parse_voice_command(const QString& heard, const QStringList& wake_variants);
