#pragma once
// Which track comes next on an album, for playing an album's tracks one
// into the other without a gap.
#include <QString>
#include <optional>

#include "library/store/path_text.h"

class Database;

// The track that follows `track_id` on its album, if any, read from the
// table: the tracks of its folder and of the folders beside it are grouped
// by the album rule (AlbumIndex, album_index.h), and the next one in that
// album's order is the answer; an untitled album has none. The window asks
// the grouping it already holds (AlbumIndex::next_on_album); this is for a
// connection alone. `style`: how the stored paths are spelled.
std::optional<qint64> album_successor(Database& db, qint64 track_id, PathStyle style = NATIVE_PATHS);

