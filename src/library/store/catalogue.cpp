/*
 * Keeps a table of tracks in memory and answers searches and filters from it without a database.
 * The texts of a track are folded into one long string, blob_, and its other values go into an
 * Entry; later steps refer to a track by its entry index. A reset runs begin_reset, then add for
 * the rows, then end_reset, while update patches entries and rebuilds the string; both end in
 * _sort_all, which turns texts into integer ranks and sorts three orders by them. A query goes
 * from ids through entries_matching to _matches and _search, which mark entries, and ids then
 * walks a ready order and keeps the marked ones. Kept searches hold entry indexes, so they are
 * dropped whenever entries or texts change.
 */
#include "library/store/catalogue.h"

#include <QCollatorSortKey>
#include <QStringMatcher>
#include <algorithm>
#include <numeric>

#include "library/store/text_fold.h"

namespace {
// Exactly one unit long: _field, _span and facts each add 1 per field to step over it, so a longer
// separator would shift their offsets.
constexpr QChar SEPARATOR = QChar(u'\0');

// Units taken by the code point at `i`: a well-formed surrogate pair is one.
qsizetype _code_point_length(QStringView text, qsizetype i)
{
    // A lone surrogate, or a high one at the very end, counts as one unit, so a walk moves on even
    // over malformed text. `i` must be inside the text.
    return (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
}

// Moves the surrogates above the rest of the BMP, so unit order is code point order.
char16_t _code_point_rank(char16_t unit)
{
    // U+E000 to U+FFFF move down to 0xD800 to 0xF7FF, and the surrogates move up to 0xF800 to
    // 0xFFFF. The two ranges swap without overlap, so different units keep different ranks.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}
}  // namespace

// Both lengths are checked before any fixed position is read, which is what makes text[4] or
// text[16] valid below. A date alone counts as midnight.
std::optional<qint64> timestamp_seconds(QStringView text)
{
    // "YYYY-MM-DD" then, optionally, " HH:MM:SS": digits where digits go.
    const auto digits = [&text](qsizetype from, qsizetype n) -> int {
        int v = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            // isDigit also accepts digits of other scripts; the second test leaves only ASCII
            // ones, for which subtracting '0' gives the value.
            if (i >= text.size() || !text[i].isDigit() || text[i].unicode() > u'9')
                return -1;
            v = v * 10 + (text[i].unicode() - u'0');
        }
        return v;
    };
    if (text.size() != 10 && text.size() != 19)
        return std::nullopt;
    const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    int hh = 0, mm = 0, ss = 0;
    if (text.size() == 19) {
        hh = digits(11, 2), mm = digits(14, 2), ss = digits(17, 2);
        if (text[10] != u' ' || text[13] != u':' || text[16] != u':' || hh < 0 || hh > 23 || mm < 0 || mm > 59 ||
            ss < 0 || ss > 59)
            return std::nullopt;
    }
    // Days from the civil date (Howard Hinnant's algorithm).
    const int yy = y - (m <= 2);
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down.
    // That happens for January and February of year 0, where yy is -1 and era must be -1.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 days = qint64(era) * 146097 + doe - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

// Only the first four units count and they must be ASCII digits: "1999-05-01" gives 1999, while
// "199" and "c. 1999" give 0. The result is at most 9999, which fits the qint16 it is stored in.
int year_of(QStringView text)
{
    if (text.size() < 4)
        return 0;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        v = v * 10 + (c - u'0');
    }
    return v;
}

int compare_code_points(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        // The first differing unit decides. When all shared units are equal the shorter text comes
        // first, so a prefix sorts before its extensions.
        if (x != y)
            return _code_point_rank(x) < _code_point_rank(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool like_match(QStringView pattern, QStringView text)
{
    // The usual wildcard walk: on a mismatch, go back to the last '%' and let
    // it swallow one more code point.
    qsizetype p = 0, t = 0;
    qsizetype star_p = -1, star_t = 0;
    // With "%ab%" on "aab", the '%' is noted at t = 0, 'a' matches, then 'b' fails on the second
    // 'a'. The walk restarts at t = 1, matches "ab", and the closing '%' is skipped after the
    // loop. Only the latest '%' needs remembering, as an earlier one could gain nothing by taking
    // more text.
    while (t < text.size()) {
        if (p < pattern.size()) {
            const QChar c = pattern[p];
            if (c == u'%') {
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
            // The lengths are compared first so that half of a surrogate pair cannot match a lone
            // surrogate.
            if (pl == tl && pattern.mid(p, pl) == text.mid(t, tl)) {
                p += pl;
                t += tl;
                continue;
            }
        }
        // Reached on a mismatch and also when the pattern is used up but text remains. Without a
        // '%' to fall back on, either one is final.
        if (star_p < 0)
            return false;
        star_t += _code_point_length(text, star_t);
        t = star_t;
        p = star_p;
    }
    // The text is used up here, so what is left of the pattern may only be '%', which also matches
    // an empty run.
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

// Finds the field by adding up the lengths before it: with lengths 3 and 5 in front, field 2
// begins at start + 10, two separators included. The view points into blob_ and is good only until
// that string changes.
QStringView TrackCatalogue::_field(const Entry& e, int field) const
{
    qsizetype at = e.start;
    for (int k = 0; k < field; ++k)
        at += e.length[k] + 1;
    return QStringView(blob_).mid(at, e.length[field]);
}

// Needs blob_, the lengths and the null bits to be final, as the texts are viewed in place. For
// entries "b", NULL, "a", "b" the distinct texts are "b" and "a", their places 2 and 1, and the
// ranks written are 2, 0, 1, 2.
void TrackCatalogue::_rank_field(int field)
{
    // Each distinct text is sorted once; equal texts share their place.
    // `field` past the folded ones stands for the creation time, as stored.
    QHash<QStringView, int> index_of_text;
    std::vector<QStringView> texts;
    std::vector<int> text_of_entry(entries_.size(), -1);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // CREATED has the same value as GENRE, 3. Here that number means the creation time, so the
        // genre has no rank and no order can sort on it.
        const bool created = field == CREATED;
        if (created ? e.created_null : bool(e.nulls & (1u << field)))
            continue;
        const QStringView text = created ? QStringView(e.created_at) : _field(e, field);
        auto it = index_of_text.find(text);
        if (it == index_of_text.end())
            it = index_of_text.insert(text, int(texts.size())), texts.push_back(text);
        text_of_entry[i] = it.value();
    }
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> place(texts.size());
    if (field == CREATED) {
        std::sort(order.begin(), order.end(),
                  [&texts](int a, int b) { return compare_code_points(texts[size_t(a)], texts[size_t(b)]) < 0; });
        // The texts are distinct and compared unit by unit, so no two tie and the position itself
        // can serve as the place.
        for (size_t j = 0; j < order.size(); ++j)
            place[size_t(order[j])] = int(j) + 1;  // 0 stays for NULL, which sorts first
    } else {
        // One key per distinct text; texts whose keys are equal share their place.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(texts.size());
        for (const QStringView text : texts)
            keys.push_back(natural_sort_key(text.toString()));
        std::sort(order.begin(), order.end(),
                  [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        int rank = 0;
        for (size_t j = 0; j < order.size(); ++j) {
            // The place goes up only when the key is greater than the one before it. Spellings
            // that collate as equal thus get one rank, and the next sort field decides between
            // them.
            if (j == 0 || keys[size_t(order[j - 1])].compare(keys[size_t(order[j])]) < 0)
                ++rank;
            place[size_t(order[j])] = rank;
        }
    }
    for (size_t i = 0; i < entries_.size(); ++i)
        entries_[i].rank[field] = text_of_entry[i] < 0 ? 0 : place[size_t(text_of_entry[i])];
}

bool TrackCatalogue::_before_by_artist(int a, int b) const
{
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    for (const int field : {ARTIST, ALBUM, TITLE})
        if (x.rank[field] != y.rank[field])
            return x.rank[field] < y.rank[field];
    // Ids differ, so no two entries compare equal. std::sort does not keep the order of equal
    // elements, and this makes the result the same on every run.
    return x.id < y.id;
}

bool TrackCatalogue::_before_by_album(int a, int b) const
{
    // Album and artist, then the numbered tracks by disc and number, then
    // by title: those without a number come after the numbered ones.
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    for (const int field : {ALBUM, ARTIST})
        if (x.rank[field] != y.rank[field])
            return x.rank[field] < y.rank[field];
    // Must come before the disc and track tests, which mean something only when both entries are
    // numbered; an unnumbered one just holds the default 0 as its track.
    if (x.numbered != y.numbered)
        return x.numbered;
    if (x.numbered) {
        if (x.disc != y.disc)
            return x.disc < y.disc;
        if (x.track != y.track)
            return x.track < y.track;
    }
    if (x.rank[TITLE] != y.rank[TITLE])
        return x.rank[TITLE] < y.rank[TITLE];
    return x.id < y.id;
}

void TrackCatalogue::_set_numbers(Entry& e, const std::optional<qint64>& disc, const std::optional<qint64>& track)
{
    // Only the track number makes an entry numbered. A disc number alone leaves it among those
    // sorted by title.
    e.numbered = track.has_value();
    e.track = track.value_or(0);
    e.disc = disc.value_or(1);
}

bool TrackCatalogue::_before_recent(int a, int b) const
{
    // created_at DESC, id DESC; NULL is the smallest value, so it comes last.
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    if (x.rank[CREATED] != y.rank[CREATED])
        return x.rank[CREATED] > y.rank[CREATED];
    return x.id > y.id;
}

// Returns a place shared by folder_paths_ and folder_folded_, which grow together. Places are
// never reused or moved before a reset, so entries can hold them as plain integers.
int TrackCatalogue::_folder_index(QStringView folder_path)
{
    // Tracks come folder by folder: the last one is the likely one.
    if (!folder_paths_.empty() && folder_paths_.back() == folder_path)
        return int(folder_paths_.size()) - 1;
    const QString text = folder_path.toString();
    const auto it = folder_of_text_.constFind(text);
    if (it != folder_of_text_.constEnd())
        return it.value();
    folder_paths_.push_back(text);
    folder_folded_.push_back(fold_search_text(text));
    folder_of_text_.insert(text, int(folder_paths_.size()) - 1);
    return int(folder_paths_.size()) - 1;
}

// Reads e.created_null and e.created_at, so the caller must have set both before. A time that
// cannot be parsed is stored as NO_TIME, the same as a missing one.
void TrackCatalogue::_set_smart_fields(Entry& e, QStringView year, double duration, QStringView last_played,
                                       QStringView folder_path)
{
    e.year = qint16(year_of(year));
    e.duration = duration;
    e.played_s = last_played.isEmpty() ? NO_TIME : timestamp_seconds(last_played).value_or(NO_TIME);
    e.added_s = e.created_null ? NO_TIME : timestamp_seconds(e.created_at).value_or(NO_TIME);
    e.folder_path = _folder_index(folder_path);
}

// The texts are views into blob_ and the folder lists, not copies: use them before the next add,
// update or reset. The index is not checked and must lie between 0 and size() - 1.
TrackFacts TrackCatalogue::facts(int index) const
{
    const Entry& e = entries_[size_t(index)];
    TrackFacts f;
    f.id = e.id;
    const QChar* at = blob_.constData() + e.start;
    // One pointer steps through all the fields in a single pass, where calling _field for each
    // would add up the earlier lengths again.
    for (int k = 0; k < FIELDS; ++k) {
        f.folded[k] = QStringView(at, e.length[k]);
        at += e.length[k] + 1;
    }
    f.nulls = e.nulls;
    f.favorite = e.favorite;
    f.play_count = e.play_count;
    f.year = e.year;
    f.duration = e.duration;
    f.added_s = _time(e.added_s);
    f.played_s = _time(e.played_s);
    if (e.folder_path >= 0) {
        f.folder_path = folder_paths_[size_t(e.folder_path)];
        f.folder_folded = folder_folded_[size_t(e.folder_path)];
    }
    return f;
}

// Gives equal texts one number, so that facts can hold small integers in place of strings. Place 0
// is the empty text, set up by begin_reset, and stands for NULL as well.
int TrackCatalogue::_pool(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const auto it = pool_index_.constFind(text);
    if (it != pool_index_.constEnd())
        return it.value();
    pool_.push_back(text.toString());
    const int at = int(pool_.size()) - 1;
    // The key must view the pooled string, not `text`: the caller's characters may be gone after
    // the call.
    pool_index_.insert(QStringView(pool_.back()), at);
    return at;
}

void TrackCatalogue::_set_facts(Entry& e, const CatalogueRowView& row)
{
    CatalogueAlbumFacts& f = e.facts;
    f.artist = (row.nulls & (1u << ARTIST)) ? 0 : _pool(row.texts[ARTIST]);
    f.album = (row.nulls & (1u << ALBUM)) ? 0 : _pool(row.texts[ALBUM]);
    f.genre = (row.nulls & (1u << GENRE)) ? 0 : _pool(row.texts[GENRE]);
    f.album_artist = _pool(row.album_artist);
    f.year = _pool(row.year);
    f.folder = _pool(row.folder_path);
    f.duration = float(row.duration);
    // A missing count becomes 0, and the clamp comes before the narrowing so that a large value
    // cannot wrap: 5000 is kept as 999 and -3 as 0.
    f.disc_count = qint16(std::clamp<qint64>(row.disc_count.value_or(0), 0, 999));
    f.compilation = row.compilation;
    f.has_cover = row.has_cover;
}

namespace {
// Copies no text: the view borrows the strings of `row`, which must outlive it.
CatalogueRowView _view_of(const CatalogueRow& row)
{
    CatalogueRowView view;
    view.id = row.id;
    // The order has to follow the Field enum, as the position gives both the place in texts and
    // the null bit. A row with only artist and genre null gets 2 + 8 = 10.
    const QString* texts[5] = {&row.title, &row.artist, &row.album, &row.genre, &row.folder};
    for (int k = 0; k < 5; ++k) {
        view.texts[k] = *texts[k];
        if (texts[k]->isNull())
            view.nulls |= quint8(1u << k);
    }
    view.created_at = row.created_at;
    view.created_null = row.created_at.isNull();
    view.favorite = row.favorite;
    view.play_count = row.play_count;
    view.disc = row.disc;
    view.track = row.track;
    view.folder_path = row.folder_path;
    view.album_artist = row.album_artist;
    view.year = row.year;
    view.duration = row.duration;
    view.compilation = row.compilation;
    view.disc_count = row.disc_count;
    view.has_cover = row.has_cover;
    view.last_played = row.last_played;
    return view;
}

// Takes the members one by one because Entry is private to TrackCatalogue and a free function
// cannot name it.
void _fill_entry_fields(qint64& favorite, qint64& play_count, QString& created_at, bool& created_null,
                        const CatalogueRow& row)
{
    favorite = row.favorite;
    play_count = row.play_count;
    created_at = row.created_at;
    created_null = row.created_at.isNull();
}
}  // namespace

// Writes a whole new string, since a text that changes length moves every entry behind it. It also
// sets the start, length and null bits of refreshed entries, so it must run before anything is
// ranked.
void TrackCatalogue::_build_blob(const std::vector<const CatalogueRow*>& fresh)
{
    QString next;
    // starts_ still has its old size here, so the difference counts the added entries: with 1000
    // known and one new, 1001 - 1000 gives room for 64 more units. The min keeps the unsigned
    // subtraction from wrapping when only early entries were refreshed.
    next.reserve(blob_.size() + 64 * qsizetype(fresh.size() - std::min(fresh.size(), starts_.size())) + 64);
    starts_.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        const qsizetype start = next.size();
        if (i >= fresh.size() || !fresh[i]) {
            // Still uses the old start and lengths of the entry, which is why e.start is
            // overwritten only after the copy. The text is already folded and is not folded again.
            next.append(QStringView(blob_).mid(e.start, _span(e)));
        } else {
            const CatalogueRow& row = *fresh[i];
            const QString* texts[FIELDS] = {&row.title, &row.artist, &row.album, &row.genre, &row.folder};
            // A known entry still carries the bits of its last reading, and the loop below only
            // sets bits.
            e.nulls = 0;
            for (int k = 0; k < FIELDS; ++k) {
                if (texts[k]->isNull())
                    e.nulls |= quint8(1u << k);
                e.length[k] = int(append_folded_search_text(next, *texts[k]));
                next.append(SEPARATOR);
            }
        }
        e.start = start;
        starts_[i] = start;
    }
    blob_ = std::move(next);
}

// The ranks must come first, as the comparisons read nothing else of the texts. The id lists are
// built last and run parallel to the orders: by_artist_ids_[p] is the id of entry by_artist_[p].
void TrackCatalogue::_sort_all()
{
    for (const int field : {int(TITLE), int(ARTIST), int(ALBUM), CREATED})
        _rank_field(field);
    const auto sorted = [this](bool (TrackCatalogue::*before)(int, int) const) {
        std::vector<int> order(entries_.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [this, before](int a, int b) { return (this->*before)(a, b); });
        return order;
    };
    by_artist_ = sorted(&TrackCatalogue::_before_by_artist);
    by_album_ = sorted(&TrackCatalogue::_before_by_album);
    recent_ = sorted(&TrackCatalogue::_before_recent);
    const auto ids_of = [this](const std::vector<int>& order) {
        QVector<qint64> out(qsizetype(order.size()));
        for (size_t p = 0; p < order.size(); ++p)
            out[qsizetype(p)] = entries_[size_t(order[p])].id;
        return out;
    };
    by_artist_ids_ = ids_of(by_artist_);
    by_album_ids_ = ids_of(by_album_);
    recent_ids_ = ids_of(recent_);
}

// From here until end_reset the orders are empty, so ids returns nothing however many rows have
// been added.
void TrackCatalogue::begin_reset(qsizetype expected_rows)
{
    searched_.clear();
    entries_.clear();
    entries_.reserve(size_t(expected_rows));
    index_of_.clear();
    index_of_.reserve(expected_rows);
    blob_.clear();
    blob_.reserve(expected_rows * 48);
    starts_.clear();
    starts_.reserve(size_t(expected_rows));
    folder_paths_.clear();
    folder_folded_.clear();
    folder_of_text_.clear();
    // The orders name entries by index: none may outlive the entries.
    by_artist_.clear();
    by_album_.clear();
    recent_.clear();
    by_artist_ids_.clear();
    by_album_ids_.clear();
    recent_ids_.clear();
    // Place 0 must exist before the first add, as _pool returns it for an empty text without
    // looking.
    pool_.assign(1, QString());
    pool_index_.clear();
}

// Neither sorts nor drops kept searches; it relies on begin_reset before and end_reset after. It
// does not look the id up either: a row always makes a new entry, so ids must not repeat within
// one reset.
void TrackCatalogue::add(const CatalogueRowView& row)
{
    Entry e;
    e.id = row.id;
    e.favorite = row.favorite;
    e.play_count = row.play_count;
    e.created_null = row.created_null;
    // Tracks added by one scan share their creation second: equal times
    // share one string.
    if (!entries_.empty() && entries_.back().created_at == row.created_at)
        e.created_at = entries_.back().created_at;
    else
        e.created_at = row.created_at.toString();
    // Taken before the fields are appended, so it marks where this track's first text will begin.
    e.start = blob_.size();
    e.nulls = row.nulls;
    _set_numbers(e, row.disc, row.track);
    _set_smart_fields(e, row.year, row.duration, row.last_played, row.folder_path);
    _set_facts(e, row);
    for (int k = 0; k < FIELDS; ++k) {
        e.length[k] = int(append_folded_search_text(blob_, row.texts[k]));
        blob_.append(SEPARATOR);
    }
    // The size before push_back is the index the entry is about to get.
    index_of_.insert(e.id, int(entries_.size()));
    starts_.push_back(e.start);
    entries_.push_back(std::move(e));
}

void TrackCatalogue::end_reset() { _sort_all(); }

void TrackCatalogue::reset(const QVector<CatalogueRow>& rows)
{
    begin_reset(rows.size());
    for (const CatalogueRow& row : rows)
        add(_view_of(row));
    end_reset();
}

// New entries go to the end and old ones keep their index, so index_of_ stays right without a
// rebuild. The cost is that of the whole table, not of the rows given, so many changes are better
// passed in one call.
void TrackCatalogue::update(const QVector<CatalogueRow>& rows)
{
    if (rows.isEmpty())
        return;
    searched_.clear();
    std::vector<const CatalogueRow*> fresh;
    for (const CatalogueRow& row : rows) {
        int index = index_of_.value(row.id, -1);
        if (index < 0) {
            index = int(entries_.size());
            entries_.push_back(Entry{});
            entries_.back().id = row.id;
            index_of_.insert(row.id, index);
        }
        // Grows only as far as the highest index touched. The gaps are null, which tells
        // _build_blob to keep the old texts of those entries.
        if (fresh.size() <= size_t(index))
            fresh.resize(size_t(index) + 1, nullptr);
        // Taken after the push_back above, which may move all the entries and would leave an
        // earlier reference dangling.
        Entry& e = entries_[size_t(index)];
        _fill_entry_fields(e.favorite, e.play_count, e.created_at, e.created_null, row);
        _set_numbers(e, row.disc, row.track);
        _set_smart_fields(e, row.year, row.duration, row.last_played, row.folder_path);
        _set_facts(e, _view_of(row));
        // Points into `rows`, which lives until the call ends; _build_blob reads it before then.
        fresh[size_t(index)] = &row;  // the last reading of an id wins
    }
    // New texts change the places of the others: all is ranked and sorted
    // again, from memory.
    _build_blob(fresh);
    _sort_all();
}

// No order and no kept search depends on this value, as ids reads it while filtering. The change
// therefore needs no sorting and shows in the next query.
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

bool TrackCatalogue::set_play_count(qint64 id, qint64 play_count)
{
    const int index = index_of_.value(id, -1);
    if (index < 0)
        return false;
    entries_[size_t(index)].play_count = play_count;
    return true;
}

// Leaves the play count alone; add_play is a separate call. A text that is not a timestamp clears
// the stored time, and the result is still true for a known id.
bool TrackCatalogue::set_last_played(qint64 id, QStringView at)
{
    const int index = index_of_.value(id, -1);
    if (index < 0)
        return false;
    entries_[size_t(index)].played_s = timestamp_seconds(at).value_or(NO_TIME);
    return true;
}

// An unknown id gives no value, which differs from a known track with 0 plays.
std::optional<qint64> TrackCatalogue::play_count(qint64 id) const
{
    const int index = index_of_.value(id, -1);
    return index < 0 ? std::nullopt : std::optional<qint64>(entries_[size_t(index)].play_count);
}

// Starts from FIELDS to count one separator per field: lengths 3, 5, 0, 2 and 4 give 5 + 14 = 19
// units.
qsizetype TrackCatalogue::_span(const Entry& e) const
{
    qsizetype span = FIELDS;
    for (const int length : e.length)
        span += length;
    return span;
}

// Returns one flag per entry, by entry index. Though const, it changes searched_, so two threads
// may not call it on one catalogue at the same time without a lock.
std::vector<char> TrackCatalogue::_matches(const QString& needle) const
{
    constexpr size_t KEPT_SEARCHES = 8;
    for (size_t i = 0; i < searched_.size(); ++i)
        if (searched_[i].needle == needle) {
            // Moves the hit to the front and the newer ones back by one, so the entry dropped at
            // the limit is the one unused for longest.
            std::rotate(searched_.begin(), searched_.begin() + qsizetype(i), searched_.begin() + qsizetype(i) + 1);
            return searched_.front().matched;
        }
    std::vector<char> matched = _search(needle);
    searched_.insert(searched_.begin(), _Searched{needle, matched});
    if (searched_.size() > KEPT_SEARCHES)
        searched_.pop_back();
    return matched;
}

std::vector<char> TrackCatalogue::_search(const QString& needle) const
{
    if (needle.isEmpty()) {
        // Typed text that folds to nothing (marks alone): '%%' matches every
        // field that is not NULL, empty ones included.
        std::vector<char> matched(entries_.size(), 0);
        // The bits of all five fields together make 31, the one value that means there is nothing
        // to match.
        for (size_t i = 0; i < entries_.size(); ++i)
            matched[i] = entries_[i].nulls != (1u << FIELDS) - 1;
        return matched;
    }
    // A needle holding a NUL could match across a separator, so it is sent to the field by field
    // walk with the wildcards.
    const bool plain = !needle.contains(u'%') && !needle.contains(u'_') && !needle.contains(SEPARATOR);
    if (plain) {
        // A text that contains an earlier plain one can only match where
        // that one did.
        const _Searched* base = nullptr;
        // The longest earlier needle leaves the fewest tracks to test: after "be" and "bea",
        // "beat" starts from the matches of "bea".
        for (const _Searched& s : searched_)
            if (!s.needle.contains(u'%') && !s.needle.contains(u'_') && needle.contains(s.needle) &&
                (!base || s.needle.size() > base->needle.size()))
                base = &s;
        const QStringMatcher matcher(needle, Qt::CaseSensitive);
        if (base) {
            std::vector<char> matched(entries_.size(), 0);
            // The flags of the earlier search are by entry index, and fit only because searched_
            // is emptied when entries change.
            for (size_t i = 0; i < entries_.size(); ++i)
                if (base->matched[i] &&
                    matcher.indexIn(QStringView(blob_).mid(entries_[i].start, _span(entries_[i]))) >= 0)
                    matched[i] = 1;
            return matched;
        }
        // One search over every field of every track. A match cannot run
        // from one field into the next, as the needle has no NUL.
        std::vector<char> matched(entries_.size(), 0);
        qsizetype from = 0;
        size_t entry = 0;
        while (from < blob_.size()) {
            const qsizetype at = matcher.indexIn(QStringView(blob_), from);
            if (at < 0)
                break;
            // Matches come at rising positions, so `entry` never has to go back. With starts 0, 20
            // and 45, a match at 30 moves it to entry 1, and the search resumes at 45, as one
            // match per track is enough.
            while (entry + 1 < starts_.size() && starts_[entry + 1] <= at)
                ++entry;
            matched[entry] = 1;
            from = entry + 1 < starts_.size() ? starts_[entry + 1] : blob_.size();
        }
        return matched;
    }
    std::vector<char> matched(entries_.size(), 0);
    const QString pattern = QLatin1Char('%') + needle + QLatin1Char('%');
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // Stops at the first field that matches. NULL fields are skipped by their bit, as a
        // pattern of '%' alone would otherwise match their empty text.
        for (int k = 0; k < FIELDS && !matched[i]; ++k)
            if (!(e.nulls & (1u << k)) && like_match(pattern, _field(e, k)))
                matched[i] = 1;
    }
    return matched;
}

// An empty result means that the text holds no words and nothing is to be filtered out, not that
// nothing matched. Callers must test for it before indexing.
std::vector<char> TrackCatalogue::entries_matching(const QString& search_text) const
{
    // Each word as SQLite would be handed it (the same UTF-8 round trip,
    // folded); a track must match them all.
    std::vector<char> matched;
    for (const QString& word : search_words(QString::fromUtf8(search_text.toUtf8()))) {
        // The first word sets the flags and later ones can only clear them. Each word is searched
        // on its own, so different words may match in different fields.
        if (matched.empty()) {
            matched = _matches(word);
            continue;
        }
        const std::vector<char> also = _matches(word);
        for (size_t i = 0; i < matched.size(); ++i)
            matched[i] = char(matched[i] & also[i]);
    }
    return matched;
}

QVector<qint64> TrackCatalogue::ids(const QString& search_text, const QString& filter_key) const
{
    // Favorites, never played and any unknown key keep this order by artist; only "recent" and
    // "albums" change it.
    const std::vector<int>* order = &by_artist_;
    const QVector<qint64>* order_ids = &by_artist_ids_;
    if (filter_key == QLatin1String("recent")) {
        order = &recent_;
        order_ids = &recent_ids_;
    } else if (filter_key == QLatin1String("albums")) {
        order = &by_album_;
        order_ids = &by_album_ids_;
    }
    const bool favorites = filter_key == QLatin1String("favorites");
    const bool never = filter_key == QLatin1String("never");

    const std::vector<char> matched = entries_matching(search_text);

    // The whole order: shared, not copied.
    if (matched.empty() && !favorites && !never)
        return order_ids->isEmpty() ? QVector<qint64>() : *order_ids;
    QVector<qint64> out;
    out.reserve(256);
    for (size_t p = 0; p < order->size(); ++p) {
        // Two kinds of index meet here: `p` is a place in the order and its id list, while `i` is
        // the entry that the flags refer to.
        const size_t i = size_t((*order)[p]);
        if (!matched.empty() && !matched[i])
            continue;
        if (favorites || never) {
            const Entry& e = entries_[i];
            // Exactly 1 counts as a favorite; other nonzero values do not.
            if (favorites && e.favorite != 1)
                continue;
            if (never && e.play_count != 0)
                continue;
        }
        out.append((*order_ids)[qsizetype(p)]);
    }
    // Empty, as a default list is: no storage kept for nothing.
    if (out.isEmpty())
        return {};
    return out;
}
