/*
 * Decides which track plays next by keeping a play order, a permutation of the context's
 * positions, and a cursor into it. The list queued by hand is served first and leaves the cursor
 * where it is, so the context resumes from the same place afterwards. Moving on goes through one
 * step that files the outgoing track in the history, which going back pops. With full repeat, the
 * following round is drawn ahead and kept, so that looking ahead and then moving agree. Track ids
 * are looked up from positions at the last moment, so the same id may stand at several positions.
 */
#include "playback/play_queue.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <numeric>

namespace {
// « ◀ » goes back this far; older plays are forgotten.
constexpr int HISTORY_LIMIT = 1000;
}  // namespace

// The limit is the largest multiple of `bound` that fits, and draws at or above it are thrown
// away. With a bound of 10 the 64-bit maximum ends in 5, so the six top values, ending in 0 to 5,
// are redrawn; kept, they would favour the remainders 0 to 5. A zero bound would divide by zero.
quint32 ShuffleRandom::below(quint32 bound)
{
    // Rejection keeps every value equally likely.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % bound;
    std::uint64_t draw = engine_();
    while (draw >= limit)
        draw = engine_();
    return static_cast<quint32>(draw % bound);
}

// In this order a place and the context position it holds are the same number, which the
// unshuffled branches of jump_to() and set_shuffle() rely on.
QVector<int> PlayQueue::_identity() const
{
    QVector<int> order(context_.size());
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// `first` must be a valid context position and is put at the front when shuffling; `avoid_first`
// is only kept from opening the round. Without shuffle both are ignored, so the caller has to look
// up where its track landed.
QVector<int> PlayQueue::_draw_round(std::optional<int> first, std::optional<int> avoid_first)
{
    switch (shuffle_) {
    case ShuffleMode::Off:
        return _identity();
    case ShuffleMode::Tracks:
        return _draw_tracks(first, avoid_first);
    case ShuffleMode::Albums:
        return _draw_albums(first, avoid_first);
    }
    return _identity();
}

QVector<int> PlayQueue::_draw_tracks(std::optional<int> first, std::optional<int> avoid_first)
{
    QVector<int> order = _identity();
    const int n = static_cast<int>(order.size());
    // Fisher-Yates: each place from the end swaps with one at or below it, itself included, hence
    // i + 1. Stopping at 1 also leaves empty and one-track contexts alone.
    for (int i = n - 1; i > 0; --i)
        std::swap(order[i], order[static_cast<int>(random_.below(static_cast<quint32>(i + 1)))]);
    if (first) {
        std::swap(order[0], order[static_cast<int>(order.indexOf(*first))]);
    } else if (avoid_first && n > 1 && order[0] == *avoid_first) {
        // A new round never starts with the track that just ended the last.
        std::swap(order[0], order[1 + static_cast<int>(random_.below(static_cast<quint32>(n - 1)))]);
    }
    return order;
}

QVector<int> PlayQueue::_draw_albums(std::optional<int> first, std::optional<int> avoid_first)
{
    // Without one album number per position there is nothing to group by, so the round falls back
    // to single tracks.
    if (albums_.size() != context_.size())
        return _draw_tracks(first, avoid_first);
    // Each album's positions in context order, which is its album order;
    // albums numbered densely as first met.
    QHash<int, int> dense;
    dense.reserve(albums_.size() / 4 + 1);
    QVector<QVector<int>> by_album;
    QVector<int> album_of(albums_.size());
    for (int position = 0; position < albums_.size(); ++position) {
        const auto it = dense.constFind(albums_[position]);
        const int album = it != dense.constEnd() ? *it : static_cast<int>(by_album.size());
        if (it == dense.constEnd()) {
            dense.insert(albums_[position], album);
            by_album.append(QVector<int>());
        }
        by_album[album].append(position);
        album_of[position] = album;
    }
    QVector<int> album_keys(by_album.size());
    std::iota(album_keys.begin(), album_keys.end(), 0);
    // Equal ranks keep their context order because the sort is stable. Without ranks the positions
    // stay as they were collected, in context order.
    if (ranks_.size() == albums_.size())
        for (QVector<int>& positions : by_album)
            std::stable_sort(positions.begin(), positions.end(),
                             [this](int a, int b) { return ranks_[a] < ranks_[b]; });
    const int n = static_cast<int>(album_keys.size());
    for (int i = n - 1; i > 0; --i)
        std::swap(album_keys[i], album_keys[static_cast<int>(random_.below(static_cast<quint32>(i + 1)))]);

    QVector<int> order;
    order.reserve(context_.size());
    QVector<int> before_first;  // the started album's tracks before the started one
    // The started album is split at the started track: the tail opens the round and the head
    // closes it, so each position still appears once. With albums {7, 7, 3, 7} and first = 1, the
    // groups are {0, 1, 3} and {2}, and the order comes out as 1, 3, 2, 0.
    if (first) {
        const int album = album_of[*first];
        std::swap(album_keys[0], album_keys[static_cast<int>(album_keys.indexOf(album))]);
        const QVector<int>& positions = by_album[album];
        const qsizetype at = positions.indexOf(*first);
        order += positions.mid(at);
        before_first = positions.mid(0, at);
        album_keys.removeFirst();
    } else if (avoid_first && n > 1 && album_keys[0] == album_of.value(*avoid_first)) {
        std::swap(album_keys[0], album_keys[1 + static_cast<int>(random_.below(static_cast<quint32>(n - 1)))]);
    }
    for (int album : album_keys)
        order += by_album[album];
    order += before_first;
    return order;
}

const QVector<int>& PlayQueue::_next_round()
{
    // Drawn once and held until something resets it, so repeated looks ahead see the same round.
    // The position the cursor stands on at the draw is kept from coming first.
    if (!next_round_) {
        const int last = context_index();
        next_round_ = _draw_round(std::nullopt, last >= 0 ? std::optional<int>(last) : std::nullopt);
    }
    return *next_round_;
}

void PlayQueue::_enter(qint64 track_id, bool from_queue)
{
    // order_pos_ is saved as it stands, so callers must move the cursor or replace the order after
    // this call, not before; otherwise previous() would return to the wrong place.
    if (current_) {
        history_.append({*current_, current_from_queue_, order_pos_});
        if (history_.size() > HISTORY_LIMIT)
            history_.removeFirst();
    }
    current_ = track_id;
    current_from_queue_ = from_queue;
}

void PlayQueue::set_context(const QVector<qint64>& ids, int start, const QVector<int>& albums,
                            const QVector<int>& ranks)
{
    context_ = ids;
    albums_ = albums.size() == ids.size() ? albums : QVector<int>{};
    ranks_ = ranks.size() == ids.size() ? ranks : QVector<int>{};
    history_.clear();
    next_round_.reset();
    current_.reset();
    current_from_queue_ = false;
    if (context_.isEmpty()) {
        order_.clear();
        order_pos_ = -1;
        return;
    }
    start = std::clamp(start, 0, static_cast<int>(context_.size()) - 1);
    order_ = _draw_round(start, std::nullopt);
    order_pos_ = static_cast<int>(order_.indexOf(start));
    // Set directly rather than through _enter(): the history was just emptied, and the old
    // context's track must not enter it.
    current_ = context_[start];
}

// Neither the current order nor a next round already drawn changes; the numbers count from the
// next draw on.
void PlayQueue::set_albums(const QVector<int>& albums, const QVector<int>& ranks)
{
    albums_ = albums.size() == context_.size() ? albums : QVector<int>{};
    ranks_ = ranks.size() == context_.size() ? ranks : QVector<int>{};
}

// The tests must stay in the same sequence as in next(), or the track announced would differ from
// the one played.
std::optional<qint64> PlayQueue::peek_next(bool automatic)
{
    if (automatic && repeat_ == RepeatMode::One && current_)
        return current_;
    if (!up_next_.isEmpty())
        return up_next_.first();
    if (context_.isEmpty())
        return std::nullopt;
    if (order_pos_ + 1 < order_.size())
        return context_[order_[order_pos_ + 1]];
    if (repeat_ != RepeatMode::All)
        return std::nullopt;
    return context_[_next_round().first()];
}

std::optional<qint64> PlayQueue::next(bool automatic)
{
    // A repeated track returns before _enter(), so replaying it adds nothing to the history.
    if (automatic && repeat_ == RepeatMode::One && current_)
        return current_;
    if (!up_next_.isEmpty()) {
        const qint64 id = up_next_.takeFirst();
        _enter(id, true);
        return id;
    }
    if (context_.isEmpty())
        return std::nullopt;
    if (order_pos_ + 1 < order_.size()) {
        _enter(context_[order_[order_pos_ + 1]], false);
        ++order_pos_;
        return current_;
    }
    if (repeat_ != RepeatMode::All)
        return std::nullopt;
    // Copied before the reset, since _next_round() returns a reference into the optional that the
    // reset destroys.
    QVector<int> round = _next_round();
    next_round_.reset();
    _enter(context_[round.first()], false);
    order_ = std::move(round);
    order_pos_ = 0;
    return current_;
}

std::optional<qint64> PlayQueue::previous()
{
    if (!history_.isEmpty()) {
        // The track being left is not filed anywhere: a context track is reached again by moving
        // forward from the restored cursor, while a queued one does not return to the list.
        const _Played played = history_.takeLast();
        current_ = played.track_id;
        current_from_queue_ = played.from_queue;
        order_pos_ = played.order_pos;
        // A round drawn since then holds the track elsewhere.
        if (!played.from_queue && (order_pos_ < 0 || order_pos_ >= order_.size() ||
                                   context_.value(order_[order_pos_]) != played.track_id)) {
            // Finds the track's position in the context, then that position's place in the present
            // order. An id listed twice resolves to its first position.
            const qsizetype at = context_.indexOf(played.track_id);
            order_pos_ = at >= 0 ? static_cast<int>(order_.indexOf(static_cast<int>(at))) : order_pos_;
        }
        next_round_.reset();
        return current_;
    }
    if (context_.isEmpty() || current_from_queue_)
        return std::nullopt;
    // Stepping back from the start wraps only in context order, because a shuffled round that has
    // ended is not kept. With five tracks the cursor goes from 0 to 5, and the decrement below
    // lands it on 4.
    if (order_pos_ <= 0) {
        if (repeat_ != RepeatMode::All || shuffle_ != ShuffleMode::Off)
            return std::nullopt;
        order_pos_ = static_cast<int>(order_.size());
    }
    --order_pos_;
    current_ = context_[order_[order_pos_]];
    return current_;
}

std::optional<qint64> PlayQueue::jump_to(int position)
{
    if (position < 0 || position >= context_.size())
        return std::nullopt;
    const int at = static_cast<int>(order_.indexOf(position));
    if (shuffle_ == ShuffleMode::Off) {
        _enter(context_[position], false);
        order_pos_ = at;
        return current_;
    }
    // The jumped-to track moves up to play now; the round keeps the rest.
    order_.remove(at);
    // Removing an entry at or before the cursor shifts the rest down by one, so the cursor follows
    // before _enter() records it. With order {3, 0, 4, 1, 2} and the cursor at 1, jumping to
    // position 3 leaves {0, 4, 1, 2} and cursor 0, then gives {0, 3, 4, 1, 2} and cursor 1.
    if (at <= order_pos_)
        --order_pos_;
    order_.insert(order_pos_ + 1, position);
    _enter(context_[position], false);
    ++order_pos_;
    return current_;
}

void PlayQueue::set_shuffle(ShuffleMode mode)
{
    if (mode == shuffle_)
        return;
    shuffle_ = mode;
    next_round_.reset();
    if (context_.isEmpty())
        return;
    // Read before order_ is replaced, as it depends on it. While a queued track plays, this is the
    // context's own place, not that track.
    const int position = context_index();
    if (mode == ShuffleMode::Off) {
        order_ = _identity();
        order_pos_ = position;
        return;
    }
    order_ = _draw_round(position >= 0 ? std::optional<int>(position) : std::nullopt, std::nullopt);
    // The round was drawn with the current position in front, hence 0; with no position yet, -1
    // makes next() begin at the round's first entry.
    order_pos_ = position >= 0 ? 0 : -1;
}

bool PlayQueue::remove_queued(int index)
{
    if (index < 0 || index >= up_next_.size())
        return false;
    up_next_.remove(index);
    return true;
}

// `to` is the index the entry ends up at, so the list's size is refused: moving 0 to 2 turns {a,
// b, c} into {b, c, a}.
bool PlayQueue::move_queued(int from, int to)
{
    if (from < 0 || from >= up_next_.size() || to < 0 || to >= up_next_.size())
        return false;
    up_next_.move(from, to);
    return true;
}

QVector<qint64> PlayQueue::clear_queue()
{
    QVector<qint64> removed;
    removed.swap(up_next_);
    return removed;
}

// Can give fewer than `count`, since it looks no further than one round ahead: three tracks with
// the cursor at 1 and full repeat give at most four positions. Under full repeat it may draw the
// next round, which is why it is not const.
QVector<int> PlayQueue::upcoming_positions(int count)
{
    QVector<int> positions;
    for (int at = order_pos_ + 1; at < order_.size() && positions.size() < count; ++at)
        positions.append(order_[at]);
    if (repeat_ == RepeatMode::All && !context_.isEmpty()) {
        const QVector<int>& round = _next_round();
        for (int at = 0; at < round.size() && positions.size() < count; ++at)
            positions.append(round[at]);
    }
    return positions;
}

QVector<qint64> PlayQueue::upcoming_context(int count)
{
    QVector<qint64> ids;
    for (int position : upcoming_positions(count))
        ids.append(context_[position]);
    return ids;
}

PlayQueueState PlayQueue::state() const
{
    // The values follow the field order of PlayQueueState. Several neighbours share a type, so
    // swapping two would still compile. The history and a next round already drawn are not part of
    // the state.
    return {context_, albums_, ranks_, order_, order_pos_, up_next_, current_, current_from_queue_, shuffle_, repeat_};
}

// The context, shuffle mode, albums and ranks are put in place before the order is checked,
// because _identity() and _draw_round() read them.
bool PlayQueue::restore(const PlayQueueState& state)
{
    bool whole = true;
    context_ = state.context;
    shuffle_ = state.shuffle;
    repeat_ = state.repeat;
    up_next_ = state.up_next;
    current_ = state.current;
    current_from_queue_ = state.current_from_queue && state.current;
    history_.clear();
    next_round_.reset();
    albums_ = state.albums;
    // An empty list is a valid state, meaning no album numbers were given, and does not count as a
    // loss.
    if (!albums_.isEmpty() && albums_.size() != context_.size()) {
        albums_.clear();
        whole = false;
    }
    ranks_ = state.ranks;
    if (!ranks_.isEmpty() && ranks_.size() != context_.size()) {
        ranks_.clear();
        whole = false;
    }
    // The order must be a round of this context: each position once.
    QVector<int> sorted = state.order;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, a proper round equals 0 to n - 1: {2, 0, 1} passes and {0, 0, 2} does not. With
    // shuffle off the order must already be sorted, since context order is what plays then.
    if (sorted == _identity() && (shuffle_ != ShuffleMode::Off || state.order == sorted)) {
        order_ = state.order;
    } else {
        whole = false;
        order_ = _draw_round(std::nullopt, std::nullopt);
    }
    order_pos_ = state.order_pos;
    // -1 is valid and means the context has not started; for an empty context it is the only value
    // accepted.
    if (order_pos_ < -1 || order_pos_ >= order_.size()) {
        order_pos_ = -1;
        whole = false;
    }
    return whole;
}
