/*
 * Turns a heard phrase into one action and a status text, keeping no state between calls. The
 * phrase is normalised and stripped of its wake word, then tested against playlist prefixes,
 * transport words, search prefixes, and last modes and filters. The first hit decides, so moving a
 * table or a row changes what ambiguous phrases do. A phrase with no wake word, or nothing after
 * it, returns before the tables.
 */
#include "voice/voice_grammar.h"

#include <vector>

namespace {

// Matches substrings, not whole words, so "album" also covers "albums". The test is
// case-sensitive: table words must be lower-case, like the command.
bool _contains_any(const QString& command, const std::vector<const char*>& words)
{
    for (const char* word : words)
        if (command.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

// « playlist <nom> » is tried first, as "playlist" holds "play". Then the
// rows, in this order; the first match wins, which is why "cherche stop"
// stops and "playlist" alone plays.
struct _Row {
    std::vector<const char*> words;
    VoiceAction action;
};

const _Row _CONTAINS_BEFORE_SEARCH[] = {
    {{"pause", "pose"}, VoiceAction::Pause},
    {{"lecture", "joue", "play", "reprends", "reprendre"}, VoiceAction::TogglePlay},
    {{"stop", "arrête", "arrete"}, VoiceAction::Stop},
    {{"suivant", "suivante", "next", "prochain"}, VoiceAction::Next},
    {{"précédent", "precedent", "previous", "retour"}, VoiceAction::Previous},
};

// The prefix must open the command: "mets la playlist jazz" matches none of these and toggles
// playback through "play".
const char* const _PLAYLIST_PREFIXES[] = {"joue la playlist ", "lance la playlist ", "la playlist ", "playlist "};

const char* const _SEARCH_PREFIXES[] = {"cherche ", "recherche ", "trouve "};

// Reached only when no search prefix matched, so "cherche album bleu" searches for "album bleu".
// Row order counts here too: "albums favoris" filters favourites.
const _Row _CONTAINS_AFTER_SEARCH[] = {
    // Before the filters: "aléatoire albums" and "répète tout" are modes.
    {{"aléatoire", "aleatoire", "mélange", "melange"}, VoiceAction::Shuffle},
    {{"répète", "repete", "répéter", "repeter", "répétition", "repetition"}, VoiceAction::Repeat},
    {{"efface recherche", "annule recherche"}, VoiceAction::ClearSearch},
    {{"favori"}, VoiceAction::FilterFavorites},
    {{"album"}, VoiceAction::FilterAlbums},
    {{"artiste"}, VoiceAction::FilterArtists},
    {{"récent", "recent"}, VoiceAction::FilterRecent},
    {{"accueil", "tout"}, VoiceAction::FilterAll},
    {{"diagnostic"}, VoiceAction::Diagnose},
};

}  // namespace

QStringList default_wake_variants()
{
    return {QStringLiteral("velora"),  QStringLiteral("vellora"), QStringLiteral("veloria"),
            QStringLiteral("valora"),  QStringLiteral("velorja"), QStringLiteral("véllora"),
            QStringLiteral("veloïra"), QStringLiteral("véloria")};
}

std::optional<QString> extract_wake_command(const QString& text, const QStringList& wake_variants)
{
    // Composed form first, so an accent sent as a separate mark still matches.
    const QString heard = text.normalized(QString::NormalizationForm_C).toLower().trimmed();
    // Only the heard text is normalised, so the variants must already be lower-case and composed.
    for (const QString& wake : wake_variants) {
        if (heard == wake)
            return QString();
        // The space keeps a longer word such as "veloras" from matching. For "velora pause",
        // mid(7) leaves "pause".
        if (heard.startsWith(wake + QLatin1Char(' ')))
            return heard.mid(wake.size() + 1).trimmed();
    }
    return std::nullopt;
}

VoiceCommand parse_voice_command(const QString& heard, const QStringList& wake_variants)
{
    VoiceCommand out;
    const std::optional<QString> command = extract_wake_command(heard, wake_variants);
    if (!command) {
        out.status = QStringLiteral("Entendu sans Velora : ") + heard;
        return out;
    }
    if (command->isEmpty()) {
        out.status = QStringLiteral("Velora entendue. Dis une commande.");
        return out;
    }
    // Set ahead of the tables so that any match shares it; only the unrecognised case replaces it.
    out.status = QStringLiteral("Velora : ") + *command;
    for (const char* prefix : _PLAYLIST_PREFIXES) {
        const QString p = QString::fromUtf8(prefix);
        if (command->startsWith(p) && !command->mid(p.size()).trimmed().isEmpty()) {
            out.action = VoiceAction::PlayPlaylist;
            // The name comes out lower-cased, since the whole phrase was.
            out.search_text = command->mid(p.size()).trimmed();
            return out;
        }
    }
    for (const _Row& row : _CONTAINS_BEFORE_SEARCH) {
        if (_contains_any(*command, row.words)) {
            out.action = row.action;
            return out;
        }
    }
    for (const char* prefix : _SEARCH_PREFIXES) {
        const QString p = QString::fromUtf8(prefix);
        // The command is already trimmed, so a bare "cherche" lacks the space and ends as Unknown.
        if (command->startsWith(p)) {
            out.action = VoiceAction::Search;
            out.search_text = command->mid(p.size()).trimmed();
            return out;
        }
    }
    for (const _Row& row : _CONTAINS_AFTER_SEARCH) {
        if (_contains_any(*command, row.words)) {
            out.action = row.action;
            return out;
        }
    }
    out.action = VoiceAction::Unknown;
    out.status = QStringLiteral("Commande non reconnue : ") + *command;
    return out;
}
