// The French voice grammar: heard phrase in, action and status out, and the
// window carrying the actions that need no engine.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "library/library_controller.h"
#include "library/playlists/playlist_controller.h"
#include "library/store/database.h"
#include "support/helpers.h"
#include "ui/main_window.h"
#include "voice/voice_grammar.h"

namespace {

// Checks the voice grammar first on its own and then through a window. The table pairs each heard
// phrase with the action, status text and search text it must give, and one test runs
// parse_voice_command over every row. The window tests send phrases to handle_voice_command and
// read the filter, the search field, the status label or the play queue afterwards. They share a
// fixture that records dialogs, so a test can also show that no box appeared.
struct GrammarCase {
    const char* heard;
    VoiceAction action;
    const char* status;
    const char* search_text;
};

// Rows with two command words fix which one wins. "stop" and "pause" beat "cherche", but "cherche"
// beats "aléatoire" and "tout". A named playlist beats them all, so "joue la playlist stop" plays
// a list called "stop", while "playlist" with no name only toggles playback. Phrases are put in
// lower case and trimmed at the ends, but inner spaces stay in the status: "playlist  Été indien "
// shows as "playlist  été indien" and gives the name "été indien".
const GrammarCase GRAMMAR_CASES[] = {
    {"velora", VoiceAction::None, "Velora entendue. Dis une commande.", ""},
    {"  Velora  ", VoiceAction::None, "Velora entendue. Dis une commande.", ""},
    {"Velora Pause", VoiceAction::Pause, "Velora : pause", ""},
    {"VÉLORIA PAUSE", VoiceAction::Pause, "Velora : pause", ""},
    {"ok velora pause", VoiceAction::None, "Entendu sans Velora : ok velora pause", ""},
    {"velorapause", VoiceAction::None, "Entendu sans Velora : velorapause", ""},
    {"vellora suivant", VoiceAction::Next, "Velora : suivant", ""},
    {"véloria suivant", VoiceAction::Next, "Velora : suivant", ""},
    {"veloïra prochain", VoiceAction::Next, "Velora : prochain", ""},
    {"valora précédent", VoiceAction::Previous, "Velora : précédent", ""},
    {"velorja retour", VoiceAction::Previous, "Velora : retour", ""},
    {"véllora stop", VoiceAction::Stop, "Velora : stop", ""},
    {"veloria arrête", VoiceAction::Stop, "Velora : arrête", ""},
    {"velora cherche stop", VoiceAction::Stop, "Velora : cherche stop", ""},
    {"velora cherche la pause", VoiceAction::Pause, "Velora : cherche la pause", ""},
    {"velora joue la suite", VoiceAction::TogglePlay, "Velora : joue la suite", ""},
    {"velora playlist", VoiceAction::TogglePlay, "Velora : playlist", ""},
    {"velora playlist  Été indien ", VoiceAction::PlayPlaylist, "Velora : playlist  été indien", "été indien"},
    {"velora joue la playlist stop", VoiceAction::PlayPlaylist, "Velora : joue la playlist stop", "stop"},
    {"velora la playlist du soir", VoiceAction::PlayPlaylist, "Velora : la playlist du soir", "du soir"},
    {"velora lecture", VoiceAction::TogglePlay, "Velora : lecture", ""},
    {"velora partout", VoiceAction::FilterAll, "Velora : partout", ""},
    {"velora accueil", VoiceAction::FilterAll, "Velora : accueil", ""},
    {"velora cherche", VoiceAction::Unknown, "Commande non reconnue : cherche", ""},
    {"velora cherche Metallica", VoiceAction::Search, "Velora : cherche metallica", "metallica"},
    {"velora recherche  metallica", VoiceAction::Search, "Velora : recherche  metallica", "metallica"},
    {"velora trouve daft punk", VoiceAction::Search, "Velora : trouve daft punk", "daft punk"},
    {"velora cherche tout", VoiceAction::Search, "Velora : cherche tout", "tout"},
    {"velora efface recherche", VoiceAction::ClearSearch, "Velora : efface recherche", ""},
    {"velora annule la recherche", VoiceAction::Unknown, "Commande non reconnue : annule la recherche", ""},
    {"velora mes favoris", VoiceAction::FilterFavorites, "Velora : mes favoris", ""},
    {"velora albums", VoiceAction::FilterAlbums, "Velora : albums", ""},
    {"velora artistes", VoiceAction::FilterArtists, "Velora : artistes", ""},
    {"velora récents", VoiceAction::FilterRecent, "Velora : récents", ""},
    {"velora diagnostic", VoiceAction::Diagnose, "Velora : diagnostic", ""},
    {"velora aléatoire", VoiceAction::Shuffle, "Velora : aléatoire", ""},
    {"velora aléatoire albums", VoiceAction::Shuffle, "Velora : aléatoire albums", ""},
    {"velora mélange", VoiceAction::Shuffle, "Velora : mélange", ""},
    {"velora répète", VoiceAction::Repeat, "Velora : répète", ""},
    {"velora répète tout", VoiceAction::Repeat, "Velora : répète tout", ""},
    {"velora cherche aléatoire", VoiceAction::Search, "Velora : cherche aléatoire", "aléatoire"},
    {"velora bonjour", VoiceAction::Unknown, "Commande non reconnue : bonjour", ""},
    {"bonjour velora", VoiceAction::None, "Entendu sans Velora : bonjour velora", ""},
};

TEST(VoiceGrammar, HeardPhrasesGiveTheirActionAndStatus)
{
    const QStringList wake = default_wake_variants();
    for (const GrammarCase& c : GRAMMAR_CASES) {
        SCOPED_TRACE(c.heard);
        // The table's accented text is UTF-8, so it must be decoded as such before parsing.
        const VoiceCommand command = parse_voice_command(QString::fromUtf8(c.heard), wake);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.status.toStdString(), std::string(c.status));
        // For PlayPlaylist this field carries the name of the playlist instead of words to search
        // for.
        EXPECT_EQ(command.search_text.toStdString(), std::string(c.search_text));
    }
}

TEST(VoiceGrammar, WakeWordSpellingsAreTriedInOrder)
{
    const QStringList wake = default_wake_variants();
    // Eight spellings, as many as the table above uses once case is ignored; a spelling added to
    // the list needs a row there too.
    ASSERT_EQ(wake.size(), 8);
    // An empty text and no value mean different things: the wake word alone gives an empty
    // command, while a phrase without it gives nullopt.
    EXPECT_EQ(extract_wake_command(QStringLiteral("Velora"), wake), QString());
    EXPECT_EQ(extract_wake_command(QStringLiteral("velora  suivant "), wake), QStringLiteral("suivant"));
    EXPECT_EQ(extract_wake_command(QString(), wake), std::nullopt);
    // The wake word must end at a word break, so a longer word that merely starts with it does not
    // count.
    EXPECT_EQ(extract_wake_command(QStringLiteral("velorasuivant"), wake), std::nullopt);
    // An accent given as a separate combining mark still reads as the wake word.
    EXPECT_EQ(extract_wake_command(QStringLiteral("ve\u0301loria pause"), wake), QStringLiteral("pause"));
}

class VoiceCommandsOnWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_app();
        window = make_main_window(dir.context());
        auto dialogs = std::make_unique<RecordingDialogs>();
        // Taken before the move, since the window owns the dialogs afterwards.
        shown = dialogs->shown;
        window->set_dialogs(std::move(dialogs));
    }
    TempAppDir dir;
    std::unique_ptr<VeloraMusicRizad> window;
    std::shared_ptr<std::vector<ShownDialog>> shown;
};

TEST_F(VoiceCommandsOnWindow, SearchFilterAndStatusFollowTheHeardPhrase)
{
    // Starts away from the default filter, so that a search which reset it would be noticed.
    window->set_filter(QStringLiteral("favorites"));
    window->voice().handle_voice_command(QStringLiteral("velora recherche  metallica"));
    EXPECT_EQ(window->search->text(), QStringLiteral("metallica"));
    EXPECT_EQ(window->active_filter(), QStringLiteral("favorites"));  // the filter stays
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Velora : recherche  metallica"));

    // Changing the filter leaves the search text alone, so the two can be combined by voice.
    window->voice().handle_voice_command(QStringLiteral("velora albums"));
    EXPECT_EQ(window->active_filter(), QStringLiteral("albums"));
    EXPECT_EQ(window->search->text(), QStringLiteral("metallica"));

    // "partout" resets both at once: the filter goes back to all and the search field is emptied.
    window->voice().handle_voice_command(QStringLiteral("velora partout"));
    EXPECT_EQ(window->active_filter(), QStringLiteral("all"));
    EXPECT_TRUE(window->search->text().isEmpty());

    window->search->setText(QStringLiteral("abba"));
    window->voice().handle_voice_command(QStringLiteral("Velora efface recherche"));
    EXPECT_TRUE(window->search->text().isEmpty());

    // The wake word has to come first. With "ok" before it the phrase is only reported, and the
    // favourites filter is not applied.
    window->voice().handle_voice_command(QStringLiteral("ok velora favoris"));
    EXPECT_EQ(window->active_filter(), QStringLiteral("all"));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Entendu sans Velora : ok velora favoris"));

    // Naming the search is not enough to clear it: only "efface recherche" in the table does so,
    // and this wording is reported as unknown.
    window->voice().handle_voice_command(QStringLiteral("velora annule la recherche"));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Commande non reconnue : annule la recherche"));
}

TEST_F(VoiceCommandsOnWindow, APlaylistIsFoundByItsFoldedNameAndPlayed)
{
    Database& db = window->library().database();
    // The rows get ids 1 and 2 in this new database, and the playlist below relies on those
    // numbers.
    for (const char* title : {"a", "b"})
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"),
                   {dir.file(QString::fromLatin1(title) + QStringLiteral(".mp3")), QString::fromLatin1(title)});
    db.commit();
    // The rows were inserted straight into the database, so the catalogue has to be read again to
    // know them.
    window->library().reload_catalogue();
    PlaylistController& lists = window->library().playlists();
    // Track 2 is listed twice on purpose: the play queue must keep both the order and the repeat.
    const qint64 id = lists.create_playlist(QStringLiteral("Été Indien"), {2, 1, 2});
    lists.create_playlist(QStringLiteral("Vide"));

    // The name is compared without case or accents, so "ete indien" finds "Été Indien".
    window->voice().handle_voice_command(QStringLiteral("velora playlist ete indien"));
    EXPECT_EQ(window->playback().playlist_ids(), (QVector<qint64>{2, 1, 2}));
    EXPECT_EQ(lists.active(), id);

    window->voice().handle_voice_command(QStringLiteral("velora playlist rock"));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Playlist introuvable : rock"));
    // The status shows the name as stored, "Vide", not as heard. An empty list is found but not
    // played.
    window->voice().handle_voice_command(QStringLiteral("velora playlist vide"));
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Playlist vide : Vide"));
    // Neither the unknown name nor the empty list replaces the playlist that was already active.
    EXPECT_EQ(lists.active(), id);
}

TEST_F(VoiceCommandsOnWindow, PauseWithoutEngineIsIgnoredSilently)
{
    // The test means something only without a player, so it stops here if one exists.
    ASSERT_FALSE(window->playback().current_player());
    window->voice().handle_voice_command(QStringLiteral("velora pause"));
    // The status still names the recognised command, although there was nothing to pause.
    EXPECT_EQ(window->voice_status->text(), QStringLiteral("Velora : pause"));
    EXPECT_TRUE(shown->empty());
}

}  // namespace
