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
    // What the album grouping reads besides (album_index.h); not searched.
    QString folder_path;   // the folder holding the file, as stored
    QString album_artist;  // track_albums, when the file gave one
    QString year;
    double duration = 0.0;
    bool compilation = false;
    std::optional<qint64> disc_count;
    bool has_cover = false;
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
    QStringView folder_path;  // null: none
    QStringView album_artist;
    QStringView year;
    double duration = 0.0;
    bool compilation = false;
    std::optional<qint64> disc_count;
    bool has_cover = false;
};

// What the album grouping needs of one track, its texts as they were given
// (not folded), each kept once in the catalogue's pool: a number for
// TrackCatalogue::pooled, 0 standing for none (NULL or empty).
struct CatalogueAlbumFacts {
    int artist = 0;
    int album = 0;
    int album_artist = 0;
    int genre = 0;
    int year = 0;
    int folder = 0;  // the folder holding the file
    float duration = 0;
    qint16 disc_count = 0;  // 0: unknown
    bool compilation = false;
    bool has_cover = false;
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

    // For each entry (below), whether it matches every word of the search as
    // ids() has it; empty for a text with no word.
    std::vector<char> entries_matching(const QString& search_text) const;

    // Entry by entry (0 .. size()-1, in no set order), for the album grouping.
    qint64 id_at(qsizetype i) const { return entries_[size_t(i)].id; }
    const CatalogueAlbumFacts& album_facts(qsizetype i) const { return entries_[size_t(i)].facts; }
    // The folded album title and track artist, as the search and orders see them.
    QStringView folded_album(qsizetype i) const { return _field(entries_[size_t(i)], ALBUM); }
    QStringView folded_artist(qsizetype i) const { return _field(entries_[size_t(i)], ARTIST); }
    // Place of the folded album title and title in natural order (equal
    // texts share it; NULL is 0), the track's disc (1 when unknown) and
    // number (nullopt when none).
    int album_rank(qsizetype i) const { return entries_[size_t(i)].rank[ALBUM]; }
    int title_rank(qsizetype i) const { return entries_[size_t(i)].rank[TITLE]; }
    qint64 disc_at(qsizetype i) const { return entries_[size_t(i)].disc; }
    std::optional<qint64> track_at(qsizetype i) const
    {
        const Entry& e = entries_[size_t(i)];
        return e.numbered ? std::optional<qint64>(e.track) : std::nullopt;
    }
    bool favorite_at(qsizetype i) const { return entries_[size_t(i)].favorite == 1; }
    // A pooled text; 0 gives a null string.
    const QString& pooled(int text) const { return pool_[size_t(text)]; }
    int index_of(qint64 id) const { return index_of_.value(id, -1); }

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
        // Place of the folded title, artist and album among all the distinct
        // values of that field in natural order (texts that compare equal
        // share it), and of the creation time by code point, NULL being 0:
        // the orders sort on these integers.
        int rank[4] = {};
        CatalogueAlbumFacts facts;
    };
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

    int _pool(QStringView text);
    void _set_facts(Entry& e, const CatalogueRowView& row);

    std::vector<Entry> entries_;
    QHash<qint64, int> index_of_;
    // Each distinct text of the album facts once; the keys view the pool's
    // own strings, which are never changed once in.
    std::vector<QString> pool_{QString()};
    QHash<QStringView, int> pool_index_;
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
