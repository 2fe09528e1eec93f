#pragma once
// The library's albums, artists and genres, grouped from the in-memory
// catalogue: the one rule that says which tracks form an album, and in what
// order an album's tracks play.
//
// An album is its album artist plus its title, within one folder: the
// tracks of a folder that carry the same album title. Without an album
// artist tag, the track artist stands for it, unless the folder's tracks of
// that title have different artists: then they are one album by « Artistes
// divers », as is an album with a compilation flag (or tagged by a "Various
// Artists" album artist). A folder named as a disc ("CD1", "Disc 2",
// "Disque 1", "Album (CD 2)") counts as its parent (or as its name without
// the disc), so an album split over such sibling folders is one album; the
// folder's number is then the disc's.
#include <QString>
#include <QVector>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "library/store/path_text.h"

class TrackCatalogue;

// The name an album by several artists goes by.
QString various_artists_name();

struct AlbumInfo {                 // one album
    QString title;                 // display title ("" for none)
    QString album_artist;          // display; « Artistes divers » for a compilation
    bool various = false;          // a compilation (by flag or by folder)
    QString year;                  // as stored, may be empty
    QString genre;                 // the album's genre text (first track's), may be empty
    QVector<qint64> track_ids;     // album order: disc, then track number, then title
    QVector<int> discs;            // disc number of each entry of track_ids (1 when unknown)
    int disc_count = 1;
    double total_seconds = 0;
    qint64 cover_track_id = 0;     // the track whose cover the card shows
};

struct ArtistInfo {
    QString name;
    QVector<int> own_albums;    // indexes into albums(), in its order
    QVector<int> compilations;  // the compilations they have tracks on
    int track_count = 0;        // on their own albums and on compilations
};

struct GenreInfo {
    QString name;
    QVector<int> albums;  // indexes into albums(), in its order
};

class AlbumIndex {
public:
    // Groups every track of `catalogue`; `style`: how its folder paths are
    // spelled. Built off the GUI thread or within the catalogue's load.
    static std::shared_ptr<const AlbumIndex> build(const TrackCatalogue& catalogue, PathStyle style = NATIVE_PATHS);

    // In French natural order of album artist (folded as the search is,
    // « Artistes divers » last), then year, then title.
    const std::vector<AlbumInfo>& albums() const { return albums_; }
    // In natural folded order, « Artistes divers » last.
    const std::vector<ArtistInfo>& artists() const { return artists_; }
    // In natural folded order; a multi-valued genre ("Rock; Pop", "Rock/Pop",
    // "Rock, Pop") counts in each.
    const std::vector<GenreInfo>& genres() const { return genres_; }
    int album_of_track(qint64 id) const;  // -1 if unknown

    // The track grid's search words, each of which must match: an album
    // matches a word by its title or album artist, or by holding a track
    // the catalogue's search finds for it. Indexes in albums() order; all
    // of them for a search with no word.
    QVector<int> albums_matching(const QString& search_text, const TrackCatalogue& catalogue) const;
    // Artists that match each word by their name or by one of their own albums.
    QVector<int> artists_matching(const QString& search_text, const TrackCatalogue& catalogue) const;
    // « Tout lire » of a list of albums: all their tracks, album after album,
    // each in album order.
    QVector<qint64> tracks_of(const QVector<int>& albums) const;
    // The track after `id` on its album, for playing one into the other;
    // none at the album's end, for an unknown id, or on an untitled album.
    std::optional<qint64> next_on_album(qint64 id) const;
    // For album shuffle, per id: its album (equal numbers for one album's
    // tracks) and its place in the album order (comparable within the
    // album). A track of an untitled album, or an unknown id, is an album
    // of its own.
    void album_slots(const QVector<qint64>& ids, QVector<int>& albums, QVector<int>& ranks) const;

private:
    std::vector<AlbumInfo> albums_;
    std::vector<ArtistInfo> artists_;
    std::vector<GenreInfo> genres_;
    struct _Slot {
        qint64 id = 0;
        int album = -1;
        int place = 0;  // in the album order of every track, album after album
        bool operator<(const _Slot& o) const { return id < o.id; }
    };
    const _Slot* _slot(qint64 id) const;
    std::vector<_Slot> album_of_;  // by track id
    // The catalogue's entries as built from: their ids and albums, so a
    // search over that catalogue finds the album of a match at once.
    std::vector<qint64> entry_ids_;
    std::vector<int> entry_albums_;
    // Folded title and album artist of each album, for the search.
    std::vector<QString> folded_titles_;
    std::vector<QString> folded_artists_;
    std::vector<QString> folded_artist_names_;  // of artists_
};
