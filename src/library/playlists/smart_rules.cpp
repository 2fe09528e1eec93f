/*
 * Converts smart playlist rules to and from JSON text and works out which catalogue tracks a rule
 * selects. Parsing and evaluation both pass each condition through _prepare, which checks the
 * operator and value and turns them into plain numbers, seconds or folded text that _test can
 * compare quickly. Evaluation marks the matching tracks, may widen the marks to whole albums, puts
 * the marked tracks in order and finally cuts the list at the limit. The current time, the missing
 * tracks, the random source and a ready album index come in through SmartInputs.
 */
#include "library/playlists/smart_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

#include "library/store/album_index.h"
#include "library/store/catalogue.h"
#include "library/store/text_fold.h"

namespace {
constexpr qint64 DAY_S = 86400;

struct _Name {
    const char* text;
    int value;
};

// These texts are written into stored rules: changing one makes parse_smart_rule refuse the rules
// that already use it. The same holds for the operator and order names below.
const _Name FIELD_NAMES[] = {
    {"title", int(SmartField::Title)},         {"artist", int(SmartField::Artist)},
    {"album_artist", int(SmartField::AlbumArtist)}, {"album", int(SmartField::Album)},
    {"genre", int(SmartField::Genre)},         {"year", int(SmartField::Year)},
    {"date_added", int(SmartField::DateAdded)}, {"last_played", int(SmartField::LastPlayed)},
    {"play_count", int(SmartField::PlayCount)}, {"favorite", int(SmartField::Favorite)},
    {"duration", int(SmartField::Duration)},   {"folder", int(SmartField::Folder)},
    {"missing", int(SmartField::Missing)},
};
const _Name OP_NAMES[] = {
    {"contains", int(SmartOp::Contains)}, {"is", int(SmartOp::Is)},
    {"starts_with", int(SmartOp::StartsWith)}, {"before", int(SmartOp::Before)},
    {"after", int(SmartOp::After)},       {"in_last_days", int(SmartOp::InLastDays)},
    {"at_least", int(SmartOp::AtLeast)},  {"at_most", int(SmartOp::AtMost)},
    {"between", int(SmartOp::Between)},
};
const _Name ORDER_NAMES[] = {
    {"random", int(SmartOrder::Random)},
    {"most_played", int(SmartOrder::MostPlayed)},
    {"least_recently_played", int(SmartOrder::LeastRecentlyPlayed)},
    {"newest", int(SmartOrder::Newest)},
    {"album", int(SmartOrder::AlbumOrder)},
};

// Gives an empty text for a value the table lacks, so a new enum value needs its row here before
// it can be saved.
template <size_t N>
QString _name_of(const _Name (&names)[N], int value)
{
    for (const _Name& n : names)
        if (n.value == value)
            return QString::fromLatin1(n.text);
    return QString();
}

// The match is exact, including case.
template <size_t N>
std::optional<int> _value_of(const _Name (&names)[N], const QString& text)
{
    for (const _Name& n : names)
        if (text == QLatin1String(n.text))
            return n.value;
    return std::nullopt;
}

// The kind of a field decides which operators it takes, how its value is read and how it is
// compared.
enum class _Kind { Text, Number, Date, Flag };

_Kind _kind(SmartField field)
{
    switch (field) {
    case SmartField::Year:
    case SmartField::PlayCount:
    case SmartField::Duration:
        return _Kind::Number;
    case SmartField::DateAdded:
    case SmartField::LastPlayed:
        return _Kind::Date;
    case SmartField::Favorite:
    case SmartField::Missing:
        return _Kind::Flag;
    // Title, the artists, album, genre and folder end here. A new field counts as text unless it
    // is listed above.
    default:
        return _Kind::Text;
    }
}

std::optional<double> _number(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The checks a condition needs, worked out once for the whole catalogue.
struct _Prepared {
    SmartField field = SmartField::Title;
    SmartOp op = SmartOp::Contains;
    QString folded;  // texts
    // Every number operator but Between compares with `low` alone.
    double low = 0, high = 0;  // numbers
    qint64 from_s = 0;         // dates: the first second that matches (After, InLastDays) or not (Before)
    // The state the track must have: true for favourites or missing tracks, false for the others.
    bool flag = false;
};

bool _test(const _Prepared& p, const TrackFacts& f, const SmartInputs& in)
{
    switch (_kind(p.field)) {
    case _Kind::Text: {
        QStringView text;
        switch (p.field) {
        case SmartField::Title: text = f.folded[0]; break;
        case SmartField::Artist:
        case SmartField::AlbumArtist: text = f.folded[1]; break;
        case SmartField::Album: text = f.folded[2]; break;
        case SmartField::Genre: text = f.folded[3]; break;
        default: text = f.folder_folded; break;
        }
        // Both sides are folded text, so plain comparison is enough. With an empty value, Is
        // matches only tracks whose text is empty.
        if (p.op == SmartOp::Is)
            return text == p.folded;
        if (p.op == SmartOp::StartsWith)
            return text.startsWith(p.folded);
        return text.contains(p.folded);
    }
    case _Kind::Number: {
        double v = 0;
        if (p.field == SmartField::Year) {
            // Year 0 means unknown. Without this, "at most 1990" would pick up the tracks that
            // have no year.
            if (f.year == 0)
                return false;
            v = f.year;
        } else {
            v = p.field == SmartField::PlayCount ? double(f.play_count) : f.duration;
        }
        switch (p.op) {
        case SmartOp::AtLeast: return v >= p.low;
        case SmartOp::AtMost: return v <= p.low;
        case SmartOp::Between: return v >= p.low && v <= p.high;
        // Is needs exact equality, so a duration of 215.4 s is not 215.
        default: return v == p.low;
        }
    }
    case _Kind::Date: {
        const std::optional<qint64>& t = p.field == SmartField::DateAdded ? f.added_s : f.played_s;
        // A track without the timestamp, such as one never played, matches no date condition, not
        // even Before.
        if (!t)
            return false;
        // After and InLastDays share one test because _prepare has already moved `from_s` to the
        // first second that matches.
        return p.op == SmartOp::Before ? *t < p.from_s : *t >= p.from_s;
    }
    case _Kind::Flag: {
        // Without a set of missing tracks none counts as missing, so asking for missing ones gives
        // nothing and asking for present ones gives all.
        const bool on = p.field == SmartField::Favorite ? f.favorite != 0
                                                         : (in.missing && in.missing->contains(f.id));
        return on == p.flag;
    }
    }
    return false;
}

// Returns nothing when the condition can't be used, with the reason in `error` if the caller
// passed one. `now_s` only shifts InLastDays and has no say in whether a condition is valid.
std::optional<_Prepared> _prepare(const SmartCondition& c, qint64 now_s, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<_Prepared> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Comes first because the cases below, and later _test, take it for granted that the operator
    // suits the field.
    if (!smart_op_fits(c.field, c.op))
        return fail(QStringLiteral("opérateur « %1 » impossible sur « %2 »")
                        .arg(_name_of(OP_NAMES, int(c.op)), _name_of(FIELD_NAMES, int(c.field))));
    _Prepared p;
    p.field = c.field;
    p.op = c.op;
    switch (_kind(c.field)) {
    case _Kind::Text:
        p.folded = fold_search_text(c.value);
        break;
    case _Kind::Number: {
        const auto low = _number(c.value);
        // For the other operators `high` copies `low`, so one check covers both. The message names
        // the second value only when the first was readable.
        const auto high = c.op == SmartOp::Between ? _number(c.value2) : low;
        if (!low || !high)
            return fail(QStringLiteral("nombre illisible : « %1 »").arg(c.op == SmartOp::Between && low ? c.value2 : c.value));
        p.low = *low;
        p.high = *high;
        break;
    }
    case _Kind::Date:
        if (c.op == SmartOp::InLastDays) {
            const auto days = _number(c.value);
            if (!days || *days < 0)
                return fail(QStringLiteral("nombre de jours illisible : « %1 »").arg(c.value));
            // Counts back from the current second, not from midnight: 30 days is 2592000 s and
            // half a day 43200 s.
            p.from_s = now_s - qint64(std::llround(*days * DAY_S));
        } else {
            const QString day = c.value.trimmed();
            // Ten characters is a bare day such as "2024-03-05"; a text that also carries a time
            // is refused.
            const std::optional<qint64> start = day.size() == 10 ? timestamp_seconds(day) : std::nullopt;
            if (!start)
                return fail(QStringLiteral("date illisible : « %1 »").arg(c.value));
            // After a day starts when that day is over, 86400 s past its first second. Before
            // stops at that first second, so the named day itself matches neither.
            p.from_s = c.op == SmartOp::After ? *start + DAY_S : *start;
        }
        break;
    case _Kind::Flag:
        // Only "0" and a blank value mean no; any other text means yes.
        p.flag = c.value.trimmed() != QLatin1String("0") && !c.value.trimmed().isEmpty();
        break;
    }
    return p;
}
}  // namespace

// _prepare relies on this table, so an operator allowed here also needs its case in _test, where
// an unlisted one falls into the last comparison of its kind.
bool smart_op_fits(SmartField field, SmartOp op)
{
    switch (_kind(field)) {
    case _Kind::Text: return op == SmartOp::Contains || op == SmartOp::Is || op == SmartOp::StartsWith;
    case _Kind::Number:
        return op == SmartOp::Is || op == SmartOp::AtLeast || op == SmartOp::AtMost || op == SmartOp::Between;
    case _Kind::Date: return op == SmartOp::Before || op == SmartOp::After || op == SmartOp::InLastDays;
    case _Kind::Flag: return op == SmartOp::Is;
    }
    return false;
}

// Writes what parse_smart_rule reads. Optional parts, the second value and the limit, appear only
// when they are in use. QJsonObject keeps its keys sorted, so equal rules give equal text.
QString smart_rule_text(const SmartRule& rule)
{
    QJsonArray conditions;
    for (const SmartCondition& c : rule.conditions) {
        QJsonObject o{{QStringLiteral("field"), _name_of(FIELD_NAMES, int(c.field))},
                      {QStringLiteral("op"), _name_of(OP_NAMES, int(c.op))},
                      {QStringLiteral("value"), c.value}};
        if (c.op == SmartOp::Between)
            o.insert(QStringLiteral("value2"), c.value2);
        conditions.append(o);
    }
    QJsonObject root{{QStringLiteral("match"), rule.match_all ? QStringLiteral("all") : QStringLiteral("any")},
                     {QStringLiteral("rules"), conditions},
                     {QStringLiteral("order"), _name_of(ORDER_NAMES, int(rule.order))},
                     {QStringLiteral("whole_albums"), rule.whole_albums}};
    if (rule.limit != SmartRule::Limit::None)
        root.insert(QStringLiteral("limit"),
                    QJsonObject{{QStringLiteral("kind"), rule.limit == SmartRule::Limit::Tracks ? QStringLiteral("tracks")
                                                                                                 : QStringLiteral("minutes")},
                                {QStringLiteral("count"), rule.limit_count}});
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Refuses the whole rule at the first part it can't read, with a French reason in `error` if
// given. Parts left out take defaults: all conditions must match, random order, single tracks.
std::optional<SmartRule> parse_smart_rule(const QString& text, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<SmartRule> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse_error);
    if (!doc.isObject())
        return fail(QStringLiteral("règle illisible : %1").arg(parse_error.errorString()));
    const QJsonObject root = doc.object();
    SmartRule rule;
    const QString match = root.value(QStringLiteral("match")).toString(QStringLiteral("all"));
    if (match != QLatin1String("all") && match != QLatin1String("any"))
        return fail(QStringLiteral("combinaison inconnue : « %1 »").arg(match));
    rule.match_all = match == QLatin1String("all");
    const QJsonValue list = root.value(QStringLiteral("rules"));
    // A missing list is accepted and gives a rule without conditions, which matches every track.
    // Any other type is an error.
    if (!list.isUndefined() && !list.isArray())
        return fail(QStringLiteral("liste de conditions illisible"));
    for (const QJsonValue& v : list.toArray()) {
        // An element that isn't an object becomes an empty one here and fails the name lookup
        // below.
        const QJsonObject o = v.toObject();
        const auto field = _value_of(FIELD_NAMES, o.value(QStringLiteral("field")).toString());
        const auto op = _value_of(OP_NAMES, o.value(QStringLiteral("op")).toString());
        if (!field || !op)
            return fail(QStringLiteral("condition inconnue : « %1 » « %2 »")
                            .arg(o.value(QStringLiteral("field")).toString(), o.value(QStringLiteral("op")).toString()));
        SmartCondition c{SmartField(*field), SmartOp(*op), o.value(QStringLiteral("value")).toString(), {}};
        if (c.op == SmartOp::Between)
            c.value2 = o.value(QStringLiteral("value2")).toString();
        QString why;
        // A trial run for the checks alone: the prepared result is dropped, so 0 serves as the
        // time. The condition is kept as text and prepared again at each evaluation.
        if (!_prepare(c, 0, &why))
            return fail(why);
        rule.conditions.append(c);
    }
    const auto order = _value_of(ORDER_NAMES, root.value(QStringLiteral("order")).toString(QStringLiteral("random")));
    if (!order)
        return fail(QStringLiteral("ordre inconnu : « %1 »").arg(root.value(QStringLiteral("order")).toString()));
    rule.order = SmartOrder(*order);
    rule.whole_albums = root.value(QStringLiteral("whole_albums")).toBool(false);
    const QJsonValue limit = root.value(QStringLiteral("limit"));
    if (limit.isObject()) {
        const QString kind = limit.toObject().value(QStringLiteral("kind")).toString();
        // toInt gives 0 for a text or a fraction such as 2.5, so the check below refuses those
        // along with zero and negative counts.
        const int count = limit.toObject().value(QStringLiteral("count")).toInt(0);
        if ((kind != QLatin1String("tracks") && kind != QLatin1String("minutes")) || count <= 0)
            return fail(QStringLiteral("limite illisible"));
        rule.limit = kind == QLatin1String("tracks") ? SmartRule::Limit::Tracks : SmartRule::Limit::Minutes;
        rule.limit_count = count;
    } else if (!limit.isUndefined() && !limit.isNull()) {
        // An absent or null limit means none, while any other type is an error rather than being
        // ignored.
        return fail(QStringLiteral("limite illisible"));
    }
    return rule;
}

// Returns the track ids in playing order. `matched` is indexed by catalogue position, as are the
// lists of orders, so positions are used until the ids are written out at the end.
QVector<qint64> evaluate_smart_rule(const SmartRule& rule, const TrackCatalogue& catalogue, const SmartInputs& inputs)
{
    std::vector<_Prepared> checks;
    // Prepared once here rather than once per track. A condition that can't be prepared is left
    // out of the checks.
    for (const SmartCondition& c : rule.conditions)
        if (const auto p = _prepare(c, inputs.now_s, nullptr))
            checks.push_back(*p);
    const int n = int(catalogue.size());
    std::vector<char> matched(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const TrackFacts f = catalogue.facts(i);
        // The answer if no check decides: true when all must match, false when any may.
        bool ok = rule.match_all;
        for (const _Prepared& p : checks) {
            const bool hit = _test(p, f, inputs);
            // Stops at the first check that settles it, a miss for "all" or a hit for "any"; in
            // both cases `hit` is then the answer.
            if (rule.match_all ? !hit : hit) {
                ok = hit;
                break;
            }
        }
        // No checks means every track, also for "any", where `ok` alone would be false.
        matched[size_t(i)] = checks.empty() || ok;
    }
    if (rule.whole_albums) {
        // Every track of an album that holds a match, as the album index
        // groups them.
        std::shared_ptr<const AlbumIndex> built;
        // Uses the caller's index when there is one. Otherwise `built` owns the new one and must
        // outlive the uses of the raw pointer below.
        const AlbumIndex* index = inputs.albums;
        if (!index) {
            built = AlbumIndex::build(catalogue);
            index = built.get();
        }
        // A set, so an album with several matches is completed only once.
        QSet<int> albums;
        for (int i = 0; i < n; ++i)
            if (matched[size_t(i)]) {
                // Untitled tracks that the index keeps together by folder
                // are no album to complete.
                const int album = index->album_of_track(catalogue.id_at(i));
                if (album >= 0 && !index->albums()[size_t(album)].title.trimmed().isEmpty())
                    albums.insert(album);
            }
        for (const int album : std::as_const(albums))
            for (const qint64 id : index->albums()[size_t(album)].track_ids) {
                // An id the catalogue doesn't hold gives a negative position and is passed over.
                const int at = catalogue.index_of(id);
                if (at >= 0)
                    matched[size_t(at)] = 1;
            }
    }

    std::vector<int> picked;
    // Filters one of the catalogue's ready orders down to the marked tracks, so nothing has to be
    // sorted for it.
    const auto take = [&](const std::vector<int>& order) {
        for (const int i : order)
            if (matched[size_t(i)])
                picked.push_back(i);
    };
    // Without a limit the rule's order is not used: the list comes out by artist.
    if (rule.limit == SmartRule::Limit::None) {
        take(catalogue.order_by_artist());
    } else {
        switch (rule.order) {
        case SmartOrder::Newest: take(catalogue.order_recent()); break;
        case SmartOrder::AlbumOrder: take(catalogue.order_by_album()); break;
        case SmartOrder::Random: {
            take(catalogue.order_by_artist());
            // A Fisher-Yates shuffle: three tracks draw below 3, then below 2. It starts from a
            // fixed order, so a supplied random source that repeats its numbers repeats the list.
            for (size_t i = picked.size(); i > 1; --i) {
                const quint32 j = inputs.random ? inputs.random(quint32(i)) : QRandomGenerator::global()->bounded(quint32(i));
                // Clamps a supplied source that returns too much: a draw of 9 with `i` at 3 counts
                // as 2, keeping the index inside `picked`.
                std::swap(picked[i - 1], picked[std::min<size_t>(j, i - 1)]);
            }
            break;
        }
        case SmartOrder::MostPlayed:
        case SmartOrder::LeastRecentlyPlayed: {
            for (int i = 0; i < n; ++i)
                if (matched[size_t(i)])
                    picked.push_back(i);
            // The facts are fetched once per track, not at each comparison. `slot` is sorted in
            // their place, so `facts` and `picked` stay aligned while std::sort runs.
            std::vector<TrackFacts> facts;
            facts.reserve(picked.size());
            // Sorted on the facts' positions in `picked`, ties by id.
            std::vector<int> slot(picked.size());
            for (size_t k = 0; k < picked.size(); ++k) {
                facts.push_back(catalogue.facts(picked[k]));
                slot[k] = int(k);
            }
            const bool most = rule.order == SmartOrder::MostPlayed;
            // The id settles ties, so the result is repeatable. Ids 3, 7 and 1 with 5, 9 and 5
            // plays come out as 7, 1, 3.
            std::sort(slot.begin(), slot.end(), [&facts, most](int a, int b) {
                const TrackFacts& x = facts[size_t(a)];
                const TrackFacts& y = facts[size_t(b)];
                if (most) {
                    if (x.play_count != y.play_count)
                        return x.play_count > y.play_count;
                } else if (x.played_s != y.played_s) {
                    // Never played is the least recent of all.
                    return !x.played_s || (y.played_s && *x.played_s < *y.played_s);
                }
                return x.id < y.id;
            });
            std::vector<int> sorted;
            sorted.reserve(slot.size());
            // Turns the sorted slots back into catalogue positions.
            for (const int s : slot)
                sorted.push_back(picked[size_t(s)]);
            picked = std::move(sorted);
            break;
        }
        }
    }

    QVector<qint64> out;
    out.reserve(qsizetype(picked.size()));
    double seconds = 0;
    for (const int i : picked) {
        if (rule.limit == SmartRule::Limit::Tracks && out.size() >= rule.limit_count)
            break;
        if (rule.limit == SmartRule::Limit::Minutes) {
            // Tracks in order while they fit: the list never runs past the limit.
            const double d = catalogue.facts(i).duration;
            // With 10 minutes, or 600 s, tracks of 250, 300 and 100 s give the first two, as the
            // third would reach 650. It stops there and doesn't look for a shorter one further on,
            // so a first track longer than the limit gives an empty list.
            if (seconds + d > rule.limit_count * 60.0)
                break;
            seconds += d;
        }
        out.append(catalogue.facts(i).id);
    }
    return out;
}

SmartRule recently_played_rule()
{
    SmartRule rule;
    // Values are held as text and read by _prepare. Tracks never played have no timestamp and stay
    // out.
    rule.conditions = {{SmartField::LastPlayed, SmartOp::InLastDays, QStringLiteral("30"), {}}};
    return rule;
}

SmartRule most_played_rule()
{
    SmartRule rule;
    // Keeps unplayed tracks out; otherwise they would fill the list whenever fewer than 50 tracks
    // have been played.
    rule.conditions = {{SmartField::PlayCount, SmartOp::AtLeast, QStringLiteral("1"), {}}};
    // The limit is also what brings the order into play, since evaluate_smart_rule ignores it for
    // unlimited rules.
    rule.limit = SmartRule::Limit::Tracks;
    rule.limit_count = 50;
    rule.order = SmartOrder::MostPlayed;
    return rule;
}
