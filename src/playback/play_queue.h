#pragma once
// What plays next: the context the user started (the grid as it was listed
// when they pressed « Lire » or « Tout lire »), the « À suivre » list they
// queued by hand, shuffle rounds, repeat, and the history « ◀ » goes back
// through. Plain C++ over track ids: the transport asks it, and nothing here
// knows about an engine or a window.
#include <QVector>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <random>

enum class ShuffleMode { Off, Tracks, Albums };
enum class RepeatMode { Off, All, One };

// Draws for shuffle rounds. The same seed gives the same rounds on every
// platform (the standard distributions are not specified exactly enough).
class ShuffleRandom {
public:
    ShuffleRandom() : engine_(std::random_device{}()) {}
    explicit ShuffleRandom(std::uint64_t seed) : engine_(seed) {}
    // Uniform in [0, bound), bound > 0.
    quint32 below(quint32 bound);

private:
    std::mt19937_64 engine_;
};

// Everything needed to put a queue back as it was (the saved session).
struct PlayQueueState {
    QVector<qint64> context;
    QVector<int> albums;  // album number per context position; may be empty
    QVector<int> ranks;   // place in its album per context position; may be empty
    QVector<int> order;   // the round's play order, as context positions
    int order_pos = -1;   // where in `order` the context stands
    QVector<qint64> up_next;
    std::optional<qint64> current;
    bool current_from_queue = false;
    ShuffleMode shuffle = ShuffleMode::Off;
    RepeatMode repeat = RepeatMode::Off;
};

class PlayQueue {
public:
    PlayQueue() = default;
    explicit PlayQueue(std::uint64_t seed) : random_(seed) {}

    // A new context, started at `start` (a position in `ids`). `albums`, when
    // given, names each position's album (any number, equal for one album),
    // and `ranks` each one's place in its album (disc and track order; none:
    // context order): album shuffle plays an album in that order. In
    // shuffle the started track plays first. « À suivre » stays.
    void set_context(const QVector<qint64>& ids, int start = 0, const QVector<int>& albums = {},
                     const QVector<int>& ranks = {});
    const QVector<qint64>& context() const { return context_; }
    // Album numbers and places for the context, given later (album shuffle
    // asks for them only once it is chosen); ignored unless one per track.
    void set_albums(const QVector<int>& albums, const QVector<int>& ranks);
    bool has_albums() const { return !albums_.isEmpty(); }
    // The context position that plays or played last; -1 before any.
    int context_index() const { return order_pos_ >= 0 && order_pos_ < order_.size() ? order_[order_pos_] : -1; }
    std::optional<qint64> current() const { return current_; }
    // Nothing is queued and the context stands at the last track of its
    // round: what follows, if anything, is a new round.
    bool at_round_end() const { return up_next_.isEmpty() && order_pos_ + 1 >= order_.size(); }
    bool current_from_queue() const { return current_from_queue_; }

    // The next track, moving there. `automatic`: the end of a track asked,
    // so « Répéter le titre » plays it again; a command moves on. None at
    // the end of the context with repeat off (nothing changes then).
    std::optional<qint64> next(bool automatic);
    // What next(automatic) would give, without moving. A shuffle round that
    // must be drawn for it is drawn now, and next() then plays that draw.
    std::optional<qint64> peek_next(bool automatic);
    // Back through what was played; before any history, the context's
    // previous position in play order (from the first, the last with
    // « Répéter tout » and no shuffle). None when there is nothing before.
    std::optional<qint64> previous();
    // Plays context position `position` now; in shuffle, the rest of the
    // round keeps its order.
    std::optional<qint64> jump_to(int position);

    ShuffleMode shuffle() const { return shuffle_; }
    // Turning shuffle on draws a round that goes on from the current track;
    // turning it off goes on in context order from there.
    void set_shuffle(ShuffleMode mode);
    RepeatMode repeat() const { return repeat_; }
    void set_repeat(RepeatMode mode) { repeat_ = mode; }

    // « À suivre »: played before the context goes on, first in, first out.
    const QVector<qint64>& up_next() const { return up_next_; }
    void play_next(qint64 track_id) { up_next_.prepend(track_id); }
    void add_to_queue(qint64 track_id) { up_next_.append(track_id); }
    bool remove_queued(int index);
    bool move_queued(int from, int to);
    // Empties « À suivre » and gives what it held, for an undo.
    QVector<qint64> clear_queue();
    void restore_queue(const QVector<qint64>& ids) { up_next_ = ids; }

    // The next `count` context tracks in the order they will play, after
    // « À suivre » (the rest of this round; with « Répéter tout », the
    // next round's start).
    QVector<qint64> upcoming_context(int count);
    // The same, as context positions (for playing one of them now).
    QVector<int> upcoming_positions(int count);

    PlayQueueState state() const;
    // Puts a saved state back. Parts that do not hold together are dropped
    // one at a time (an order that is no round of the context is redrawn,
    // a position out of range starts over); false when something was.
    bool restore(const PlayQueueState& state);

private:
    QVector<int> _draw_round(std::optional<int> first, std::optional<int> avoid_first);
    QVector<int> _draw_tracks(std::optional<int> first, std::optional<int> avoid_first);
    QVector<int> _draw_albums(std::optional<int> first, std::optional<int> avoid_first);
    QVector<int> _identity() const;
    // The order of the round after this one (drawn once, then kept).
    const QVector<int>& _next_round();
    void _enter(qint64 track_id, bool from_queue);

    ShuffleRandom random_;
    QVector<qint64> context_;
    QVector<int> albums_;
    QVector<int> ranks_;
    QVector<int> order_;
    int order_pos_ = -1;
    std::optional<QVector<int>> next_round_;
    QVector<qint64> up_next_;
    std::optional<qint64> current_;
    bool current_from_queue_ = false;
    struct _Played {
        qint64 track_id = 0;
        bool from_queue = false;
        int order_pos = -1;  // where the context stood when it played
    };
    QVector<_Played> history_;
    ShuffleMode shuffle_ = ShuffleMode::Off;
    RepeatMode repeat_ = RepeatMode::Off;
};
