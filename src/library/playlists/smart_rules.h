#pragma once
// Smart playlists: a few rules over the tracks' fields, combined one level
// deep, with an optional limit and order, evaluated from the catalogue in
// memory. A rule is stored as a small JSON text that reads back the same.
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class AlbumIndex;
class TrackCatalogue;

enum class SmartField {
    Title,
    Artist,
    AlbumArtist,  // the tracks carry no album artist yet: reads the artist
    Album,
    Genre,
    Year,
    DateAdded,
    LastPlayed,
    PlayCount,
    Favorite,
    Duration,  // in seconds
    Folder,    // the folder holding the file, as stored
    Missing,
};

enum class SmartOp {
    Contains,    // texts, folded as the search folds them
    Is,          // texts, numbers, and the two yes/no fields (value "1" or "0")
    StartsWith,  // texts
    Before,      // dates: earlier than that day ("2024-05-01")
    After,       // dates: later than that day
    InLastDays,  // dates: within the last N days
    AtLeast,     // numbers
    AtMost,
    Between,     // numbers, both ends included
};

struct SmartCondition {
    SmartField field = SmartField::Title;
    SmartOp op = SmartOp::Contains;
    QString value;   // a text, a number, a day or a count of days
    QString value2;  // Between: the upper end
    bool operator==(const SmartCondition&) const = default;
};

enum class SmartOrder { Random, MostPlayed, LeastRecentlyPlayed, Newest, AlbumOrder };

struct SmartRule {
    bool match_all = true;  // « toutes » (AND), or « au moins une » (OR)
    QVector<SmartCondition> conditions;
    enum class Limit { None, Tracks, Minutes } limit = Limit::None;
    int limit_count = 0;
    SmartOrder order = SmartOrder::Random;
    bool whole_albums = false;  // « albums entiers »
    bool operator==(const SmartRule&) const = default;
};

// Whether the operator fits the field.
bool smart_op_fits(SmartField field, SmartOp op);

QString smart_rule_text(const SmartRule& rule);
// The rule a stored text gives; none, with the reason in `error` (French),
// for a damaged or unknown one.
std::optional<SmartRule> parse_smart_rule(const QString& text, QString* error = nullptr);

struct SmartInputs {
    const QSet<qint64>* missing = nullptr;  // the tracks whose file is gone
    qint64 now_s = 0;                       // now, in seconds since 1970 UTC
    // A number in [0, bound), for the random order; none: the system's.
    std::function<quint32(quint32 bound)> random;
    // The albums of « albums entiers » (the one album rule); none: grouped
    // now from the catalogue.
    const AlbumIndex* albums = nullptr;
};

// The ids of the tracks the rule lists: with no limit in the grid's order
// (by artist), else in the rule's order, cut at the limit. A rule with no
// condition lists every track.
QVector<qint64> evaluate_smart_rule(const SmartRule& rule, const TrackCatalogue& catalogue, const SmartInputs& inputs);

// The two smart playlists a new catalogue comes with.
SmartRule recently_played_rule();  // « Écoutés récemment »
SmartRule most_played_rule();      // « Les plus écoutés »
