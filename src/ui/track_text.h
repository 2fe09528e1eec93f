#pragma once
// Texts and geometry rules of the card grid and the now-playing panel, kept
// free of widgets so they can be checked directly.
#include <QString>
#include <optional>

struct TrackRow;
struct LibraryUpdate;

// The title, or the file name without its last extension when the title is empty.
QString display_title(const TrackRow& row);
// Card: "artist • album", with "Artiste inconnu" for an empty artist.
QString card_artist_line(const TrackRow& row);
// Card: year • genre • duration • "N lecture(s)", each piece only when present;
// led by "Introuvable" for a track whose file is gone.
QString card_detail_line(const TrackRow& row, bool missing = false);
// Panel: "artist • album • year • genre • duration\nN lecture(s) • favori|normal".
QString panel_details(const TrackRow& row);

// Status line after a pass in the background changed something:
// "Bibliothèque à jour : 3 ajouté(s), 1 introuvable(s)".
QString library_update_text(const LibraryUpdate& update);
// Panel, after the play count: the measured loudness and the gain in use,
// "−9,8 LUFS · −4,2 dB"; "ReplayGain · +2,0 dB" when only the tags give a
// level; empty when nothing does (the track plays as it is).
QString loudness_text(std::optional<double> integrated_lufs, bool from_replay_gain, double gain_db);
// A number with a French decimal comma and a true minus sign, one decimal.
QString french_decimal(double value, bool plus_sign = false);
// A whole number with a space between thousands ("2 000"); the space does
// not break, so a wrapped line never splits a number.
QString french_count(qint64 value);
// Status line while the loudness pass runs: "Analyse du volume : 120 / 2 000".
QString loudness_progress_text(int done, int total);

QString count_text(qsizetype rows);   // "1 titre", "0 titres", "2 titres"
QString status_text(qsizetype rows);  // "N titre(s) affiché(s)."

constexpr int GRID_MIN_WIDTH = 900;
constexpr int GRID_COLUMN_WIDTH = 285;
constexpr int GRID_MAX_COLUMNS = 5;
constexpr int GRID_SPACING = 18;

// 3, 4 or 5 columns from the scroll area's viewport width.
int grid_column_count(int viewport_width);
