#pragma once
// Which track comes next on an album, for playing an album's tracks one
// into the other without a gap.
#include <QString>
#include <optional>

#include "library/store/path_text.h"

class Database;

// The track that follows `track_id` on its album, if any. An album is the
// tracks of one folder that carry the same album title (an empty title is
// no album): a disc ripped or bought as a whole sits in one folder, and two
// albums of the same name by different artists do not. On it, the numbered
// tracks go by disc (none counts as 1) and track number, then the others by
// file name, in natural order. `style`: how the stored paths are spelled.
std::optional<qint64> album_successor(Database& db, qint64 track_id, PathStyle style = NATIVE_PATHS);

// The name of a track's album under that rule, from its folder and its album
// title: equal for the tracks of one album, empty for a track on none.
QString album_key(QStringView folder, QStringView album_title);
