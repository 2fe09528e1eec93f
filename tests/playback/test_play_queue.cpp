// What plays next: context order, shuffle rounds by track and by album,
// repeat, « À suivre », history, and putting a saved queue back.
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>

#include "playback/play_queue.h"

namespace {
// Track n sits at context position n - 1. The tests lean on this when they turn an id into a
// position or look up its album.
QVector<qint64> ids_1_to(int n)
{
    QVector<qint64> ids;
    for (int i = 1; i <= n; ++i)
        ids.append(i);
    return ids;
}

// Plays `count` automatic advances and gives what played, the current first.
QVector<qint64> play(PlayQueue& queue, int count)
{
    // A context with a current track must be set first, since current() is dereferenced unchecked.
    // The result holds up to count + 1 ids, fewer when next() runs out.
    QVector<qint64> played{*queue.current()};
    for (int i = 0; i < count; ++i) {
        const std::optional<qint64> id = queue.next(true);
        if (!id)
            break;
        played.append(*id);
    }
    return played;
}
}  // namespace

TEST(PlayQueueOrder, ContextOrderStopsAtTheEndUnlessRepeatAll)
{
    PlayQueue queue;
    queue.set_context(ids_1_to(4), 1);
    EXPECT_EQ(play(queue, 10), QVector<qint64>({2, 3, 4}));
    // Running out leaves the current track in place: next() gives nothing, yet current() is still
    // 4, and the wrap below starts from there.
    EXPECT_EQ(queue.next(false), std::nullopt);
    EXPECT_EQ(queue.current(), 4);

    queue.set_repeat(RepeatMode::All);
    // Peeking does not advance: the play() after it still begins with 4.
    EXPECT_EQ(queue.peek_next(true), 1);
    EXPECT_EQ(play(queue, 5), QVector<qint64>({4, 1, 2, 3, 4, 1}));
}

TEST(PlayQueueOrder, RepeatOneReplaysOnlyAtTheEndOfTheTrack)
{
    PlayQueue queue;
    queue.set_context(ids_1_to(3), 0);
    queue.set_repeat(RepeatMode::One);
    EXPECT_EQ(queue.next(true), 1);
    EXPECT_EQ(queue.next(true), 1);
    EXPECT_EQ(queue.next(false), 2);  // a command moves on
    // The command moved the repeat along with the current track, so it is now 2 that replays.
    EXPECT_EQ(queue.next(true), 2);
}

TEST(PlayQueueShuffle, EveryTrackOncePerRoundAndNoRepeatAcrossTheEdge)
{
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        for (const int n : {2, 3, 7, 40}) {
            PlayQueue queue(seed);
            queue.set_shuffle(ShuffleMode::Tracks);
            queue.set_repeat(RepeatMode::All);
            queue.set_context(ids_1_to(n), n / 2);
            // The current track plus 3n - 1 advances make exactly three rounds of n, which mid()
            // then cuts apart.
            const QVector<qint64> played = play(queue, 3 * n - 1);
            ASSERT_EQ(played.size(), 3 * n);
            EXPECT_EQ(played.first(), n / 2 + 1) << "the started track plays first";
            for (int round = 0; round < 3; ++round) {
                QVector<qint64> one = played.mid(round * n, n);
                std::sort(one.begin(), one.end());
                EXPECT_EQ(one, ids_1_to(n)) << "seed " << seed << " n " << n << " round " << round;
                if (round > 0) {
                    // A new round must not open with the track that closed the last one. A plain
                    // reshuffle would do so now and then, hence the many seeds and the very short
                    // contexts.
                    EXPECT_NE(played[round * n], played[round * n - 1]) << "seed " << seed << " n " << n;
                }
            }
        }
    }
}

TEST(PlayQueueShuffle, SameSeedSameRounds)
{
    PlayQueue a(42), b(42), c(43);
    for (PlayQueue* queue : {&a, &b, &c}) {
        queue->set_shuffle(ShuffleMode::Tracks);
        queue->set_context(ids_1_to(50), 0);
    }
    // With 50 tracks and the first one current, 49 are ahead, so this compares the whole remaining
    // order.
    EXPECT_EQ(a.upcoming_context(49), b.upcoming_context(49));
    EXPECT_NE(a.upcoming_context(49), c.upcoming_context(49));
}

TEST(PlayQueueShuffle, AlbumsPlayWholeInAlbumOrder)
{
    // Three albums of 3, 4 and 2 tracks, the context in album order.
    const QVector<qint64> ids = ids_1_to(9);
    // One album number per context position, used only to group: tracks 1-3, 4-7 and 8-9. The
    // numbers do not ascend, so they say nothing of the playing order.
    const QVector<int> albums = {7, 7, 7, 3, 3, 3, 3, 5, 5};
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        PlayQueue queue(seed);
        queue.set_shuffle(ShuffleMode::Albums);
        queue.set_repeat(RepeatMode::All);
        queue.set_context(ids, 4, albums);  // track 5, in the second album
        // 17 advances after the current track give 18 ids, two rounds of nine: indexes 0-8, then
        // 9-17.
        const QVector<qint64> played = play(queue, 17);
        // The started album goes on from the started track; its first track
        // comes back at the end of the round.
        EXPECT_EQ(played.mid(0, 3), QVector<qint64>({5, 6, 7}));
        EXPECT_EQ(played[8], 4);
        // The next round: each album whole and in order, never the one just played first.
        const QVector<qint64> round = played.mid(9, 9);
        QVector<qint64> sorted = round;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, ids);
        for (int i = 0; i + 1 < round.size(); ++i)
            if (albums[round[i] - 1] == albums[round[i + 1] - 1]) {
                // Neighbours of one album must have consecutive ids. This alone would let an album
                // start in its middle and finish later, as the first round does; the check for
                // split albums below rules that out.
                EXPECT_EQ(round[i + 1], round[i] + 1) << "seed " << seed;
            }
        EXPECT_NE(albums[round.first() - 1], albums[played[8] - 1]) << "seed " << seed;
        QSet<int> seen;
        int last = -1;
        for (qint64 id : round) {
            const int album = albums[id - 1];
            // A change of album must lead to one not yet seen in this round. The initial -1
            // matches no album, so the first track counts as a change.
            if (album != last) {
                EXPECT_FALSE(seen.contains(album)) << "an album is split, seed " << seed;
            }
            seen.insert(album);
            last = album;
        }
    }
}

TEST(PlayQueueShuffle, AnAlbumListedOutOfOrderPlaysInItsOwnOrder)
{
    // One album listed newest first (as « Récents » lists it), one other.
    const QVector<qint64> ids = {13, 12, 11, 21, 22};
    const QVector<int> albums = {1, 1, 1, 2, 2};
    // Ranks run parallel to ids: 13 is third in its album, 12 second, 11 first. From 12 the album
    // goes on to 13, the other album follows whole, and 11 closes the round. Without repeat,
    // play() stops there, short of its 10 advances.
    const QVector<int> ranks = {3, 2, 1, 1, 2};
    PlayQueue queue(4);
    queue.set_shuffle(ShuffleMode::Albums);
    queue.set_context(ids, 1, albums, ranks);  // 12, the album's second
    EXPECT_EQ(play(queue, 10), QVector<qint64>({12, 13, 21, 22, 11}));
}

TEST(PlayQueueShuffle, BackGoesThroughWhatPlayedThenForwardAgain)
{
    PlayQueue queue(7);
    queue.set_shuffle(ShuffleMode::Tracks);
    queue.set_context(ids_1_to(20), 0);
    queue.add_to_queue(99);
    // Six ids come back and the last is current, so going back starts at index 4. The queued 99 is
    // part of the history too, at index 1.
    const QVector<qint64> played = play(queue, 5);
    EXPECT_EQ(played[1], 99);
    for (int i = 4; i >= 0; --i)
        EXPECT_EQ(queue.previous(), played[i]);
    EXPECT_EQ(queue.previous(), std::nullopt);
    // Forward again: the same round, the queued track already played.
    EXPECT_EQ(queue.next(false), played[2]);
    EXPECT_EQ(queue.next(false), played[3]);
}

TEST(PlayQueueShuffle, TurningItOffGoesOnInContextOrderFromTheCurrentTrack)
{
    PlayQueue queue(3);
    queue.set_shuffle(ShuffleMode::Tracks);
    queue.set_context(ids_1_to(10), 0);
    const QVector<qint64> played = play(queue, 3);
    queue.set_shuffle(ShuffleMode::Off);
    EXPECT_EQ(queue.current(), played.last());
    const qint64 now = played.last();
    // Track 10 is the last of the context and repeat is off, so nothing would follow it.
    if (now < 10) {
        EXPECT_EQ(queue.next(true), now + 1);
    }
    // And on again: the current track stays, the rest is a fresh round.
    queue.set_shuffle(ShuffleMode::Tracks);
    // upcoming_context leaves out the current track, which is added by hand to make the round
    // complete. Tracks already heard before the switch are in it again.
    QVector<qint64> rest = queue.upcoming_context(100);
    rest.append(*queue.current());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, ids_1_to(10));
}

TEST(PlayQueueShuffle, JumpingToATrackKeepsTheRestOfTheRound)
{
    PlayQueue queue(11);
    queue.set_shuffle(ShuffleMode::Tracks);
    queue.set_context(ids_1_to(12), 0);
    play(queue, 4);
    // Five of the twelve tracks have played, so seven are ahead and index 5 is the last but one.
    const QVector<qint64> ahead = queue.upcoming_context(100);
    const qint64 target = ahead[5];
    // jump_to takes a position in the context, not an id or a place in the shuffled order. The
    // five tracks jumped over stay ahead, in the same order.
    EXPECT_EQ(queue.jump_to(static_cast<int>(target - 1)), target);
    QVector<qint64> expected = ahead;
    expected.removeOne(target);
    EXPECT_EQ(queue.upcoming_context(100), expected);
}

TEST(PlayQueueUpNext, QueuedTracksFirstThenTheContextWhereItWas)
{
    PlayQueue queue(5);
    queue.set_shuffle(ShuffleMode::Tracks);
    queue.set_context(ids_1_to(30), 0);
    const QVector<qint64> ahead = queue.upcoming_context(3);
    queue.add_to_queue(101);
    queue.add_to_queue(102);
    // play_next goes in front of what is already queued, add_to_queue behind it.
    queue.play_next(100);
    EXPECT_EQ(queue.up_next(), QVector<qint64>({100, 101, 102}));
    EXPECT_EQ(queue.peek_next(true), 100);
    // Queued tracks use up no place in the round: after 102 the context resumes at the very track
    // that was next before they were added.
    EXPECT_EQ(play(queue, 5), QVector<qint64>({1, 100, 101, 102, ahead[0], ahead[1]}));
    EXPECT_FALSE(queue.current_from_queue());
}

TEST(PlayQueueUpNext, EditsAndUndoOfClear)
{
    PlayQueue queue;
    queue.set_context(ids_1_to(3), 0);
    for (qint64 id : {10, 11, 12, 13})
        queue.add_to_queue(id);
    // The queue 10, 11, 12, 13 becomes 13, 10, 11, 12, then loses index 2, which is 11. The two
    // calls after that name positions outside the three entries left; they return false and change
    // nothing.
    EXPECT_TRUE(queue.move_queued(3, 0));
    EXPECT_TRUE(queue.remove_queued(2));
    EXPECT_FALSE(queue.remove_queued(9));
    EXPECT_FALSE(queue.move_queued(0, 4));
    EXPECT_EQ(queue.up_next(), QVector<qint64>({13, 10, 12}));
    const QVector<qint64> cleared = queue.clear_queue();
    EXPECT_TRUE(queue.up_next().isEmpty());
    EXPECT_EQ(queue.next(true), 2);
    // The context has meanwhile moved on to 2, and the restored tracks still come before the rest
    // of it.
    queue.restore_queue(cleared);
    EXPECT_EQ(queue.next(true), 13);
}

TEST(PlayQueueState, ARoundTripKeepsWhatPlaysNext)
{
    PlayQueue queue(9);
    queue.set_shuffle(ShuffleMode::Albums);
    queue.set_repeat(RepeatMode::All);
    queue.set_context(ids_1_to(6), 2, {1, 1, 2, 2, 3, 3});
    queue.next(true);
    queue.add_to_queue(50);
    // Another seed than the source's, so equal upcoming tracks must come from the saved order and
    // not from a new draw.
    PlayQueue back(1);
    EXPECT_TRUE(back.restore(queue.state()));
    // Tracks 3 and 4 have played, so the four compared next are all that is left of the round of
    // six.
    EXPECT_EQ(back.current(), queue.current());
    EXPECT_EQ(back.upcoming_context(4), queue.upcoming_context(4));
    EXPECT_EQ(back.next(true), 50);
    // queue itself has not moved since the save. Its upcoming list omits the queued 50, so its
    // first entry is what back must reach once 50 has played.
    EXPECT_EQ(back.next(true), queue.upcoming_context(1).first());
}

TEST(PlayQueueState, DamagedPartsAreDroppedOneAtATime)
{
    PlayQueue source(2);
    source.set_shuffle(ShuffleMode::Tracks);
    source.set_context(ids_1_to(5), 0);
    const PlayQueueState good = source.state();
    struct Case {
        const char* what;
        void (*damage)(PlayQueueState&);
    };
    // Each function spoils one field of a copy of the good state. Valid positions for five tracks
    // are 0 to 4, so 99 and an order_pos of 5 are both out of range.
    const Case cases[] = {
        {"order with a position twice", [](PlayQueueState& s) { s.order[1] = s.order[0]; }},
        {"order too short", [](PlayQueueState& s) { s.order.removeLast(); }},
        {"order out of range", [](PlayQueueState& s) { s.order[0] = 99; }},
        {"position past the end", [](PlayQueueState& s) { s.order_pos = 5; }},
        {"albums of another length", [](PlayQueueState& s) { s.albums = {1, 2}; }},
        {"unshuffled order that is not the context's", [](PlayQueueState& s) {
             s.shuffle = ShuffleMode::Off;
             std::swap(s.order[0], s.order[1]);
         }},
    };
    for (const Case& c : cases) {
        PlayQueueState state = good;
        c.damage(state);
        PlayQueue queue;
        // False reports that something was dropped, not that the restore was refused: the context
        // is kept in each case.
        EXPECT_FALSE(queue.restore(state)) << c.what;
        EXPECT_EQ(queue.context(), good.context) << c.what;
        // Whatever was dropped, a whole round still plays.
        QVector<qint64> rest = queue.upcoming_context(10);
        // With a current track the upcoming list lacks it, so it is added back. With a negative
        // index there is none, and the list must already hold all five.
        if (queue.context_index() >= 0)
            rest.append(queue.context()[queue.context_index()]);
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(rest, ids_1_to(5)) << c.what;
    }
}
