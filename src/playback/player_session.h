#pragma once
// What the player remembers between launches, and its checked reading back.
// Stored as named values (integers, texts, blobs of ids); each value is
// checked on its own when read, and one that is out of range, of the wrong
// type or names a track that is gone is left out, alone.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "playback/play_queue.h"

struct PlayerSession {
    std::optional<int> volume_percent;  // 0..100, the slider's value
    std::optional<QVector<int>> eq_bands;  // ten values, -20..20 dB
    std::optional<QString> eq_preset;
    std::optional<bool> automix;
    std::optional<int> crossfade_ms;  // one of the four lengths offered
    std::optional<bool> equal_loudness;
    std::optional<bool> end_mix;
    std::optional<PlayQueueState> queue;
    // The track loaded when the player was left, and where in it.
    std::optional<qint64> track;
    qint64 position_ms = 0;
};

QHash<QString, QVariant> encode_player_session(const PlayerSession& session);
// `known` says whether a track id is still in the catalogue. The French
// names of what was left out go to `dropped`, once each.
PlayerSession decode_player_session(const QHash<QString, QVariant>& values, const std::function<bool(qint64)>& known,
                                    QStringList* dropped);
