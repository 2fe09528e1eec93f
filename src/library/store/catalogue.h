#pragma once
// The grid's view of the tracks table, held in memory: for every track the
// fields that the search and the filters read, and the three orders the
// filters show, kept sorted. A keystroke then filters a ready order instead
// of asking SQLite to scan and sort the whole table again.
//
// It answers exactly as the grid statement of track_store does: each word
// of the search must be LIKE '%word%' over one of the folded title, artist,
// album, genre and name of the file's folder (see search_words; '%' and '_'
// acting as wildcards, NULL matching nothing),
// the orders are those of its ORDER BY clauses (texts in natural order of
// their folded forms, NULL first; an album's numbered tracks by disc and
// number before the others), and ties fall back on the id.
#include <QHash>
#include <QString>
#include <QStringView>
#include <QVector>
#include <limits>
#include <optional>
#include <vector>

// The fields of one track that the grid reads. A null QString stands for SQL NULL.
struct CatalogueRow {
    qint64 id = 0;
    QString title;
    QString artist;
    QString album;
    QString genre;
    QString created_at;
    qint64 favorite = 0;    // NULL reads as 0
    qint64 play_count = 0;  // NULL reads as 0
    std::optional<qint64> disc;   // track_numbers, when the file gave them
    std::optional<qint64> track;
    QString folder;  // the name of the folder holding the file (folder_name_of)
    // Read by the smart playlists only.
    QString year;
    double duration = 0.0;
    QString last_played;
    QString folder_path;  // the folder holding the file (parent_folder)
};

// The same fields seen in place, as the table read hands them over: no
// string is made for a track that only gets folded into the catalogue.
struct CatalogueRowView {
    qint64 id = 0;
    QStringView texts[5];  // title, artist, album, genre, folder name
    quint8 nulls = 0;      // bit k: texts[k] is NULL
    QStringView created_at;
    bool created_null = false;
    qint64 favorite = 0;
    qint64 play_count = 0;
    std::optional<qint64> disc;
    std::optional<qint64> track;
    QStringView year;
    double duration = 0.0;
    QStringView last_played;  // empty for NULL
    QStringView folder_path;
};

// A time as SQLite's CURRENT_TIMESTAMP writes it ("2024-05-01 10:00:00", or
// a date alone), in seconds since 1970 UTC; none for any other text.
std::optional<qint64> timestamp_seconds(QStringView text);
// The year a year tag starts with ("1999", "1999-05-01"); 0 for none.
int year_of(QStringView text);

// What the smart playlists read of one track, in place.
struct TrackFacts {
    qint64 id = 0;
    QStringView folded[5];  // title, artist, album, genre, folder name; NULL reads as empty
    quint8 nulls = 0;
    qint64 favorite = 0;
    qint64 play_count = 0;
    int year = 0;  // none: 0
    double duration = 0.0;
    std::optional<qint64> added_s;
    std::optional<qint64> played_s;
    QStringView folder_path;
    QStringView folder_folded;
};

class TrackCatalogue {
public:
    // Replaces the whole content; `rows` in the table's own (id) order.
    void reset(const QVector<CatalogueRow>& rows);
    // The same, fed one row at a time between begin_reset and end_reset.
    void begin_reset(qsizetype expected_rows);
    void add(const CatalogueRowView& row);
    void end_reset();
    // Rows read again after a change: a known id is replaced, a new one added.
    void update(const QVector<CatalogueRow>& rows);
    // False when the id is unknown.
    bool set_favorite(qint64 id, qint64 favorite);
    bool add_play(qint64 id);
    bool set_play_count(qint64 id, qint64 play_count);
    // The time of the last play, as CURRENT_TIMESTAMP writes it.
    bool set_last_played(qint64 id, QStringView at);
    std::optional<qint64> play_count(qint64 id) const;

    qsizetype size() const { return entries_.size(); }
    bool contains(qint64 id) const { return index_of_.contains(id); }

    // The ids the grid shows for this search text and filter key, in its order.
    QVector<qint64> ids(const QString& search_text, const QString& filter_key) const;
    // For each id, its album (equal numbers for the tracks of one album
    // title by one artist; a track with no album title is an album alone)
    // and its place in the album order (disc, track number, then title).
    // Unknown ids get an album of their own.
    void album_slots(const QVector<qint64>& ids, QVector<int>& albums, QVector<int>& ranks) const;

    // Entry by entry, for the smart playlists: indexes run from 0 to size().
    TrackFacts facts(int index) const;
    int index_of(qint64 id) const { return index_of_.value(id, -1); }
    // Entry indexes in the grid's orders: by artist, by album, newest first.
    const std::vector<int>& order_by_artist() const { return by_artist_; }
    const std::vector<int>& order_by_album() const { return by_album_; }
    const std::vector<int>& order_recent() const { return recent_; }

private:
    static constexpr int FIELDS = 5;  // title, artist, album, genre, folder name
    struct Entry {
        qint64 id = 0;
        qsizetype start = 0;  // of its folded texts in blob_
        int length[FIELDS] = {};
        quint8 nulls = 0;  // bit k: field k is NULL
        bool created_null = false;
        qint64 favorite = 0;
        qint64 play_count = 0;
        // The album order's numbers: a disc without a number counts as 1.
        bool numbered = false;
        qint64 disc = 1;
        qint64 track = 0;
        QString created_at;
        qint16 year = 0;
        int folder_path = -1;  // in folder_paths_
        double duration = 0.0;
        // Seconds since 1970 UTC; NO_TIME for none (an optional would double them).
        qint64 added_s = NO_TIME;
        qint64 played_s = NO_TIME;
        // Place of the folded title, artist and album among all the distinct
        // values of that field in natural order (texts that compare equal
        // share it), and of the creation time by code point, NULL being 0:
        // the orders sort on these integers.
        int rank[4] = {};
    };
    static constexpr qint64 NO_TIME = std::numeric_limits<qint64>::min();
    static std::optional<qint64> _time(qint64 t) { return t == NO_TIME ? std::nullopt : std::optional<qint64>(t); }
    enum Field { TITLE = 0, ARTIST = 1, ALBUM = 2, GENRE = 3, FOLDER = 4 };
    static constexpr int CREATED = 3;  // rank[CREATED]: the creation time's place

    QStringView _field(const Entry& e, int field) const;
    static void _set_numbers(Entry& e, const std::optional<qint64>& disc, const std::optional<qint64>& track);
    void _rank_field(int field);
    bool _before_by_artist(int a, int b) const;
    bool _before_by_album(int a, int b) const;
    bool _before_recent(int a, int b) const;
    // Rebuilds blob_ with the fields of fresh[i] for entry i, or its old ones
    // where that is null or out of range.
    void _build_blob(const std::vector<const CatalogueRow*>& fresh);
    void _sort_all();
    std::vector<char> _matches(const QString& needle) const;
    std::vector<char> _search(const QString& needle) const;
    qsizetype _span(const Entry& e) const;

    int _folder_index(QStringView folder_path);
    void _set_smart_fields(Entry& e, QStringView year, double duration, QStringView last_played,
                           QStringView folder_path);

    std::vector<Entry> entries_;
    QHash<qint64, int> index_of_;
    // The distinct folders of the tracks, as stored and folded: tracks of a
    // folder share one copy. Never shrinks until a reset.
    std::vector<QString> folder_paths_;
    std::vector<QString> folder_folded_;
    QHash<QString, int> folder_of_text_;
    // Every entry's searched fields, folded, each followed by a NUL: one search
    // over this string finds the matches of the whole table.
    QString blob_;
    std::vector<qsizetype> starts_;  // entries_[i].start, for finding the entry of a match
    std::vector<int> by_artist_;
    std::vector<int> by_album_;
    std::vector<int> recent_;
    // The last searches and their matches, newest first: a text typed on
    // from one of them searches only its matches, and a text erased back to
    // one of them is answered at once. Cleared by any change of the texts.
    struct _Searched {
        QString needle;
        std::vector<char> matched;
    };
    mutable std::vector<_Searched> searched_;
};

// Three-way comparison by code point (UTF-16 units put surrogates before U+E000).
int compare_code_points(QStringView a, QStringView b);
// SQLite's LIKE on already folded texts: '%' any run, '_' one code point.
bool like_match(QStringView pattern, QStringView text);
