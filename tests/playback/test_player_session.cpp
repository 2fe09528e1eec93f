// The player's saved state read back: whole, and with each damaged value
// left out alone.
#include <gtest/gtest.h>

#include <QSet>

#include "playback/player_session.h"

namespace {
// Gives each test the same fully populated session, built afresh on each call, so the expected
// values come from here and not from the decoded result. The fields stay consistent with each
// other, because the decoder reports values it cannot accept and the round trip expects no report.
PlayerSession sample()
{
    PlayerSession s;
    s.volume_percent = 30;
    // Ten bands, the last at 20, which must survive decoding; the damage cases use 21 to show that
    // one step further is refused.
    s.eq_bands = QVector<int>({4, 3, 2, 1, 0, -1, -2, -3, -4, 20});
    s.eq_preset = QStringLiteral("Bass Boost");
    s.automix = true;
    s.crossfade_ms = 8000;
    s.equal_loudness = false;
    s.end_mix = true;
    PlayQueueState q;
    q.context = {11, 12, 13, 14};
    q.albums = {1, 1, 2, 2};
    q.ranks = {0, 1, 2, 3};
    q.order = {2, 3, 0, 1};
    // The position indexes `order`, which in turn indexes `context`: order[1] is 3 and context[3]
    // is 14, the same id as `current` and `track`.
    q.order_pos = 1;
    q.up_next = {13, 11};
    q.current = 14;
    q.shuffle = ShuffleMode::Albums;
    q.repeat = RepeatMode::One;
    s.queue = q;
    s.track = 14;
    s.position_ms = 61234;
    return s;
}

// Exactly the ids in the sample's context, so a lookup fails only for an id that a test brings in,
// such as 99.
const QSet<qint64> KNOWN = {11, 12, 13, 14};
bool known(qint64 id) { return KNOWN.contains(id); }
}  // namespace

TEST(PlayerSession, ARoundTripGivesEverythingBack)
{
    QStringList dropped;
    const PlayerSession back = decode_player_session(encode_player_session(sample()), known, &dropped);
    EXPECT_TRUE(dropped.isEmpty()) << dropped.join(',').toStdString();
    const PlayerSession s = sample();
    EXPECT_EQ(back.volume_percent, s.volume_percent);
    EXPECT_EQ(back.eq_bands, s.eq_bands);
    EXPECT_EQ(back.eq_preset, s.eq_preset);
    EXPECT_EQ(back.automix, s.automix);
    EXPECT_EQ(back.crossfade_ms, s.crossfade_ms);
    EXPECT_EQ(back.equal_loudness, s.equal_loudness);
    EXPECT_EQ(back.end_mix, s.end_mix);
    // Fatal on failure, since the lines below dereference the optional.
    ASSERT_TRUE(back.queue);
    EXPECT_EQ(back.queue->context, s.queue->context);
    EXPECT_EQ(back.queue->albums, s.queue->albums);
    EXPECT_EQ(back.queue->ranks, s.queue->ranks);
    EXPECT_EQ(back.queue->order, s.queue->order);
    EXPECT_EQ(back.queue->order_pos, s.queue->order_pos);
    EXPECT_EQ(back.queue->up_next, s.queue->up_next);
    EXPECT_EQ(back.queue->current, s.queue->current);
    EXPECT_EQ(back.queue->shuffle, s.queue->shuffle);
    EXPECT_EQ(back.queue->repeat, s.queue->repeat);
    EXPECT_EQ(back.track, s.track);
    EXPECT_EQ(back.position_ms, s.position_ms);
    // Nothing saved: nothing comes back, and nothing is said.
    const PlayerSession none = decode_player_session({}, known, &dropped);
    EXPECT_FALSE(none.volume_percent || none.queue || none.track);
    EXPECT_TRUE(dropped.isEmpty());
}

TEST(PlayerSession, EachDamagedValueIsLeftOutAlone)
{
    // `name` is the key overwritten in the encoded session and `said` the one label expected in
    // `dropped`. Context, order and order_pos share a label, as they are reported as one list.
    const struct {
        const char* name;
        QVariant value;
        const char* said;
    } cases[] = {
        {"volume", qint64(101), "volume"},
        {"volume", QStringLiteral("loud"), "volume"},
        {"eq_bands", QStringLiteral("1,2,3"), "égaliseur"},
        {"eq_bands", QStringLiteral("0,0,0,0,0,0,0,0,0,21"), "égaliseur"},
        {"eq_bands", qint64(5), "égaliseur"},
        {"eq_preset", QStringLiteral("Jazz"), "preset"},
        {"automix", qint64(2), "Auto Mix"},
        {"crossfade_ms", qint64(4000), "durée du fondu"},
        {"equal_loudness", QStringLiteral("oui"), "Volume égal"},
        {"end_mix", qint64(-1), "Fondu en fin de titre"},
        {"shuffle", qint64(7), "aléatoire"},
        {"repeat", QStringLiteral("all"), "répétition"},
        {"context", QByteArray("abc"), "liste en cours"},
        {"order", QByteArray(8, '\x01'), "liste en cours"},
        {"order_pos", qint64(9), "liste en cours"},
        {"up_next", QByteArray(3, '\0'), "À suivre"},
        {"track", qint64(99), "titre chargé"},
        {"track", QStringLiteral("x"), "titre chargé"},
    };
    const QHash<QString, QVariant> good = encode_player_session(sample());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value.toString().toStdString());
        // A fresh copy each round, so damage from one case never reaches the next.
        QHash<QString, QVariant> values = good;
        values.insert(QString::fromLatin1(c.name), c.value);
        QStringList dropped;
        const PlayerSession s = decode_player_session(values, known, &dropped);
        EXPECT_EQ(dropped, QStringList{QString::fromUtf8(c.said)});
        // The others all come back.
        const QString name = QString::fromLatin1(c.name);
        // Comparing with the key's name checks both directions: the damaged value must be absent,
        // and in each other case it must be present.
        EXPECT_EQ(s.volume_percent.has_value(), name != "volume");
        EXPECT_EQ(s.eq_bands.has_value(), name != "eq_bands");
        EXPECT_EQ(s.automix.has_value(), name != "automix");
        EXPECT_EQ(s.track.has_value(), name != "track");
        ASSERT_TRUE(s.queue);
        // A damaged order or order_pos must not cost the up-next list; the two excluded cases
        // damage that list itself or the context.
        if (name != "context" && name != "up_next") {
            EXPECT_EQ(s.queue->up_next, QVector<qint64>({13, 11}));
        }
    }
}

TEST(PlayerSession, TracksThatAreGoneLeaveTheListsAndTheLoadedTrack)
{
    QHash<QString, QVariant> values = encode_player_session(sample());
    QStringList dropped;
    // With 13 and 14 gone, context 11, 12, 13, 14 shrinks to 11, 12 and up-next 13, 11 to 11,
    // while the current and loaded track, both 14, are cleared.
    const PlayerSession s = decode_player_session(values, [](qint64 id) { return id != 13 && id != 14; }, &dropped);
    ASSERT_TRUE(s.queue);
    EXPECT_EQ(s.queue->context, QVector<qint64>({11, 12}));
    EXPECT_TRUE(s.queue->order.isEmpty());  // drawn again for the shorter list
    EXPECT_EQ(s.queue->up_next, QVector<qint64>({11}));
    EXPECT_FALSE(s.queue->current);
    EXPECT_FALSE(s.track);
    // Each label appears once, in this order, although the context alone lost two ids.
    EXPECT_EQ(dropped, QStringList({"liste en cours", "À suivre", "titre chargé"}));
}
