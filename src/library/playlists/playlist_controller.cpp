/*
 * Keeps the playlists in memory and submits their changes to the library's writer. Plain playlists
 * have their entries in entries_, smart ones the result of their last evaluation in smart_ids_,
 * and entries() chooses between the two. Edits of a plain list build the new list in memory and
 * end in _save_entries, which submits it whole and signals the change. Signals from the library
 * make entries without a track look for one by path, and schedule a new evaluation of the smart
 * playlists. That evaluation signals only the lists that came out different.
 */
#include "library/playlists/playlist_controller.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

#include "library/library_controller.h"
#include "library/store/album_index.h"
#include "library/store/database.h"
#include "library/store/text_fold.h"

namespace {
const QString READY_MADE_MARK = QStringLiteral("ready_smart_playlists");

QString _now_text() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Names are compared in this form, so "  Road   trip " and "Road trip" are the same name.
QString _name_key(const QString& name) { return fold_search_text(name.simplified()); }

int _clamped(int position, qsizetype size)
{
    // Out of range means the end: with 5 entries, -1 and 9 both give 5.
    return position < 0 || position > size ? int(size) : position;
}
}  // namespace

PlaylistController::PlaylistController(LibraryController& library, QObject* parent)
    : QObject(parent), library_(library)
{
    // With a single shot at interval 0, several library signals in one turn of the event loop lead
    // to one evaluation, once control is back in the loop.
    smart_timer_.setSingleShot(true);
    smart_timer_.setInterval(0);
    connect(&smart_timer_, &QTimer::timeout, this, &PlaylistController::refresh_smart);
    now_ = [] { return QDateTime::currentSecsSinceEpoch(); };

    Database& db = library_.database();
    create_playlist_tables(db);
    db.commit();
    playlists_ = read_playlists(db);
    entries_ = read_playlist_entries(db);
    _sort();
    // Needed before the ready-made playlists below are created, as _add_playlist takes their ids
    // from it.
    next_id_ = next_playlist_id(db);
    // The mark, not the presence of the playlists, decides: one that was deleted or renamed is not
    // created again at the next start.
    if (!has_playlist_mark(db, READY_MADE_MARK)) {
        create_smart_playlist(RECENTLY_PLAYED_NAME, recently_played_rule());
        create_smart_playlist(MOST_PLAYED_NAME, most_played_rule());
        _submit([](Database& db) { set_playlist_mark(db, READY_MADE_MARK); }, playlist_record::MARK, 0, READY_MADE_MARK);
    }
    refresh_smart();

    // Live: after every change of the catalogue, and of the missing marks.
    connect(&library_.writer(), &LibraryWriter::catalogue_changed, this, &PlaylistController::_schedule_smart);
    // « albums entiers » follows the albums as they are grouped again.
    connect(&library_, &LibraryController::albums_changed, this, &PlaylistController::_schedule_smart);
    connect(&library_, &LibraryController::library_updated, this, [this] {
        _fill_in_entries();
        _schedule_smart();
    });
    connect(&library_, &LibraryController::tracks_changed, this, [this] {
        _fill_in_entries();
        _schedule_smart();
    });
}

// The pointer leads into playlists_: after an append, a removal or a sort it may be stale or show
// another playlist, so copy what is needed before.
PlaylistInfo* PlaylistController::_find(qint64 id)
{
    for (PlaylistInfo& p : playlists_)
        if (p.id == id)
            return &p;
    return nullptr;
}

std::optional<PlaylistInfo> PlaylistController::playlist(qint64 id) const
{
    for (const PlaylistInfo& p : playlists_)
        if (p.id == id)
            return p;
    return std::nullopt;
}

QVector<PlaylistController::Entry> PlaylistController::entries(qint64 id) const
{
    QVector<Entry> out;
    const std::optional<PlaylistInfo> info = playlist(id);
    if (!info)
        return out;
    if (info->smart) {
        for (const qint64 track : smart_ids_.value(id))
            out.append({track, library_.is_missing(track)});
        return out;
    }
    const QVector<PlaylistEntry> stored = entries_.value(id);
    out.reserve(stored.size());
    const TrackCatalogue& catalogue = library_.catalogue();
    // Entries without a usable track are flagged, not left out, so indexes here stay the positions
    // that remove_entries and move_entries take.
    for (const PlaylistEntry& e : stored)
        out.append({e.track_id, e.track_id <= 0 || !catalogue.contains(e.track_id) || library_.is_missing(e.track_id)});
    return out;
}

// Missing tracks are skipped, so an index in this list is not a position in the playlist.
QVector<qint64> PlaylistController::playable_ids(qint64 id) const
{
    QVector<qint64> out;
    for (const Entry& e : entries(id))
        if (!e.missing)
            out.append(e.track_id);
    return out;
}

std::optional<qint64> PlaylistController::find_by_name(const QString& name) const
{
    const QString key = _name_key(name);
    if (key.isEmpty())
        return std::nullopt;
    // Nothing keeps names unique; among equals the first in sorted order is returned.
    for (const PlaylistInfo& p : playlists_)
        if (_name_key(p.name) == key)
            return p.id;
    return std::nullopt;
}

std::optional<SmartRule> PlaylistController::smart_rule(qint64 id) const
{
    const std::optional<PlaylistInfo> info = playlist(id);
    if (!info || !info->smart)
        return std::nullopt;
    // Empty as well when the stored text cannot be parsed, not only for a plain playlist.
    return parse_smart_rule(info->rule);
}

void PlaylistController::_sort()
{
    std::sort(playlists_.begin(), playlists_.end(), [](const PlaylistInfo& a, const PlaylistInfo& b) {
        const int by_name = compare_natural(fold_search_text(a.name), fold_search_text(b.name));
        // The id settles equal names: std::sort is not stable, and they could otherwise change
        // places from one sort to the next.
        return by_name != 0 ? by_name < 0 : a.id < b.id;
    });
}

void PlaylistController::_submit(std::function<void(Database&)> run, const QString& kind, qint64 id,
                                 const QString& text)
{
    LibraryWriter::Write w;
    w.what = QStringLiteral("Playlist non enregistrée");
    w.run = std::move(run);
    w.record = LibraryWriter::Write::Record{kind, id, 0, text};
    w.written = [this] { emit changes_written(); };
    library_.writer().submit(std::move(w));
}

void PlaylistController::_save_info(const PlaylistInfo& info)
{
    // The playlist is captured by value, so the write does not depend on playlists_, which may
    // have been sorted or changed by the time it runs.
    _submit([info](Database& db) { write_playlist(db, info); }, playlist_record::STATE, info.id,
            playlist_state_text(info, nullptr));
}

void PlaylistController::_save_entries(qint64 id)
{
    PlaylistInfo* info = _find(id);
    if (!info)
        return;
    // Set before *info is copied into the write, so that the stored row carries the same time. The
    // name is unchanged, so no new sort is needed.
    info->updated_at = _now_text();
    // The whole list as it is now: a write tried again writes the same.
    const QVector<PlaylistEntry> entries = entries_.value(id);
    _submit(
        [info = *info, entries](Database& db) {
            write_playlist(db, info);
            write_playlist_entries(db, info.id, entries);
        },
        playlist_record::STATE, id, playlist_state_text(*info, &entries));
    emit entries_changed(id);
}

qint64 PlaylistController::_add_playlist(PlaylistInfo info)
{
    info.name = info.name.simplified();
    if (info.name.isEmpty())
        info.name = info.smart ? QStringLiteral("Nouvelle playlist intelligente") : QStringLiteral("Nouvelle playlist");
    // Ids are given out from memory, so the caller has one at once without waiting for the write.
    info.id = next_id_++;
    info.created_at = info.updated_at = _now_text();
    playlists_.append(info);
    _sort();
    _save_info(info);
    emit playlists_changed();
    return info.id;
}

qint64 PlaylistController::create_playlist(const QString& name, const QVector<qint64>& track_ids)
{
    // The playlist has to be in playlists_ first: add_tracks looks it up by id and would do
    // nothing without it.
    const qint64 id = _add_playlist({0, name, false, {}, {}, {}});
    if (!track_ids.isEmpty())
        add_tracks(id, track_ids);
    return id;
}

qint64 PlaylistController::create_smart_playlist(const QString& name, const SmartRule& rule)
{
    const qint64 id = _add_playlist({0, name, true, smart_rule_text(rule), {}, {}});
    // playlists_changed has already gone out while the list was still empty, hence the second
    // signal. A first evaluation counts as a change even when it finds no track, because
    // smart_ids_ has nothing for this id yet.
    if (const std::optional<PlaylistInfo> info = playlist(id); info && _evaluate(*info))
        emit entries_changed(id);
    return id;
}

void PlaylistController::rename_playlist(qint64 id, const QString& name)
{
    PlaylistInfo* info = _find(id);
    const QString clean = name.simplified();
    if (!info || clean.isEmpty() || info->name == clean)
        return;
    info->name = clean;
    info->updated_at = _now_text();
    // Copied before the sort, after which info may point to another playlist.
    const PlaylistInfo copy = *info;
    _sort();
    _save_info(copy);
    emit playlists_changed();
}

// Also turns a plain playlist into a smart one; its entries are then dropped, in memory and in the
// database.
void PlaylistController::set_smart_rule(qint64 id, const SmartRule& rule)
{
    PlaylistInfo* info = _find(id);
    if (!info)
        return;
    info->smart = true;
    info->rule = smart_rule_text(rule);
    info->updated_at = _now_text();
    entries_.remove(id);
    seeds_.remove(id);  // a new rule, a new draw
    const PlaylistInfo copy = *info;
    // An empty list, where _save_info passes nullptr: here the entries are part of the change.
    const QVector<PlaylistEntry> none;
    _submit(
        [copy](Database& db) {
            write_playlist(db, copy);
            write_playlist_entries(db, copy.id, {});
        },
        playlist_record::STATE, copy.id, playlist_state_text(copy, &none));
    emit playlists_changed();
    // The answer is not used: _evaluate compares smart results only and knows nothing of plain
    // entries dropped above, so the signal goes out in each case.
    _evaluate(copy);
    emit entries_changed(id);
}

void PlaylistController::delete_playlist(qint64 id)
{
    if (!_find(id))
        return;
    playlists_.removeIf([id](const PlaylistInfo& p) { return p.id == id; });
    entries_.remove(id);
    smart_ids_.remove(id);
    rule_errors_.remove(id);
    seeds_.remove(id);
    // The :: selects the database function; without it the name would mean this method.
    _submit([id](Database& db) { ::delete_playlist(db, id); }, playlist_record::REMOVAL, id, {});
    emit playlists_changed();
}

QVector<PlaylistEntry> PlaylistController::_entries_for(const QVector<qint64>& track_ids)
{
    // The path and tags of each, kept beside the id: if the track goes, the
    // entry stays and a later scan can find it again.
    QHash<qint64, PlaylistEntry> known;
    try {
        // Sorted and without repeats for the query only; the result follows the caller's order and
        // keeps repeats. For 7, 3, 7 the tracks 3 and 7 are read and the entries come out as 7, 3,
        // 7.
        QVector<qint64> distinct = track_ids;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        known = read_entry_tracks(library_.database(), distinct);
    } catch (const DbError& e) {
        std::fprintf(stderr, "Velora: pistes de la playlist : %s\n", e.what());
    }
    QVector<PlaylistEntry> out;
    out.reserve(track_ids.size());
    for (const qint64 track : track_ids) {
        // A track not found, or a failed read, still gives an entry, but one with no path, which
        // _fill_in_entries cannot look up later.
        PlaylistEntry e = known.value(track);
        e.track_id = track;
        out.append(e);
    }
    return out;
}

void PlaylistController::add_tracks(qint64 id, const QVector<qint64>& track_ids, int position)
{
    add_entries(id, _entries_for(track_ids), position);
}

void PlaylistController::add_entries(qint64 id, const QVector<PlaylistEntry>& added, int position)
{
    const PlaylistInfo* info = _find(id);
    if (!info || info->smart || added.isEmpty())
        return;
    // Creates the list if this playlist has had no entries so far.
    QVector<PlaylistEntry>& list = entries_[id];
    // Added entries go before the one now at this position: X, Y at 1 in A, B, C give A, X, Y, B,
    // C.
    const int at = _clamped(position, list.size());
    QVector<PlaylistEntry> next;
    next.reserve(list.size() + added.size());
    next.append(list.mid(0, at));
    next.append(added);
    next.append(list.mid(at));
    list = std::move(next);
    _save_entries(id);
}

void PlaylistController::remove_entries(qint64 id, const QVector<int>& positions)
{
    auto it = entries_.find(id);
    if (it == entries_.end() || positions.isEmpty())
        return;
    // Marked first and removed in one go, so positions all refer to the list as it was, in
    // whatever order and with repeats: 3, 1, 3 taken from A, B, C, D leave A, C. Positions out of
    // range are ignored.
    QVector<char> gone(it->size(), 0);
    bool any = false;
    for (const int p : positions)
        if (p >= 0 && p < it->size())
            gone[p] = 1, any = true;
    if (!any)
        return;
    QVector<PlaylistEntry> kept;
    for (qsizetype i = 0; i < it->size(); ++i)
        if (!gone[i])
            kept.append(it->at(i));
    *it = std::move(kept);
    _save_entries(id);
}

void PlaylistController::move_entries(qint64 id, const QVector<int>& positions, int to)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    const QVector<PlaylistEntry>& list = *it;
    QVector<char> moving(list.size(), 0);
    QVector<PlaylistEntry> moved;
    // The moved entries keep the order in which positions names them, not their order in the list;
    // a repeated position counts once.
    for (const int p : positions)
        if (p >= 0 && p < list.size() && !moving[p]) {
            moving[p] = 1;
            moved.append(list.at(p));
        }
    if (moved.isEmpty())
        return;
    // A gap in the list as it was, counted before anything is taken out: moving position 0 to 2 in
    // A, B, C, D gives B, A, C, D.
    const int target = _clamped(to, list.size());
    QVector<PlaylistEntry> next;
    next.reserve(list.size());
    // Runs one step past the last entry, so that a target equal to the size still gets its turn.
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i == target)
            next.append(moved);
        if (i < list.size() && !moving[i])
            next.append(list.at(i));
    }
    // Moving an entry to the gap just before or after itself changes nothing, so nothing is
    // written or signalled.
    if (next == list)
        return;
    *it = std::move(next);
    _save_entries(id);
}

void PlaylistController::replace_tracks(qint64 id, const QVector<qint64>& track_ids)
{
    const PlaylistInfo* info = _find(id);
    if (!info || info->smart)
        return;
    // Unlike add_entries, an empty track list is not refused here: it empties the playlist.
    entries_[id] = _entries_for(track_ids);
    _save_entries(id);
}

void PlaylistController::_fill_in_entries()
{
    // Entries with no catalogue track, looked up by the path they keep.
    const TrackCatalogue& catalogue = library_.catalogue();
    QStringList paths;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        for (const PlaylistEntry& e : it.value())
            if ((e.track_id <= 0 || !catalogue.contains(e.track_id)) && !e.path.isEmpty())
                paths.append(e.path);
    if (paths.isEmpty())
        return;
    QHash<QString, qint64> found;
    try {
        found = find_tracks_by_paths(library_.database(), paths);
    } catch (const DbError& e) {
        std::fprintf(stderr, "Velora: entrées de playlist : %s\n", e.what());
        return;
    }
    if (found.isEmpty())
        return;
    QVector<qint64> changed;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        bool any = false;
        for (PlaylistEntry& e : it.value()) {
            const qint64 track = found.value(e.path, 0);
            // The test is made again because a path found for one entry may also stand in another
            // whose own track is still in the catalogue; that one stays as it is.
            if (track > 0 && track != e.track_id && (e.track_id <= 0 || !catalogue.contains(e.track_id))) {
                e.track_id = track;
                any = true;
            }
        }
        if (any)
            changed.append(it.key());
    }
    // Saved after the loop, not in it: _save_entries emits entries_changed, and a slot that edits
    // a playlist would change entries_ under the iterator.
    for (const qint64 id : std::as_const(changed))
        _save_entries(id);
}

// Returns whether the playlist's track list changed, and leaves entries_changed to the caller.
// With a rule that cannot be parsed the list becomes empty, which counts as a change only if it
// held something.
bool PlaylistController::_evaluate(const PlaylistInfo& info)
{
    QString error;
    const std::optional<SmartRule> rule = parse_smart_rule(info.rule, &error);
    if (!rule) {
        // Said once per damaged text; the playlist lists nothing meanwhile.
        const bool told = rule_errors_.value(info.id) == error;
        rule_errors_.insert(info.id, error);
        const bool had = !smart_ids_.value(info.id).isEmpty();
        smart_ids_.insert(info.id, {});
        if (!told) {
            std::fprintf(stderr, "Velora: playlist « %s » : %s\n", qUtf8Printable(info.name), qUtf8Printable(error));
            emit rule_damaged(info.id, error);
        }
        return had;
    }
    rule_errors_.remove(info.id);
    // One seed per playlist, kept until its rule is set again or it is deleted.
    auto seed = seeds_.find(info.id);
    if (seed == seeds_.end())
        seed = seeds_.insert(info.id, random_ ? random_(0xFFFFFFFFu) : QRandomGenerator::global()->generate());
    // Starts from the same seed at each evaluation, so with unchanged inputs a random choice gives
    // the same tracks and counts as no change. A generator that ran on would reshuffle the
    // playlist with each library signal.
    QRandomGenerator draw(*seed);
    // Held for the whole evaluation, as inputs takes only the bare pointer.
    const std::shared_ptr<const AlbumIndex> albums = library_.albums();
    SmartInputs inputs{&library_.missing_tracks(), now_(), [&draw](quint32 bound) { return quint32(draw.bounded(bound)); },
                       albums.get()};
    QVector<qint64> ids = evaluate_smart_rule(*rule, library_.catalogue(), inputs);
    auto it = smart_ids_.find(info.id);
    if (it != smart_ids_.end() && *it == ids)
        return false;
    smart_ids_.insert(info.id, std::move(ids));
    return true;
}

void PlaylistController::refresh_smart()
{
    // A direct call does the work of a scheduled one, so that one is cancelled.
    smart_timer_.stop();
    // Walks a copy: the signals sent from here may reach a slot that adds, renames or deletes a
    // playlist.
    const QVector<PlaylistInfo> all = playlists_;
    for (const PlaylistInfo& p : all)
        if (p.smart && _evaluate(p))
            emit entries_changed(p.id);
}

void PlaylistController::_schedule_smart()
{
    if (!smart_timer_.isActive())
        smart_timer_.start();
}
