#pragma once
// Matching a playlist's entries to catalogue tracks: by path text; then, for
// a file the catalogue does not hold, by the longest tail that lies under a
// remembered folder and names one track (a library moved to another disk);
// then by artist and title, folded as the search folds, and a duration
// within 2 s. Plain C++ over a snapshot the caller builds once, so it can run
// off the GUI thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "library/playlists/playlist_parser.h"
#include "library/store/path_text.h"

struct SnapshotTrack {
    qint64 id = 0;
    QString path;  // path text
    QString artist;
    QString title;
    int duration_ms = -1;
};

struct CatalogueSnapshot {
    QVector<SnapshotTrack> tracks;
    QStringList folders;  // the remembered folders, as path texts
};

enum class MatchKind { None, Path, Tail, Tags };

struct MatchedEntry {
    qint64 track_id = 0;  // 0: not found, `entry` keeps what the file said
    MatchKind how = MatchKind::None;
    PlaylistFileEntry entry;
};

// An imported playlist: every local entry in order, and the counts of the
// summary.
struct PlaylistImport {
    PlaylistError error = PlaylistError::None;
    QVector<MatchedEntry> entries;
    int matched = 0;
    int missing = 0;
    int unsupported = 0;
    int skipped_playlists = 0;
    int invalid = 0;
    int long_lines = 0;
    bool truncated = false;
};

inline constexpr int TAG_MATCH_TOLERANCE_MS = 2000;

class PlaylistMatcher {
public:
    explicit PlaylistMatcher(CatalogueSnapshot snapshot, PathStyle style = NATIVE_PATHS);

    MatchedEntry match(const PlaylistFileEntry& entry);
    // `progress`, when given, hears (entries matched, entries) now and then.
    PlaylistImport match_all(const PlaylistRead& read, const std::function<void(int, int)>& progress = {});

private:
    qint64 _by_path(const QString& path) const;
    qint64 _by_composed_path(const QString& path);
    qint64 _by_tail(const QString& path);
    qint64 _by_tags(const QString& artist, const QString& title, int duration_ms);
    qint64 _by_tag_pair(QStringView artist, QStringView title, int duration_ms) const;
    QString _path_key(const QString& path) const;
    void _build_tails();
    void _build_tags();

    CatalogueSnapshot snapshot_;
    PathStyle style_;
    QHash<QString, qint64> by_path_;
    // Built on the first entry that needs them: most imports match by path.
    QHash<QString, qint64> by_nfc_path_;  // for a playlist written where names are composed otherwise
    bool tails_built_ = false;
    QHash<QString, qint64> by_tail_;  // -1: more than one track
    int max_tail_parts_ = 0;
    bool tags_built_ = false;
    QHash<QString, QVector<int>> by_tags_;  // indexes into snapshot_.tracks
};

// "118 titres importés, 3 introuvables", with the other counts after when
// there are any.
QString import_summary(const PlaylistImport& result);
// Sentences on what was cut short (too many entries, overlong lines); empty
// when nothing was.
QStringList import_notices(const PlaylistImport& result);

// What the file said of each entry that matched nothing, one line each (its
// location as written, or "Artist - Title"), for a box the user can copy.
QStringList unmatched_lines(const PlaylistImport& result);

// Reads the playlist at `path` and matches it: the whole import, off the GUI
// thread if the caller likes.
PlaylistImport import_playlist(const QString& path, PlaylistMatcher& matcher);
