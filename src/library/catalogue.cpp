/*
 * Holds the track list in memory and answers searches and filters with ordered lists of ids. The
 * case-folded texts of the tracks sit end to end in one string, blob_, and each entry records
 * where its own texts start and how long they are. reset() and update() first rebuild that string
 * and then the three sort orders, whose comparisons read it, so the steps cannot be swapped. ids()
 * picks one order, marks the entries matching the search and walks the order, dropping what the
 * filter excludes. Orders and match marks refer to entries by index, so an entry keeps its index
 * until the next reset().
 */
#include "library/catalogue.h"

#include <QStringMatcher>
#include <algorithm>
#include <numeric>

namespace {
constexpr QChar SEPARATOR = QChar(u'\0');

// Units taken by the code point at `i`: a well-formed surrogate pair is one.
qsizetype _code_point_length(QStringView text, qsizetype i)
{
    // `i` must lie inside `text`. An unpaired surrogate counts as one unit, so a walk using this
    // length moves forward on malformed text too.
    return (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
}

// Moves the surrogates above the rest of the BMP, so unit order is code point order.
char16_t _code_point_rank(char16_t unit)
{
    // U+E000..U+FFFF move down to 0xD800..0xF7FF and the surrogates move up to 0xF800..0xFFFF, so
    // the two ranges trade places without overlapping.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

// Folds ASCII letters only and never changes the length, so a length taken from the unfolded text
// also fits the folded copy. The data pointer is fetched after the append, which may reallocate.
void _append_folded(QString& out, QStringView text)
{
    const qsizetype at = out.size();
    out.append(text);
    QChar* data = out.data() + at;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c >= u'A' && c <= u'Z')
            data[i] = QChar(char16_t(c + 32));
    }
}
}  // namespace

QString fold_ascii_case(QStringView text)
{
    QString out;
    _append_folded(out, text);
    return out;
}

// Only the first differing unit needs ranking. U+FF5E against U+1F600 compares 0xFF5E with 0xD83D,
// which rank as 0xF75E and 0xF83D, so the emoji comes second. When one text is a prefix of the
// other, the shorter comes first.
int compare_code_points(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return _code_point_rank(x) < _code_point_rank(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Compares exactly, so both sides must already be folded; there is no escape for a literal '%' or
// '_'. For "%ab%" on "xaab", the tries at 'x' and at the first 'a' fail, the one at the second 'a'
// succeeds, and the last '%' matches nothing.
bool like_match(QStringView pattern, QStringView text)
{
    // The usual wildcard walk: on a mismatch, go back to the last '%' and let
    // it swallow one more code point.
    qsizetype p = 0, t = 0;
    qsizetype star_p = -1, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const QChar c = pattern[p];
            if (c == u'%') {
                // The restart point is just after the '%', which at first swallows nothing.
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (c == u'_') {
                ++p;
                t += _code_point_length(text, t);
                continue;
            }
            const qsizetype pl = _code_point_length(pattern, p);
            const qsizetype tl = _code_point_length(text, t);
            if (pl == tl && pattern.mid(p, pl) == text.mid(t, tl)) {
                p += pl;
                t += tl;
                continue;
            }
        }
        if (star_p < 0)
            return false;
        star_t += _code_point_length(text, star_t);
        t = star_t;
        p = star_p;
    }
    // The text is used up, so what remains of the pattern may only be '%', which can match
    // nothing.
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

// Walks by stored lengths, not by looking for separators, so a NUL inside a text does no harm.
// With lengths 5 and 3 ahead of it, the third field begins at start + 6 + 4. The view points into
// blob_ and is invalid once that is rebuilt.
QStringView TrackCatalogue::_field(const Entry& e, int field) const
{
    qsizetype at = e.start;
    for (int k = 0; k < field; ++k)
        at += e.length[k] + 1;
    return QStringView(blob_).mid(at, e.length[field]);
}

int TrackCatalogue::_compare_nocase(const Entry& a, const Entry& b, int field) const
{
    const bool a_null = a.nulls & (1u << field);
    const bool b_null = b.nulls & (1u << field);
    if (a_null || b_null)
        return int(b_null) - int(a_null);  // NULL sorts first
    return compare_code_points(_field(a, field), _field(b, field));
}

// The id settles ties, so distinct tracks never compare equal and a merge gives the same order as
// a full sort.
bool TrackCatalogue::_before_by_artist(int a, int b) const
{
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    for (const int field : {ARTIST, ALBUM, TITLE})
        if (const int c = _compare_nocase(x, y, field))
            return c < 0;
    return x.id < y.id;
}

bool TrackCatalogue::_before_by_album(int a, int b) const
{
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    for (const int field : {ALBUM, ARTIST, TITLE})
        if (const int c = _compare_nocase(x, y, field))
            return c < 0;
    return x.id < y.id;
}

bool TrackCatalogue::_before_recent(int a, int b) const
{
    // created_at DESC, id DESC; NULL is the smallest value, so it comes last.
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    // Exactly one of the two is NULL here; x goes first when that one is y.
    if (x.created_null != y.created_null)
        return y.created_null;
    if (!x.created_null)
        if (const int c = compare_code_points(x.created_at, y.created_at))
            return c > 0;
    return x.id > y.id;
}

namespace {
// Sets only what lives outside the blob. The texts, their lengths and NULL bits stay unset or
// outdated until _build_blob() runs.
void _fill_entry_fields(qint64& favorite, qint64& play_count, QString& created_at, bool& created_null,
                        const CatalogueRow& row)
{
    favorite = row.favorite;
    play_count = row.play_count;
    created_at = row.created_at;
    created_null = row.created_at.isNull();
}
}  // namespace

// `fresh` is indexed like entries_: a null pointer, or an index past its end, means the entry is
// unchanged and its folded span is copied from the old blob. A new entry must therefore have a row
// here.
void TrackCatalogue::_build_blob(const std::vector<const CatalogueRow*>& fresh)
{
    QString next;
    // starts_ still has the previous entry count, so this must precede the resize. Going from 1000
    // entries to 1010 reserves 64 units for each of the ten new ones; std::min keeps the unsigned
    // subtraction from wrapping.
    next.reserve(blob_.size() + 64 * qsizetype(fresh.size() - std::min(fresh.size(), starts_.size())) + 64);
    starts_.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        const qsizetype start = next.size();
        if (i >= fresh.size() || !fresh[i]) {
            // One separator per field, plus the texts: lengths 5, 3, 0 and 4 make a span of 16.
            qsizetype span = FIELDS;
            for (const int length : e.length)
                span += length;
            next.append(QStringView(blob_).mid(e.start, span));
        } else {
            const CatalogueRow& row = *fresh[i];
            const QString* texts[FIELDS] = {&row.title, &row.artist, &row.album, &row.genre};
            e.nulls = 0;
            for (int k = 0; k < FIELDS; ++k) {
                // A NULL text is stored as an empty one with its separator, so this bit alone
                // tells the two apart.
                if (texts[k]->isNull())
                    e.nulls |= quint8(1u << k);
                e.length[k] = int(texts[k]->size());
                _append_folded(next, *texts[k]);
                next.append(SEPARATOR);
            }
        }
        // Set only now, because the copy above still needs the old start.
        e.start = start;
        starts_[i] = start;
    }
    blob_ = std::move(next);
}

void TrackCatalogue::_sort_all()
{
    const auto sorted = [this](bool (TrackCatalogue::*before)(int, int) const) {
        std::vector<int> order(entries_.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [this, before](int a, int b) { return (this->*before)(a, b); });
        return order;
    };
    by_artist_ = sorted(&TrackCatalogue::_before_by_artist);
    by_album_ = sorted(&TrackCatalogue::_before_by_album);
    recent_ = sorted(&TrackCatalogue::_before_recent);
}

// `changed` must name each new or altered entry exactly once: new ones enter the orders only
// through it, and a repeated index would be listed twice.
void TrackCatalogue::_resort(const std::vector<int>& changed)
{
    // The unchanged entries keep their relative order: take the changed ones
    // out, sort them alone and merge them back in.
    std::vector<char> moved(entries_.size(), 0);
    for (const int i : changed)
        moved[size_t(i)] = 1;
    const auto merged = [&](std::vector<int>& order, bool (TrackCatalogue::*before)(int, int) const) {
        const auto less = [this, before](int a, int b) { return (this->*before)(a, b); };
        std::vector<int> kept;
        kept.reserve(entries_.size());
        for (const int i : order)
            if (!moved[size_t(i)])
                kept.push_back(i);
        std::vector<int> fresh = changed;
        std::sort(fresh.begin(), fresh.end(), less);
        order.clear();
        order.reserve(entries_.size());
        std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), std::back_inserter(order), less);
    };
    merged(by_artist_, &TrackCatalogue::_before_by_artist);
    merged(by_album_, &TrackCatalogue::_before_by_album);
    merged(recent_, &TrackCatalogue::_before_recent);
}

// Expects distinct ids, since each row becomes its own entry. `fresh` points into `rows`, which
// outlives its use here.
void TrackCatalogue::reset(const QVector<CatalogueRow>& rows)
{
    entries_.clear();
    entries_.reserve(size_t(rows.size()));
    index_of_.clear();
    index_of_.reserve(rows.size());
    blob_.clear();
    starts_.clear();
    std::vector<const CatalogueRow*> fresh;
    fresh.reserve(size_t(rows.size()));
    for (const CatalogueRow& row : rows) {
        const int index = int(entries_.size());
        Entry e;
        e.id = row.id;
        _fill_entry_fields(e.favorite, e.play_count, e.created_at, e.created_null, row);
        entries_.push_back(std::move(e));
        index_of_.insert(row.id, index);
        fresh.push_back(&row);
    }
    _build_blob(fresh);
    _sort_all();
}

// Adds unknown ids and overwrites known ones; entries not named in `rows` stay as they are.
void TrackCatalogue::update(const QVector<CatalogueRow>& rows)
{
    if (rows.isEmpty())
        return;
    std::vector<const CatalogueRow*> fresh;
    std::vector<int> changed;
    for (const CatalogueRow& row : rows) {
        int index = index_of_.value(row.id, -1);
        if (index < 0) {
            index = int(entries_.size());
            entries_.push_back(Entry{});
            entries_.back().id = row.id;
            index_of_.insert(row.id, index);
        }
        if (fresh.size() <= size_t(index))
            fresh.resize(size_t(index) + 1, nullptr);
        // Tested before the pointer is set below, so an id occurring twice in `rows` enters
        // `changed` once.
        if (!fresh[size_t(index)])
            changed.push_back(index);
        // Taken after the push_back, which may move the entries.
        Entry& e = entries_[size_t(index)];
        _fill_entry_fields(e.favorite, e.play_count, e.created_at, e.created_null, row);
        fresh[size_t(index)] = &row;  // the last reading of an id wins
    }
    _build_blob(fresh);
    _resort(changed);
}

// No re-sorting is needed, as no order compares this value; ids() reads it on each call. The same
// holds for the play count.
bool TrackCatalogue::set_favorite(qint64 id, qint64 favorite)
{
    const int index = index_of_.value(id, -1);
    if (index < 0)
        return false;
    entries_[size_t(index)].favorite = favorite;
    return true;
}

bool TrackCatalogue::add_play(qint64 id)
{
    const int index = index_of_.value(id, -1);
    if (index < 0)
        return false;
    entries_[size_t(index)].play_count += 1;
    return true;
}

// Returns one flag per entry, by entry index. `needle` must be folded like the blob.
std::vector<char> TrackCatalogue::_matches(const QString& needle) const
{
    std::vector<char> matched(entries_.size(), 0);
    if (!needle.contains(u'%') && !needle.contains(u'_') && !needle.contains(SEPARATOR)) {
        // A plain text: one search over every field of every track. A match
        // cannot run from one field into the next, as the needle has no NUL.
        const QStringMatcher matcher(needle, Qt::CaseSensitive);
        qsizetype from = 0;
        while (from < blob_.size()) {
            const qsizetype at = matcher.indexIn(QStringView(blob_), from);
            if (at < 0)
                break;
            // The entry owning a hit is the last one starting at or before it: with starts 0, 20
            // and 45, a hit at 30 belongs to entry 1. One hit is enough, so the search resumes at
            // 45.
            const size_t entry = size_t(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
            matched[entry] = 1;
            from = entry + 1 < starts_.size() ? starts_[entry + 1] : blob_.size();
        }
        return matched;
    }
    const QString pattern = QLatin1Char('%') + needle + QLatin1Char('%');
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // NULL fields are skipped explicitly because a pattern made only of '%' would match their
        // empty text, while LIKE never matches NULL.
        for (int k = 0; k < FIELDS && !matched[i]; ++k)
            if (!(e.nulls & (1u << k)) && like_match(pattern, _field(e, k)))
                matched[i] = 1;
    }
    return matched;
}

QVector<qint64> TrackCatalogue::ids(const QString& search_text, const QString& filter_key) const
{
    // An unknown filter key gives the full list by artist.
    const std::vector<int>* order = &by_artist_;
    if (filter_key == QLatin1String("recent"))
        order = &recent_;
    else if (filter_key == QLatin1String("albums"))
        order = &by_album_;
    const bool favorites = filter_key == QLatin1String("favorites");
    const bool never = filter_key == QLatin1String("never");

    const QString trimmed = search_text.trimmed();
    // Left empty when there is no search, which the loop below reads as no restriction; a blank
    // search text therefore lists everything.
    std::vector<char> matched;
    if (!trimmed.isEmpty()) {
        // The text SQLite would be handed: the same UTF-8 round trip, folded as LIKE folds.
        matched = _matches(fold_ascii_case(QString::fromUtf8(trimmed.toUtf8())));
    }

    QVector<qint64> out;
    out.reserve(matched.empty() && !favorites && !never ? qsizetype(order->size()) : 256);
    for (const int i : *order) {
        if (!matched.empty() && !matched[size_t(i)])
            continue;
        const Entry& e = entries_[size_t(i)];
        if (favorites && e.favorite != 1)
            continue;
        if (never && e.play_count != 0)
            continue;
        out.append(e.id);
    }
    return out;
}
