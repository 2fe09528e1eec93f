/*
 * Finds the catalogue track for each playlist entry by trying keys from the most to the least
 * certain: the exact path, the path with composed characters, the tail under a remembered folder,
 * then artist and title with the duration. Each step is a hash lookup over one snapshot owned by
 * the matcher. The path table is built at construction and the others on first need, so matching
 * changes the object and one matcher must not be used from two threads at once. The functions at
 * the end turn the counts and the unmatched entries into French text for the user.
 */
#include "library/playlists/playlist_matcher.h"

#include <QLocale>
#include <cstdlib>

#include "library/store/text_fold.h"

namespace {
QString _tag_key(QStringView artist, QStringView title)
{
    QString key;
    append_folded_search_text(key, artist.trimmed());
    // A control character between the two parts keeps "ab" + "c" and "a" + "bc" from giving the
    // same key.
    key += QChar(0x1f);
    append_folded_search_text(key, title.trimmed());
    return key;
}

// The same spelling of a relative tail on either side: "/" between parts,
// composed characters, and case folded where names ignore it.
QString _tail_text(QString path, PathStyle style)
{
    path.replace(u'\\', u'/');
    path = path.normalized(QString::NormalizationForm_C);
    return style.name_case == Qt::CaseInsensitive ? path.toCaseFolded() : path;
}
}  // namespace

PlaylistMatcher::PlaylistMatcher(CatalogueSnapshot snapshot, PathStyle style)
    : snapshot_(std::move(snapshot))
    , style_(style)
{
    // When two tracks give the same key, which case folding can cause, the later one in the
    // snapshot replaces the earlier.
    by_path_.reserve(snapshot_.tracks.size());
    for (const SnapshotTrack& track : std::as_const(snapshot_.tracks))
        by_path_.insert(_path_key(track.path), track.id);
}

QString PlaylistMatcher::_path_key(const QString& path) const
{
    return style_.name_case == Qt::CaseInsensitive ? path.toCaseFolded() : path;
}

qint64 PlaylistMatcher::_by_path(const QString& path) const
{
    // 0 stands for "not found" in all these lookups, so a track's id must not be 0.
    return by_path_.value(_path_key(path), 0);
}

void PlaylistMatcher::_build_tails()
{
    tails_built_ = true;
    QStringList prefixes;
    for (const QString& folder : std::as_const(snapshot_.folders))
        if (!folder.isEmpty())
            prefixes.append(folder_prefix(folder, style_));
    by_tail_.reserve(snapshot_.tracks.size());
    by_nfc_path_.reserve(snapshot_.tracks.size());
    for (const SnapshotTrack& track : std::as_const(snapshot_.tracks)) {
        // Done for each track, before the folder test below can skip it: a track outside the
        // remembered folders can still match by composed path.
        by_nfc_path_.insert(_path_key(track.path.normalized(QString::NormalizationForm_C)), track.id);
        // Under the deepest remembered folder that holds it.
        qsizetype cut = -1;
        for (const QString& prefix : std::as_const(prefixes))
            if (prefix.size() > cut && track.path.startsWith(prefix, style_.name_case))
                cut = prefix.size();
        if (cut < 0)
            continue;
        // With the prefix "/music/", the track "/music/X/Y/z.flac" has the tail "X/Y/z.flac".
        const QString tail = _tail_text(track.path.mid(cut), style_);
        if (tail.isEmpty())
            continue;
        // Two slashes make three parts. The largest count limits how many tails a lookup has to
        // try.
        max_tail_parts_ = std::max(max_tail_parts_, int(tail.count(u'/')) + 1);
        // A second track with the same tail turns the value into -1. It stays -1 for later ones,
        // as no real id equals it, and the lookup then refuses to choose.
        auto it = by_tail_.find(tail);
        if (it == by_tail_.end())
            by_tail_.insert(tail, track.id);
        else if (it.value() != track.id)
            it.value() = -1;
    }
}

qint64 PlaylistMatcher::_by_composed_path(const QString& path)
{
    if (!tails_built_)
        _build_tails();
    return by_nfc_path_.value(_path_key(path.normalized(QString::NormalizationForm_C)), 0);
}

qint64 PlaylistMatcher::_by_tail(const QString& path)
{
    if (!tails_built_)
        _build_tails();
    const QString text = _tail_text(path, style_);
    // The starts of the entry's last parts, the longest tail first.
    QVector<qsizetype> starts;
    // Walks back from the end, so the shortest tail is stored first. With at most three parts,
    // "/old/X/Y/z.flac" yields "z.flac", "Y/z.flac" and "X/Y/z.flac", and the loop below tries
    // them in the opposite order. When no track has a tail the limit is 0 and nothing is tried.
    for (qsizetype i = text.size() - 1; i >= 0 && starts.size() < max_tail_parts_; --i)
        if (text[i] == u'/')
            starts.append(i + 1);
    for (qsizetype k = starts.size() - 1; k >= 0; --k) {
        const auto it = by_tail_.constFind(QStringView(text).mid(starts[k]).toString());
        if (it != by_tail_.constEnd())
            return it.value() > 0 ? it.value() : 0;  // the longest tail names several: no guess
    }
    return 0;
}

void PlaylistMatcher::_build_tags()
{
    tags_built_ = true;
    by_tags_.reserve(snapshot_.tracks.size());
    // Positions are kept rather than ids, because the lookup also needs each track's duration.
    // Several tracks may share a key; one without a title gets none.
    for (int i = 0; i < snapshot_.tracks.size(); ++i) {
        const SnapshotTrack& track = snapshot_.tracks[i];
        if (!track.title.isEmpty())
            by_tags_[_tag_key(track.artist, track.title)].append(i);
    }
}

qint64 PlaylistMatcher::_by_tag_pair(QStringView artist, QStringView title, int duration_ms) const
{
    const auto it = by_tags_.constFind(_tag_key(artist, title));
    if (it == by_tags_.constEnd())
        return 0;
    qint64 best = 0;
    // Three levels of gap: a known duration gives 0 to 2000, an unknown one 2001, and the start
    // value 2002 lets either win. With an entry of 200000 ms, a track of 201500 ms (gap 1500)
    // beats one of unknown length, and one of 203000 ms is ruled out. On equal gaps the first
    // track stays.
    int best_gap = TAG_MATCH_TOLERANCE_MS + 2;
    for (const int i : it.value()) {
        const SnapshotTrack& track = snapshot_.tracks[i];
        // A duration either side does not know cannot rule a track out, but
        // a known close one is preferred.
        int gap = TAG_MATCH_TOLERANCE_MS + 1;
        if (duration_ms >= 0 && track.duration_ms >= 0) {
            gap = std::abs(duration_ms - track.duration_ms);
            if (gap > TAG_MATCH_TOLERANCE_MS)
                continue;
        }
        if (gap < best_gap) {
            best_gap = gap;
            best = track.id;
        }
    }
    return best;
}

qint64 PlaylistMatcher::_by_tags(const QString& artist, const QString& title, int duration_ms)
{
    // A title alone is too weak to pick a track, so both tags are required.
    if (title.isEmpty() || artist.isEmpty())
        return 0;
    if (!tags_built_)
        _build_tags();
    if (const qint64 id = _by_tag_pair(artist, title, duration_ms))
        return id;
    // "A - B - C" may be "A - B" by "C"'s artist: each " - " in turn.
    const QString whole = artist + QLatin1String(" - ") + title;
    // The split at this position is the pair just tried, so the loop skips it. For artist "A" and
    // title "B - C" it is 1, and the next separator, at 5, gives "A - B" and "C". The search moves
    // on by one character, so overlapping separators are found too.
    const qsizetype first = artist.size();
    for (qsizetype dash = whole.indexOf(QLatin1String(" - ")); dash >= 0;
         dash = whole.indexOf(QLatin1String(" - "), dash + 1))
        if (dash != first)
            if (const qint64 id = _by_tag_pair(QStringView(whole).left(dash), QStringView(whole).mid(dash + 3),
                                               duration_ms))
                return id;
    return 0;
}

MatchedEntry PlaylistMatcher::match(const PlaylistFileEntry& entry)
{
    MatchedEntry out;
    out.entry = entry;
    if (!entry.path.isEmpty()) {
        // The assignments inside the conditions are meant: a non-zero id is both the result and
        // the test. The composed lookup runs only after the exact one fails, as its first call
        // builds the tables for the whole catalogue.
        if ((out.track_id = _by_path(entry.path)) || (out.track_id = _by_composed_path(entry.path))) {
            out.how = MatchKind::Path;
            return out;
        }
        if ((out.track_id = _by_tail(entry.path))) {
            out.how = MatchKind::Tail;
            return out;
        }
    }
    // Reached by entries without a path as well. When this fails too, the id stays 0 and the kind
    // stays None.
    if ((out.track_id = _by_tags(entry.artist, entry.title, entry.duration_ms)))
        out.how = MatchKind::Tags;
    return out;
}

PlaylistImport PlaylistMatcher::match_all(const PlaylistRead& read, const std::function<void(int, int)>& progress)
{
    PlaylistImport out;
    out.error = read.error;
    out.unsupported = read.unsupported;
    out.skipped_playlists = read.skipped_playlists;
    out.invalid = read.invalid;
    out.long_lines = read.long_lines;
    out.truncated = read.truncated;
    out.entries.reserve(read.entries.size());
    const int total = int(read.entries.size());
    for (const PlaylistFileEntry& entry : read.entries) {
        out.entries.append(match(entry));
        // Each entry adds to exactly one of the two counters, so together they equal the number of
        // entries.
        ++(out.entries.back().track_id ? out.matched : out.missing);
        // With 5000 entries this reports at 2048 and 4096 but not at the end, so a listener must
        // not wait for a call where both numbers are equal.
        if (progress && out.entries.size() % 2048 == 0)
            progress(int(out.entries.size()), total);
    }
    return out;
}

PlaylistImport import_playlist(const QString& path, PlaylistMatcher& matcher)
{
    return matcher.match_all(read_playlist_file(path));
}

QStringList unmatched_lines(const PlaylistImport& result)
{
    QStringList lines;
    for (const MatchedEntry& e : result.entries) {
        if (e.track_id)
            continue;
        if (!e.entry.location.isEmpty())
            lines.append(e.entry.location);
        else
            lines.append(e.entry.artist.isEmpty() ? e.entry.title : e.entry.artist + QLatin1String(" - ") + e.entry.title);
    }
    return lines;
}

namespace {
QString _count(int n, const char* one, const char* many)
{
    // French uses the singular for zero as well as one: "0 titre importé", "2 titres importés".
    return QString::number(n) + u' ' + QString::fromUtf8(n > 1 ? many : one);
}
}  // namespace

QString import_summary(const PlaylistImport& result)
{
    // After an error the counts mean nothing, so its sentence stands alone.
    if (result.error != PlaylistError::None)
        return playlist_error_text(result.error);
    // The matched count is shown even when it is zero; the others appear only when they are not.
    QStringList parts{_count(result.matched, "titre importé", "titres importés")};
    if (result.missing)
        parts.append(_count(result.missing, "introuvable", "introuvables"));
    if (result.unsupported)
        parts.append(_count(result.unsupported, "non pris en charge", "non pris en charge"));
    if (result.skipped_playlists)
        parts.append(_count(result.skipped_playlists, "playlist ignorée", "playlists ignorées"));
    if (result.invalid)
        parts.append(_count(result.invalid, "chemin invalide", "chemins invalides"));
    return parts.join(QLatin1String(", "));
}

QStringList import_notices(const PlaylistImport& result)
{
    QStringList notices;
    if (result.truncated) {
        const QString cap = QLocale(QLocale::French).toString(PLAYLIST_MAX_ENTRIES);
        notices.append(QStringLiteral("La playlist compte plus de %1 titres : seuls les %1 premiers sont importés.").arg(cap));
    }
    if (result.long_lines == 1)
        notices.append(QStringLiteral("Une ligne trop longue pour être un chemin a été ignorée."));
    else if (result.long_lines > 1)
        notices.append(
            QStringLiteral("%1 lignes trop longues pour être des chemins ont été ignorées.").arg(result.long_lines));
    return notices;
}
