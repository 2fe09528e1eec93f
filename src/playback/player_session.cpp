/*
 * Turns a PlayerSession into named QVariant values and reads such values back with checks.
 * Encoding stores numbers and flags as 64-bit integers, the bands as comma-separated text and the
 * queue's lists as little-endian blobs. Decoding passes each value through small typed readers
 * that return nothing on a wrong type, so a bad entry costs its own field and a label in the
 * dropped list. The queue is the linked part: its order and position are kept only when the whole
 * context was read and is still known. A key added on one side must be added on the other with the
 * same stored type.
 */
#include "playback/player_session.h"

#include <QtEndian>
#include <algorithm>

#include "playback/playback_logic.h"

namespace {
// Fixes the byte order to little-endian, so a blob does not depend on the machine that wrote it.
// The buffer starts uninitialized because the loop writes all of it: three qint32 values fill
// exactly 12 bytes.
template <typename T>
QByteArray pack(const QVector<T>& values)
{
    QByteArray bytes(values.size() * qsizetype(sizeof(T)), Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian<T>(values[i], bytes.data() + i * qsizetype(sizeof(T)));
    return bytes;
}

// Reverses pack for the same T. The blob does not record its element type, so only a length that
// is no multiple of sizeof(T) is caught: 12 bytes are refused as qint64 but read as three qint32.
// An empty blob is valid and gives an empty list, unlike a missing value, which gives nothing.
template <typename T>
std::optional<QVector<T>> unpack(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() % qsizetype(sizeof(T)) != 0)
        return std::nullopt;
    QVector<T> values(bytes.size() / qsizetype(sizeof(T)));
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = qFromLittleEndian<T>(bytes.constData() + i * qsizetype(sizeof(T)));
    return values;
}

// Checks the stored type first because toLongLong would also convert texts and doubles. A missing
// key arrives as an invalid QVariant and is refused here too, so callers need no separate test for
// it.
std::optional<qint64> integer(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::LongLong && value.metaType().id() != QMetaType::Int)
        return std::nullopt;
    return value.toLongLong();
}

// Only 0 and 1 pass; a stored 2 gives nothing rather than true.
std::optional<bool> flag(const QVariant& value)
{
    const std::optional<qint64> n = integer(value);
    if (!n || (*n != 0 && *n != 1))
        return std::nullopt;
    return *n == 1;
}
}  // namespace

// An unset optional writes no key, and decoding then leaves that field unset without reporting it.
QHash<QString, QVariant> encode_player_session(const PlayerSession& s)
{
    QHash<QString, QVariant> v;
    if (s.volume_percent)
        v.insert(QStringLiteral("volume"), qint64(*s.volume_percent));
    if (s.eq_bands) {
        QStringList parts;
        for (int band : *s.eq_bands)
            parts << QString::number(band);
        v.insert(QStringLiteral("eq_bands"), parts.join(QLatin1Char(',')));
    }
    if (s.eq_preset)
        v.insert(QStringLiteral("eq_preset"), *s.eq_preset);
    // The cast matters: stored as a bool variant, the value would be refused by integer() when
    // read back.
    if (s.automix)
        v.insert(QStringLiteral("automix"), qint64(*s.automix));
    if (s.crossfade_ms)
        v.insert(QStringLiteral("crossfade_ms"), qint64(*s.crossfade_ms));
    if (s.equal_loudness)
        v.insert(QStringLiteral("equal_loudness"), qint64(*s.equal_loudness));
    if (s.end_mix)
        v.insert(QStringLiteral("end_mix"), qint64(*s.end_mix));
    // The queue's keys are written together, and decoding looks for "context" to tell that a queue
    // was saved. An empty context still writes its key, with an empty blob.
    if (s.queue) {
        const PlayQueueState& q = *s.queue;
        v.insert(QStringLiteral("shuffle"), qint64(static_cast<int>(q.shuffle)));
        v.insert(QStringLiteral("repeat"), qint64(static_cast<int>(q.repeat)));
        v.insert(QStringLiteral("context"), pack<qint64>(q.context));
        v.insert(QStringLiteral("context_albums"), pack<qint32>(q.albums));
        v.insert(QStringLiteral("context_ranks"), pack<qint32>(q.ranks));
        v.insert(QStringLiteral("order"), pack<qint32>(q.order));
        v.insert(QStringLiteral("order_pos"), qint64(q.order_pos));
        v.insert(QStringLiteral("up_next"), pack<qint64>(q.up_next));
        // 0 stands for no current track, which is why decoding accepts only ids above 0.
        v.insert(QStringLiteral("current"), q.current ? QVariant(*q.current) : QVariant(qint64(0)));
        v.insert(QStringLiteral("current_from_queue"), qint64(q.current_from_queue));
    }
    v.insert(QStringLiteral("track"), s.track ? QVariant(*s.track) : QVariant(qint64(0)));
    v.insert(QStringLiteral("position_ms"), s.position_ms);
    return v;
}

PlayerSession decode_player_session(const QHash<QString, QVariant>& v, const std::function<bool(qint64)>& known,
                                    QStringList* dropped)
{
    PlayerSession s;
    // A null list turns reporting off. The test also keeps out a label the caller's list already
    // holds.
    const auto drop = [dropped](const QString& what) {
        if (dropped && !dropped->contains(what))
            dropped->append(what);
    };
    const auto has = [&](const char* name) { return v.contains(QString::fromLatin1(name)); };
    const auto at = [&](const char* name) { return v.value(QString::fromLatin1(name)); };

    if (has("volume")) {
        const std::optional<qint64> n = integer(at("volume"));
        if (n && *n >= 0 && *n <= 100)
            s.volume_percent = int(*n);
        else
            drop(QStringLiteral("volume"));
    }
    if (has("eq_bands")) {
        const QStringList parts = at("eq_bands").metaType().id() == QMetaType::QString
                                      ? at("eq_bands").toString().split(QLatin1Char(','))
                                      : QStringList();
        QVector<int> bands;
        for (const QString& part : parts) {
            bool ok = false;
            const int band = part.toInt(&ok);
            if (ok && band >= -20 && band <= 20)
                bands.append(band);
        }
        // Both counts are needed: eleven parts with one out of range would still leave ten good
        // bands, shifted from their places.
        if (bands.size() == 10 && parts.size() == 10)
            s.eq_bands = bands;
        else
            drop(QStringLiteral("égaliseur"));
    }
    if (has("eq_preset")) {
        const QString name = at("eq_preset").toString();
        if (at("eq_preset").metaType().id() == QMetaType::QString && eq_preset_names().contains(name))
            s.eq_preset = name;
        else
            drop(QStringLiteral("preset"));
    }
    // The three flags share one check through member pointers; a new flag needs one more row here
    // and its own insert in the encoder.
    const struct {
        const char* name;
        std::optional<bool> PlayerSession::*field;
        const char* label;
    } flags[] = {
        {"automix", &PlayerSession::automix, "Auto Mix"},
        {"equal_loudness", &PlayerSession::equal_loudness, "Volume égal"},
        {"end_mix", &PlayerSession::end_mix, "Fondu en fin de titre"},
    };
    for (const auto& f : flags) {
        if (!has(f.name))
            continue;
        s.*(f.field) = flag(at(f.name));
        if (!(s.*(f.field)))
            drop(QString::fromUtf8(f.label));
    }
    if (has("crossfade_ms")) {
        const std::optional<qint64> n = integer(at("crossfade_ms"));
        if (n && (*n == 3000 || *n == 5000 || *n == 8000 || *n == 12000))
            s.crossfade_ms = int(*n);
        else
            drop(QStringLiteral("durée du fondu"));
    }

    if (has("context")) {
        PlayQueueState q;
        const std::optional<qint64> shuffle = integer(at("shuffle"));
        if (shuffle && *shuffle >= 0 && *shuffle <= 2)
            q.shuffle = static_cast<ShuffleMode>(*shuffle);
        else
            drop(QStringLiteral("aléatoire"));
        const std::optional<qint64> repeat = integer(at("repeat"));
        // Without a valid value, the list goes round, as on a first start.
        q.repeat = RepeatMode::All;
        if (repeat && *repeat >= 0 && *repeat <= 2)
            q.repeat = static_cast<RepeatMode>(*repeat);
        else
            drop(QStringLiteral("répétition"));
        // Ids no longer known are skipped and the others keep their order, so a damaged list still
        // comes back shortened, but without its place.
        const std::optional<QVector<qint64>> context = unpack<qint64>(at("context"));
        bool context_whole = context.has_value();
        if (context) {
            for (qint64 id : *context) {
                if (known(id))
                    q.context.append(id);
                else
                    context_whole = false;
            }
        }
        if (!context_whole)
            drop(QStringLiteral("liste en cours"));
        // Where the list stands only holds for the list as it was saved.
        if (context_whole) {
            q.albums = unpack<qint32>(at("context_albums")).value_or(QVector<qint32>{});
            q.ranks = unpack<qint32>(at("context_ranks")).value_or(QVector<qint32>{});
            q.order = unpack<qint32>(at("order")).value_or(QVector<qint32>{});
            q.order_pos = int(integer(at("order_pos")).value_or(-1));
            // The order needs one entry per context track. A position of -1 is allowed and means
            // no place; with an empty context it is the only one accepted, since 0 already reaches
            // the size.
            if (q.order.size() != q.context.size() || q.order_pos < -1 || q.order_pos >= q.context.size()) {
                q.order.clear();
                q.order_pos = -1;
                drop(QStringLiteral("liste en cours"));
            }
        }
        // Checked apart from the context, so the waiting tracks survive even when the context lost
        // some of its own.
        const std::optional<QVector<qint64>> up_next = unpack<qint64>(at("up_next"));
        bool up_next_whole = up_next.has_value();
        if (up_next) {
            for (qint64 id : *up_next) {
                if (known(id))
                    q.up_next.append(id);
                else
                    up_next_whole = false;
            }
        }
        if (!up_next_whole)
            drop(QStringLiteral("À suivre"));
        // A current track that is gone is left unset without a label of its own.
        const std::optional<qint64> current = integer(at("current"));
        if (current && *current > 0 && known(*current)) {
            q.current = *current;
            q.current_from_queue = flag(at("current_from_queue")).value_or(false);
        }
        s.queue = q;
    }
    // The position is read only with a known track, since it means nothing without one, and a
    // negative one becomes 0.
    const std::optional<qint64> track = integer(at("track"));
    if (track && *track > 0) {
        if (known(*track)) {
            s.track = *track;
            s.position_ms = std::max<qint64>(0, integer(at("position_ms")).value_or(0));
        } else {
            drop(QStringLiteral("titre chargé"));
        }
    } else if (has("track") && !track) {
        // Reached when the key holds something other than an integer. A stored 0 means no track
        // was loaded and is not reported.
        drop(QStringLiteral("titre chargé"));
    }
    return s;
}
