/*
 * Sorts the catalogue's tracks into albums, derives the ordered lists of albums, artists and
 * genres, and answers lookups and searches on them. build() does the grouping once: tracks are
 * grouped by folder and title, then split by the artist the album goes by. An album's number is
 * its place in the final order, and the artists, genres and track lookups all refer to it, so the
 * order is settled before they are filled. The other methods only read what build() left; the
 * searches also take a catalogue, which may be newer than the one grouped.
 */
#include "library/store/album_index.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <span>

#include "library/store/catalogue.h"
#include "library/store/text_fold.h"

QString various_artists_name() { return QStringLiteral("Artistes divers"); }

namespace {
constexpr int VARIOUS = -1;  // the artist key of « Artistes divers »

// A folder's place in the grouping: the folder itself, or for a disc folder
// its parent (with the name less its disc), and that disc's number.
struct _Unit {
    int id = 0;
    int disc = 0;  // 0: not a disc folder
};

// "cd1", "disc 2", "disque 1", "cd 2 - bonus": the folder is a disc of its parent.
const QRegularExpression& _disc_prefix()
{
    // Expects a folded name, as the pattern has no case option. The look-ahead refuses longer
    // numbers: "cd2001" is not disc 200.
    static const QRegularExpression re(QStringLiteral("^(?:cd|disc|disk|disque|dvd)\\s*[-_.#]?\\s*(\\d{1,3})(?!\\d)"));
    return re;
}
// "album (cd 2)", "album - disc 1", "album [disque 2]": a disc of "album".
const QRegularExpression& _disc_suffix()
{
    // At least one separator must stand before the word, so "abcd 2" is no disc. The lazy first
    // group leaves the separators out: "album - disc 1" gives "album" and 1.
    static const QRegularExpression re(
        QStringLiteral("^(.*?)[\\s\\-_.(\\[]+(?:cd|disc|disk|disque|dvd)\\s*[-_.#]?\\s*(\\d{1,3})[\\s)\\]]*$"));
    return re;
}

// An album title that names its disc: "Opéra (CD 1)", "Live - Disc 2",
// "Best Of [Disque 2/2]". The album is the title before it.
const QRegularExpression& _disc_in_title()
{
    // Runs on the title as spelled, hence the case option, since the part before the disc is
    // shown. That part needs a visible character: a title that is just "CD 1" does not match and
    // stays whole.
    static const QRegularExpression re(
        QStringLiteral("^(.*?\\S)[\\s\\-_.:,(\\[]+(?:cd|disc|disk|disque|dvd)\\s*[-_.#]?\\s*(\\d{1,3})"
                       "(?:\\s*(?:/|of|sur)\\s*\\d{1,3})?[\\s)\\]]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Album artists that say "several artists" in the words taggers use.
bool _says_various(const QString& folded)
{
    // The whole text must be equal: "va" counts, a name that merely begins with it does not.
    static const QStringList names = {QStringLiteral("various artists"), QStringLiteral("various"),
                                      QStringLiteral("va"),              QStringLiteral("v.a."),
                                      QStringLiteral("artistes divers"), QStringLiteral("divers"),
                                      QStringLiteral("compilation")};
    return names.contains(folded);
}

// Genre texts split at their usual separators, each part trimmed.
QStringList _genre_parts(const QString& genre)
{
    static const QRegularExpression separators(QStringLiteral("[;/,|\\x{0}]"));
    QStringList parts;
    for (const QString& part : genre.split(separators, Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts;
}

// Natural places of folded texts: equal keys share one.
std::vector<int> _natural_places(const std::vector<QString>& folded)
{
    // The sort keys are made once per text, as the sort compares each of them many times.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(folded.size());
    for (const QString& text : folded)
        keys.push_back(natural_sort_key(text));
    std::vector<int> order(folded.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<int> place(folded.size());
    int rank = 0;
    for (size_t j = 0; j < order.size(); ++j) {
        // The place rises only where the key does, starting at 1: keys b, a, b get places 2, 1, 2.
        // Callers can then compare plain numbers and go on to their next criterion on a tie.
        if (j == 0 || keys[size_t(order[j - 1])].compare(keys[size_t(order[j])]) < 0)
            ++rank;
        place[size_t(order[j])] = rank;
    }
    return place;
}

bool _word_in(QStringView text, const QString& word)
{
    // A word holding % or _ goes through like_match as a pattern; other words need no more than a
    // plain substring test.
    if (word.contains(u'%') || word.contains(u'_'))
        return like_match(QLatin1Char('%') + word + QLatin1Char('%'), text);
    return text.contains(word);
}

// The folded artist names the build has met, each once, with the first
// spelling met for display.
struct _Artists {
    QHash<QStringView, int> index;
    std::deque<QString> folded;  // stable: the index views them
    std::vector<QString> display;

    int key(QStringView folded_name, const QString& shown)
    {
        const auto it = index.constFind(folded_name);
        if (it != index.constEnd())
            return it.value();
        folded.push_back(folded_name.toString());
        display.push_back(shown);
        const int at = int(display.size()) - 1;
        // The view must be of the stored copy: the caller's folded_name may belong to a local text
        // that is gone after the call.
        index.insert(QStringView(folded.back()), at);
        return at;
    }
};
}  // namespace

// Tracks are handled by their position in the catalogue, 0 to n - 1, and the work arrays are
// indexed by it; ids enter with the tie-breaks and the result. Albums are first numbered as they
// are met, and get their final numbers in step 5, through album_order. A number of the first kind
// must not be stored in the index.
std::shared_ptr<const AlbumIndex> AlbumIndex::build(const TrackCatalogue& catalogue, PathStyle style)
{
    auto index = std::make_shared<AlbumIndex>();
    const qsizetype n = catalogue.size();

    // 1. Each folder's unit: disc folders count as their parent.
    QHash<int, _Unit> unit_of_folder;
    QHash<QString, int> unit_ids;
    // Worked out once per pooled folder, so the expressions do not run again for each track in it.
    const auto unit_of = [&](int folder) -> _Unit {
        const auto known = unit_of_folder.constFind(folder);
        if (known != unit_of_folder.constEnd())
            return known.value();
        const QString& path = catalogue.pooled(folder);
        // With no separator this is -1, and the whole path is then taken as the folder's name.
        qsizetype cut = path.lastIndexOf(QChar(style.separator));
        if (style.separator == u'\\')
            cut = std::max(cut, path.lastIndexOf(QLatin1Char('/')));
        const QString folded_name = fold_search_text(QStringView(path).mid(cut + 1)).trimmed();
        QString unit = path;
        _Unit u;
        if (const QRegularExpressionMatch m = _disc_prefix().match(folded_name); m.hasMatch()) {
            // At least 1, since 0 means no disc: "cd 0" counts as disc 1.
            u.disc = std::max(1, m.captured(1).toInt());
            // "Music/Opera/CD 2" becomes disc 2 of "Music/Opera", the same unit as tracks lying
            // directly in that folder.
            unit = cut >= 0 ? path.left(cut) : QString();
        } else if (const QRegularExpressionMatch s = _disc_suffix().match(folded_name); s.hasMatch()) {
            u.disc = std::max(1, s.captured(2).toInt());
            // "Music/Opera (CD 2)" becomes "Music/", the mark \x1 and "opera", so it meets
            // "Music/Opera (CD 1)". The mark keeps this made-up unit apart from the path of a real
            // folder.
            unit = (cut >= 0 ? path.left(cut + 1) : QString()) + QChar(u'\x1') + s.captured(1).trimmed();
        }
        if (style.name_case == Qt::CaseInsensitive)
            unit = unit.toCaseFolded();
        // Units are compared after the case folding above, so on a case-insensitive style two
        // spellings of a folder give one id.
        auto it = unit_ids.find(unit);
        if (it == unit_ids.end())
            it = unit_ids.insert(unit, int(unit_ids.size()));
        u.id = it.value();
        unit_of_folder.insert(folder, u);
        return u;
    };

    // The title an album goes by, less any disc it names, once per text.
    struct _Title {
        int key = 0;   // into title_folded
        int disc = 0;  // the disc the title names, 0 for none
        QString shown;
    };
    QHash<int, _Title> title_of_text;  // by pooled album title
    QHash<QString, int> title_ids;
    std::vector<QString> title_folded;
    // The reference points into the hash, and a later call that inserts may move its values: use
    // it up, or copy it, before calling again.
    const auto title_of = [&](int text) -> const _Title& {
        auto known = title_of_text.find(text);
        if (known != title_of_text.end())
            return known.value();
        _Title t;
        t.shown = catalogue.pooled(text).trimmed();
        // Only texts that may name a disc go through the expression.
        if (t.shown.contains(QLatin1String("cd"), Qt::CaseInsensitive) ||
            t.shown.contains(QLatin1String("dis"), Qt::CaseInsensitive) ||
            t.shown.contains(QLatin1String("dvd"), Qt::CaseInsensitive))
            if (const QRegularExpressionMatch m = _disc_in_title().match(t.shown); m.hasMatch()) {
                // "Live - Disc 2" is shown as "Live" and gets the same key as a plain "Live", so
                // the discs of an album meet under one title.
                t.shown = m.captured(1);
                t.disc = std::max(1, m.captured(2).toInt());
            }
        const QString folded = fold_search_text(t.shown);
        auto id = title_ids.find(folded);
        if (id == title_ids.end()) {
            id = title_ids.insert(folded, int(title_folded.size()));
            title_folded.push_back(folded);
        }
        t.key = id.value();
        return title_of_text.insert(text, t).value();
    };

    // 2. Per track: its unit and title group, its artist and album artist keys.
    _Artists artists;
    QHash<int, int> album_artist_key;  // by pooled album artist
    std::vector<int> group(static_cast<size_t>(n)), artist_key(static_cast<size_t>(n)),
        tagged_key(static_cast<size_t>(n)), disc(static_cast<size_t>(n));
    std::vector<char> placed(static_cast<size_t>(n));
    QHash<qint64, int> group_ids;
    struct _Group {
        bool compilation = false;
        int tagged = -2;   // the one album artist tagged, -2 none, -3 several
        int artist = -2;   // the one track artist, -2 none yet, -3 several
    };
    std::vector<_Group> groups;
    for (qsizetype i = 0; i < n; ++i) {
        const CatalogueAlbumFacts& f = catalogue.album_facts(i);
        const _Unit u = unit_of(f.folder);
        const _Title& title = title_of(f.album);
        // The disc a folder or the title names wins over the tag's.
        disc[size_t(i)] = u.disc > 0 ? u.disc
                          : title.disc > 0 ? title.disc
                                           : int(std::clamp<qint64>(catalogue.disc_at(i), 1, 999));
        // Says whether the track's place in the album is known. A disc number from the tag alone
        // is not enough: it takes a track number, or a disc named by the folder or title.
        placed[size_t(i)] = u.disc > 0 || title.disc > 0 || catalogue.track_at(i).has_value();
        // Unit in the upper half, title in the lower: one title in two unrelated folders makes two
        // groups, and so do two titles in one folder.
        const qint64 key = (qint64(u.id) << 32) | quint32(title.key);
        auto g = group_ids.find(key);
        if (g == group_ids.end()) {
            g = group_ids.insert(key, int(groups.size()));
            groups.emplace_back();
        }
        group[size_t(i)] = g.value();
        artist_key[size_t(i)] = artists.key(catalogue.folded_artist(i), catalogue.pooled(f.artist));
        int tagged = -2;
        if (f.album_artist != 0) {
            auto a = album_artist_key.find(f.album_artist);
            if (a == album_artist_key.end()) {
                const QString folded = fold_search_text(catalogue.pooled(f.album_artist)).trimmed();
                // Album artists and track artists share one set of keys, so the two can be
                // compared directly in the steps below. The names for several artists get VARIOUS
                // instead and add no artist.
                const int k = _says_various(folded) ? VARIOUS : artists.key(folded, catalogue.pooled(f.album_artist));
                a = album_artist_key.insert(f.album_artist, k);
            }
            tagged = a.value();
        }
        tagged_key[size_t(i)] = tagged;
        _Group& gr = groups[size_t(g.value())];
        // One track flagged as a compilation, or tagged with such a name, makes the whole group
        // one.
        gr.compilation = gr.compilation || f.compilation || tagged == VARIOUS;
        if (tagged >= 0)
            gr.tagged = gr.tagged == -2 || gr.tagged == tagged ? tagged : -3;
        const int a = artist_key[size_t(i)];
        // Goes from none to one to several, and several stays: artists 4, 4, 7 leave 4, 4, -3. The
        // album artist above follows the same steps, but untagged tracks do not touch it.
        gr.artist = gr.artist == -2 || gr.artist == a ? a : -3;
    }

    // 3. Each track's album: its group and the artist the album goes by.
    QHash<qint64, int> album_ids;
    // Each album's tracks, as spans of one array (one allocation for all).
    std::vector<int> album_of_entry(static_cast<size_t>(n)), members_flat(static_cast<size_t>(n));
    std::vector<std::span<int>> members;
    std::vector<int> album_sizes;
    std::vector<int> album_artist_of;  // artist key of each album, VARIOUS for a compilation
    std::vector<int> first_of;         // a track of each album
    for (qsizetype i = 0; i < n; ++i) {
        const _Group& gr = groups[size_t(group[size_t(i)])];
        // Stays VARIOUS for a compilation, and also for a group of several track artists where no
        // album artist is tagged. With X as the one album artist tagged, the untagged tracks join
        // X; with X and Y both tagged, an untagged track goes by the group's one track artist or,
        // failing that, its own.
        int by = VARIOUS;
        if (!gr.compilation) {
            if (tagged_key[size_t(i)] >= 0)
                by = tagged_key[size_t(i)];
            else if (gr.tagged >= 0)
                by = gr.tagged;  // the untagged tracks of a tagged album
            else if (gr.artist >= 0)
                by = gr.artist;
            else if (gr.tagged == -3)
                by = artist_key[size_t(i)];  // beside several tagged albums of one title
        }
        // The + 1 turns VARIOUS into 0 and keeps the lower half from being negative. Tracks of one
        // group with different artists thus land in different albums.
        const qint64 key = (qint64(group[size_t(i)]) << 32) | quint32(by + 1);
        auto a = album_ids.find(key);
        if (a == album_ids.end()) {
            a = album_ids.insert(key, int(album_sizes.size()));
            album_sizes.push_back(0);
            album_artist_of.push_back(by);
            first_of.push_back(int(i));
        }
        album_of_entry[size_t(i)] = a.value();
        ++album_sizes[size_t(a.value())];
    }
    {
        // The sizes are known now, so each album gets its stretch of members_flat: sizes 3 and 2
        // start at 0 and 3. fill then moves on as the tracks are written.
        std::vector<int> fill(album_sizes.size());
        int at = 0;
        for (size_t a = 0; a < album_sizes.size(); ++a) {
            fill[a] = at;
            // The span points into members_flat, which must not be resized from here on.
            members.emplace_back(members_flat.data() + at, size_t(album_sizes[a]));
            at += album_sizes[a];
        }
        for (qsizetype i = 0; i < n; ++i)
            members_flat[size_t(fill[size_t(album_of_entry[size_t(i)])]++)] = int(i);
    }

    // 4. The orders: tracks within an album, then the albums.
    for (const std::span<int> tracks : members)
        std::sort(tracks.begin(), tracks.end(), [&](int a, int b) {
            // A track with neither a number nor a disc folder has no known
            // place: after the others, by title.
            if (placed[size_t(a)] != placed[size_t(b)])
                return placed[size_t(a)] > placed[size_t(b)];
            if (disc[size_t(a)] != disc[size_t(b)])
                return disc[size_t(a)] < disc[size_t(b)];
            // Within a disc, tracks without a number come after the numbered ones. This happens to
            // tracks placed by their folder or title alone.
            const std::optional<qint64> x = catalogue.track_at(a), y = catalogue.track_at(b);
            if (x.has_value() != y.has_value())
                return x.has_value();
            if (x && *x != *y)
                return *x < *y;
            const int tx = catalogue.title_rank(a), ty = catalogue.title_rank(b);
            if (tx != ty)
                return tx < ty;
            // The id settles what is left, so equal tracks come out in the same order each time.
            return catalogue.id_at(a) < catalogue.id_at(b);
        });
    const std::vector<QString> artist_folded(artists.folded.begin(), artists.folded.end());
    const std::vector<int> artist_place = _natural_places(artist_folded);
    // The year an album shows: the first its tracks give, in album order.
    std::vector<int> year_of(members.size());
    QHash<int, int> year_slot;
    std::vector<QString> years;
    for (size_t a = 0; a < members.size(); ++a) {
        // Holds the number of a pooled text, not the year itself; 0 means none. If no track gives
        // a year, the loop ends with 0 and the album gets that slot.
        int year = 0;
        for (const int t : members[a])
            if ((year = catalogue.album_facts(t).year) != 0)
                break;
        auto it = year_slot.find(year);
        if (it == year_slot.end()) {
            it = year_slot.insert(year, int(years.size()));
            years.push_back(fold_search_text(catalogue.pooled(year)));
        }
        year_of[a] = it.value();
    }
    const std::vector<int> year_place = _natural_places(years);
    const std::vector<int> title_place = _natural_places(title_folded);
    // Tracks of one album share their group and so their title key: the first one met can speak
    // for them.
    std::vector<int> title_key_of(members.size());
    for (size_t a = 0; a < members.size(); ++a)
        title_key_of[a] = title_of(catalogue.album_facts(first_of[a]).album).key;
    std::vector<int> album_order(members.size());
    std::iota(album_order.begin(), album_order.end(), 0);
    // Compilations rank after the named artists, whatever their title or year.
    const auto artist_rank = [&](int album) {
        const int by = album_artist_of[size_t(album)];
        return by == VARIOUS ? std::numeric_limits<int>::max() : artist_place[size_t(by)];
    };
    // By artist, then year, then title. Places are compared rather than texts, so spellings with
    // equal sort keys tie and the next criterion decides.
    std::sort(album_order.begin(), album_order.end(), [&](int a, int b) {
        const int ra = artist_rank(a), rb = artist_rank(b);
        if (ra != rb)
            return ra < rb;
        const int ya = year_place[size_t(year_of[size_t(a)])], yb = year_place[size_t(year_of[size_t(b)])];
        if (ya != yb)
            return ya < yb;
        const int ta = title_place[size_t(title_key_of[size_t(a)])];
        const int tb = title_place[size_t(title_key_of[size_t(b)])];
        if (ta != tb)
            return ta < tb;
        // An album is created by a track, so front() exists; after the sort above it is the
        // album's first track.
        return catalogue.id_at(members[size_t(a)].front()) < catalogue.id_at(members[size_t(b)].front());
    });

    // 5. The albums, in that order.
    index->albums_.resize(members.size());
    index->folded_titles_.resize(members.size());
    index->folded_artists_.resize(members.size());
    index->album_of_.reserve(size_t(n));
    index->entry_ids_.resize(size_t(n));
    index->entry_albums_.assign(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i)
        index->entry_ids_[size_t(i)] = catalogue.id_at(i);
    std::vector<int> place_of_album(members.size());
    const QString various = various_artists_name();
    const QString various_folded = fold_search_text(various);
    for (size_t p = 0; p < album_order.size(); ++p) {
        const int a = album_order[p];
        place_of_album[size_t(a)] = int(p);
        const std::span<const int> tracks = members[size_t(a)];
        AlbumInfo& info = index->albums_[p];
        const CatalogueAlbumFacts& first = catalogue.album_facts(tracks.front());
        // The last branch below serves an untagged first track that joined the album of a tagged
        // artist: neither of its own texts is the name, so the spelling comes from the artist
        // list.
        const int by = album_artist_of[size_t(a)];
        info.title = title_of(first.album).shown;
        if (info.title.isNull())
            info.title = QStringLiteral("");
        info.various = by == VARIOUS;
        // Shown as the album's first track spells it; the artist list
        // keeps the first spelling met.
        if (info.various)
            info.album_artist = various;
        else if (tagged_key[size_t(tracks.front())] == by)
            info.album_artist = catalogue.pooled(first.album_artist);
        else if (artist_key[size_t(tracks.front())] == by)
            info.album_artist = catalogue.pooled(first.artist);
        else
            info.album_artist = artists.display[size_t(by)];
        if (info.album_artist.isNull())
            info.album_artist = QStringLiteral("");
        // The first track's year is taken if it has one; otherwise the loop below takes the first
        // year found in album order.
        info.year = catalogue.pooled(first.year);
        info.genre = catalogue.pooled(first.genre);
        info.track_ids.reserve(qsizetype(tracks.size()));
        info.discs.reserve(qsizetype(tracks.size()));
        // The highest of the tracks' disc numbers and the counts their tags give: discs 1 and 2
        // with a tagged count of 3 show 3.
        int most_discs = 1;
        for (const int t : tracks) {
            const CatalogueAlbumFacts& f = catalogue.album_facts(t);
            const qint64 id = catalogue.id_at(t);
            info.track_ids.append(id);
            info.discs.append(disc[size_t(t)]);
            info.total_seconds += double(f.duration);
            if (info.year.isEmpty() && f.year != 0)
                info.year = catalogue.pooled(f.year);
            if (info.cover_track_id == 0 && f.has_cover)
                info.cover_track_id = id;
            most_discs = std::max({most_discs, disc[size_t(t)], int(f.disc_count)});
            // The third value counts on across albums: after a first album of 10 tracks, the
            // second starts at 10. Sorting by it gives album order, then track order.
            index->album_of_.push_back(_Slot{id, int(p), int(index->album_of_.size())});
            index->entry_albums_[size_t(t)] = int(p);
        }
        // Still 0 when no track has a cover. The first track then stands in, so the field holds a
        // track of the album either way.
        if (info.cover_track_id == 0)
            info.cover_track_id = info.track_ids.front();
        info.disc_count = most_discs;
        index->folded_titles_[p] = fold_search_text(info.title);
        index->folded_artists_[p] = info.various ? various_folded : artists.folded[size_t(by)];
    }
    // _slot() looks ids up by binary search and depends on this order.
    std::sort(index->album_of_.begin(), index->album_of_.end());

    // 6. Artists: their own albums, and the compilations they have tracks on.
    struct _ArtistBuild {
        QVector<int> own;
        QVector<int> compilations;
        int tracks = 0;
    };
    std::vector<_ArtistBuild> per_artist(artists.display.size());
    _ArtistBuild various_build;
    for (size_t p = 0; p < album_order.size(); ++p) {
        const int a = album_order[p];
        const int by = album_artist_of[size_t(a)];
        const std::span<const int> tracks = members[size_t(a)];
        if (by != VARIOUS) {
            per_artist[size_t(by)].own.append(int(p));
            // A named artist's album counts in full for that artist, guests included, while a
            // compilation counts track by track below: an own album of 10 and two compilation
            // tracks make 12.
            per_artist[size_t(by)].tracks += int(tracks.size());
            continue;
        }
        various_build.own.append(int(p));
        various_build.tracks += int(tracks.size());
        for (const int t : tracks) {
            _ArtistBuild& on = per_artist[size_t(artist_key[size_t(t)])];
            // The tracks of one compilation come in a row, so looking at the last entry is enough
            // to list it once per artist.
            if (on.compilations.isEmpty() || on.compilations.back() != int(p))
                on.compilations.append(int(p));
            on.tracks += 1;
        }
    }
    // Artist keys exist for every name met. One that is just a guest on another artist's album has
    // neither list filled and is left out.
    std::vector<int> artist_order;
    for (size_t k = 0; k < per_artist.size(); ++k)
        if (!per_artist[k].own.isEmpty() || !per_artist[k].compilations.isEmpty())
            artist_order.push_back(int(k));
    std::sort(artist_order.begin(), artist_order.end(), [&](int a, int b) {
        return artist_place[size_t(a)] != artist_place[size_t(b)] ? artist_place[size_t(a)] < artist_place[size_t(b)]
                                                                  : a < b;
    });
    for (const int k : artist_order) {
        ArtistInfo info;
        info.name = artists.display[size_t(k)].isNull() ? QStringLiteral("") : artists.display[size_t(k)];
        info.own_albums = std::move(per_artist[size_t(k)].own);
        info.compilations = std::move(per_artist[size_t(k)].compilations);
        info.track_count = per_artist[size_t(k)].tracks;
        index->artists_.push_back(std::move(info));
        // Kept in step with artists_, entry by entry, as artists_matching reads both with one
        // index.
        index->folded_artist_names_.push_back(artists.folded[size_t(k)]);
    }
    // Added after the sort, so it closes the artist list as compilations close the album list.
    // Without compilations there is no such entry.
    if (!various_build.own.isEmpty()) {
        ArtistInfo info;
        info.name = various;
        info.own_albums = std::move(various_build.own);
        info.track_count = various_build.tracks;
        index->artists_.push_back(std::move(info));
        index->folded_artist_names_.push_back(various_folded);
    }

    // 7. Genres: each part of each of an album's genre texts.
    QHash<int, QVector<int>> genre_keys_of_text;  // pooled genre -> genre keys
    QHash<QString, int> genre_ids;
    std::vector<QString> genre_folded, genre_display;
    std::vector<QVector<int>> genre_albums;
    for (size_t p = 0; p < album_order.size(); ++p) {
        const std::span<const int> tracks = members[size_t(album_order[p])];
        int last_text = -1;
        for (const int t : tracks) {
            const int text = catalogue.album_facts(t).genre;
            // Skips runs of the same text, the usual case within an album. Repeats further apart
            // are caught when the album is added below.
            if (text == 0 || text == last_text)
                continue;
            last_text = text;
            auto keys = genre_keys_of_text.find(text);
            if (keys == genre_keys_of_text.end()) {
                QVector<int> found;
                for (const QString& part : _genre_parts(catalogue.pooled(text))) {
                    // Parts are joined by their folded form, and the first spelling met is the one
                    // displayed.
                    const QString folded = fold_search_text(part);
                    auto g = genre_ids.find(folded);
                    if (g == genre_ids.end()) {
                        g = genre_ids.insert(folded, int(genre_folded.size()));
                        genre_folded.push_back(folded);
                        genre_display.push_back(part);
                        genre_albums.emplace_back();
                    }
                    found.append(g.value());
                }
                keys = genre_keys_of_text.insert(text, found);
            }
            for (const int g : keys.value()) {
                // Albums come in rising order, so one already listed for this genre is the last
                // entry. That keeps each list sorted and free of repeats, even where a text names
                // a genre twice.
                QVector<int>& list = genre_albums[size_t(g)];
                if (list.isEmpty() || list.back() != int(p))
                    list.append(int(p));
            }
        }
    }
    const std::vector<int> genre_place = _natural_places(genre_folded);
    std::vector<int> genre_order(genre_folded.size());
    std::iota(genre_order.begin(), genre_order.end(), 0);
    // Genres with equal places keep the order in which they were met.
    std::sort(genre_order.begin(), genre_order.end(), [&](int a, int b) {
        return genre_place[size_t(a)] != genre_place[size_t(b)] ? genre_place[size_t(a)] < genre_place[size_t(b)]
                                                                : a < b;
    });
    for (const int g : genre_order)
        index->genres_.push_back(GenreInfo{genre_display[size_t(g)], std::move(genre_albums[size_t(g)])});
    return index;
}

// Null for an id that was not in the catalogue grouped. The pointer is into album_of_ and belongs
// to the index.
const AlbumIndex::_Slot* AlbumIndex::_slot(qint64 id) const
{
    const auto it = std::lower_bound(album_of_.begin(), album_of_.end(), _Slot{id, -1, 0});
    return it != album_of_.end() && it->id == id ? &*it : nullptr;
}

int AlbumIndex::album_of_track(qint64 id) const
{
    const _Slot* slot = _slot(id);
    return slot ? slot->album : -1;
}

// A track that is unknown or whose album has no title gets a number of its own: with 10 albums,
// the one at position 3 of ids gets 13. Such numbers only tell tracks apart and must not be used
// to index albums_.
void AlbumIndex::album_slots(const QVector<qint64>& ids, QVector<int>& albums, QVector<int>& ranks) const
{
    albums.resize(ids.size());
    ranks.resize(ids.size());
    const int alone = int(albums_.size());  // past every album's number
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const _Slot* slot = _slot(ids[i]);
        const bool untitled = slot && albums_[size_t(slot->album)].title.trimmed().isEmpty();
        albums[i] = slot && !untitled ? slot->album : alone + int(i);
        ranks[i] = slot ? slot->place : 0;
    }
}

// Each word must be found somewhere on the album, but not in the same place: one may be in the
// title and the next on a track. With no words, every album is returned.
QVector<int> AlbumIndex::albums_matching(const QString& search_text, const TrackCatalogue& catalogue) const
{
    // After the trip through UTF-8 the text holds no lone surrogate.
    const QStringList words = search_words(QString::fromUtf8(search_text.toUtf8()));
    std::vector<char> kept(albums_.size(), 1);
    std::vector<char> hit(albums_.size());
    for (const QString& word : words) {
        std::fill(hit.begin(), hit.end(), 0);
        for (size_t a = 0; a < albums_.size(); ++a)
            if (kept[a] && (_word_in(folded_titles_[a], word) || _word_in(folded_artists_[a], word)))
                hit[a] = 1;
        const std::vector<char> tracks = catalogue.entries_matching(word);
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (!tracks[i])
                continue;
            // The catalogue grouped, or a later one whose entries moved.
            const qint64 id = catalogue.id_at(qsizetype(i));
            // While the entry still holds the id it had at grouping time, its album is read
            // directly; otherwise the id is searched. A track added since gives -1 and counts for
            // no album.
            const int a = i < entry_ids_.size() && entry_ids_[i] == id ? entry_albums_[i] : album_of_track(id);
            if (a >= 0)
                hit[size_t(a)] = 1;
        }
        for (size_t a = 0; a < albums_.size(); ++a)
            kept[a] = char(kept[a] & hit[a]);
    }
    QVector<int> out;
    for (size_t a = 0; a < albums_.size(); ++a)
        if (kept[a])
            out.append(int(a));
    return out;
}

// An artist stays if each word is in the name or matches one of their own albums. Compilations do
// not count, so an artist found just on those is kept by name alone.
QVector<int> AlbumIndex::artists_matching(const QString& search_text, const TrackCatalogue& catalogue) const
{
    const QStringList words = search_words(QString::fromUtf8(search_text.toUtf8()));
    std::vector<char> kept(artists_.size(), 1);
    for (const QString& word : words) {
        // Asked word by word rather than with the whole text, so that the name may answer one word
        // and an album another.
        const QVector<int> albums = albums_matching(word, catalogue);
        std::vector<char> album_hit(albums_.size(), 0);
        for (const int a : albums)
            album_hit[size_t(a)] = 1;
        for (size_t k = 0; k < artists_.size(); ++k) {
            if (!kept[k] || _word_in(folded_artist_names_[k], word))
                continue;
            const QVector<int>& own = artists_[k].own_albums;
            kept[k] = std::any_of(own.begin(), own.end(), [&](int a) { return album_hit[size_t(a)] != 0; });
        }
    }
    QVector<int> out;
    for (size_t k = 0; k < artists_.size(); ++k)
        if (kept[k])
            out.append(int(k));
    return out;
}

// Keeps the order of the numbers given and skips those out of range; a number given twice lists
// its tracks twice.
QVector<qint64> AlbumIndex::tracks_of(const QVector<int>& albums) const
{
    QVector<qint64> out;
    for (const int a : albums)
        if (a >= 0 && size_t(a) < albums_.size())
            out += albums_[size_t(a)].track_ids;
    return out;
}

// None for an unknown track, an album without a title or the last track: on an album 7, 8, 9,
// track 8 gives 9 and track 9 gives none.
std::optional<qint64> AlbumIndex::next_on_album(qint64 id) const
{
    const int a = album_of_track(id);
    if (a < 0 || albums_[size_t(a)].title.trimmed().isEmpty())
        return std::nullopt;
    const QVector<qint64>& ids = albums_[size_t(a)].track_ids;
    const qsizetype at = ids.indexOf(id);
    if (at < 0 || at + 1 >= ids.size())
        return std::nullopt;
    return ids[at + 1];
}
