// Album grouping benchmark, on catalogue rows generated in memory (no
// files): 130,000 tracks in 10,000 albums by 3,000 album artists, 500 of the
// albums compilations (half by flag, half by folder) and 300 two-disc albums
// split into CD1/CD2 folders.
//
//   bench_albums [tracks]
//
// Prints, each a median of several runs in this process:
//   RESULT album_grouping_ms <tracks> <ms>      AlbumIndex::build, one thread
//   RESULT album_search_ms <tracks> <ms> <max>  albums_matching per keystroke
//   RESULT artist_search_ms <tracks> <ms> <max> artists_matching per keystroke
//   RESULT track_search_ms <tracks> <ms> <max>  the catalogue's own search that
//                                               both include, for comparison
//   RESULT album_memory_mib <tracks> <MiB>      the grouping's heap, plus what
//                                               the catalogue holds for it
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "library/store/album_index.h"
#include "library/store/catalogue.h"
#include "bench_machine.h"

namespace {
const QStringList WORDS = {
    "amour", "nuit", "soleil", "love", "night", "fire", "dream", "ville", "rouge", "blue", "heart", "ocean",
    "danse", "silence", "lumière", "storm", "rain", "road", "home", "star", "metal", "rock", "maria", "paris",
    "lune", "ciel", "time", "world", "coeur", "vent", "gold", "black", "white", "shadow", "light", "river"};
const QStringList GENRES = {"Rock", "Pop", "Jazz", "Metal", "Hip-Hop", "Électro", "Classique", "Reggae",
                            "Blues", "Folk", "Soul", "Chanson", "Rock; Pop", "Jazz/Soul"};

QString words(QRandomGenerator& rng, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << WORDS[rng.bounded(WORDS.size())];
    out[0][0] = out[0][0].toUpper();
    return out.join(' ');
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

size_t heap_bytes() { return mallinfo2().uordblks; }

QVector<CatalogueRow> generate(int tracks)
{
    constexpr int ALBUMS = 10000, ARTISTS = 3000, COMPILATIONS = 500, SPLIT = 300;
    QRandomGenerator rng(29);
    QStringList artists;
    for (int a = 0; a < ARTISTS; ++a)
        artists << QStringLiteral("%1 %2").arg(words(rng, 2)).arg(a);
    QVector<CatalogueRow> rows;
    rows.reserve(tracks);
    qint64 id = 0;
    for (int album = 0; album < ALBUMS; ++album) {
        const int count = tracks / ALBUMS + (album < tracks % ALBUMS ? 1 : 0);
        const bool compilation = album < COMPILATIONS;
        const bool split = !compilation && album < COMPILATIONS + SPLIT;
        const QString artist = artists[album % ARTISTS];
        const QString title = words(rng, 1 + int(rng.bounded(3)));
        const QString year = QString::number(1960 + rng.bounded(65));
        const QString genre = GENRES[rng.bounded(GENRES.size())];
        const QString folder = compilation ? QStringLiteral("/music/Compilations/%1 %2").arg(title).arg(album)
                                           : QStringLiteral("/music/%1/%2 %3").arg(artist, title).arg(album);
        for (int t = 0; t < count; ++t) {
            CatalogueRow r;
            r.id = ++id;
            r.title = words(rng, 2 + int(rng.bounded(3)));
            r.artist = compilation ? artists[rng.bounded(ARTISTS)] : artist;
            r.album = title;
            r.genre = genre;
            r.year = year;
            r.created_at = QStringLiteral("2026-12-01 10:00:00");
            r.duration = 120 + rng.bounded(300);
            r.has_cover = true;
            r.track = t + 1;
            r.folder_path = folder;
            if (compilation && album % 2 == 0)
                r.compilation = true;  // the other half by their folder alone
            if (!compilation)
                r.album_artist = album % 3 == 0 ? artist : QString();
            if (split) {
                const int disc = t < count / 2 ? 1 : 2;
                r.folder_path = folder + QStringLiteral("/CD%1").arg(disc);
                r.track = disc == 1 ? t + 1 : t + 1 - count / 2;
            }
            r.folder = r.folder_path.section(QLatin1Char('/'), -1);
            rows.append(std::move(r));
        }
    }
    return rows;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(1000, atoi(argv[1])) : 130000;
    std::printf("machine: %s, Qt %s\n", qPrintable(bench_machine()), qVersion());

    QVector<CatalogueRow> rows = generate(tracks);
    TrackCatalogue catalogue;
    catalogue.reset(rows);
    rows.clear();
    rows.squeeze();
    // What the catalogue holds for the grouping: the facts of each entry,
    // and its pool of texts, each string with its allocation's header, its
    // slot and its index entry (a hash node and bucket, about 48 bytes).
    size_t catalogue_extra = size_t(tracks) * sizeof(CatalogueAlbumFacts);
    {
        QSet<int> texts;
        for (qsizetype i = 0; i < catalogue.size(); ++i) {
            const CatalogueAlbumFacts& f = catalogue.album_facts(i);
            for (const int t : {f.artist, f.album, f.album_artist, f.genre, f.year, f.folder})
                texts.insert(t);
        }
        for (const int t : texts)
            catalogue_extra += size_t(catalogue.pooled(t).capacity()) * 2 + 32 + sizeof(QString) + 48;
    }

    std::vector<double> build_ms;
    size_t index_bytes = 0;
    std::shared_ptr<const AlbumIndex> index;
    for (int run = 0; run < 7; ++run) {
        index.reset();
        const size_t before = heap_bytes();
        QElapsedTimer clock;
        clock.start();
        index = AlbumIndex::build(catalogue);
        build_ms.push_back(clock.nsecsElapsed() / 1e6);
        index_bytes = heap_bytes() - before;
    }
    std::printf("%zu albums, %zu artists, %zu genres\n", index->albums().size(), index->artists().size(),
                index->genres().size());
    size_t various = 0, two_discs = 0;
    for (const AlbumInfo& a : index->albums()) {
        various += a.various;
        two_discs += a.disc_count > 1;
    }
    std::printf("%zu compilations, %zu albums of two discs\n", various, two_discs);
    std::printf("RESULT album_grouping_ms %d %.1f\n", tracks, median(build_ms));

    // Keystrokes as typed into the search box: each prefix of each text.
    const QStringList texts = {"amour", "soleil rouge", "lumiere", "nuit 42", "zzz"};
    for (const char* what : {"track", "album", "artist"}) {
        const bool artists = what[1] == 'r' && what[2] == 't';
        const bool tracks_only = what[0] == 't';
        std::vector<double> per_key;
        for (int round = 0; round < 3; ++round)
            for (const QString& text : texts) {
                // A new catalogue copy per round: its memory of searches starts empty.
                const TrackCatalogue fresh = catalogue;
                for (qsizetype n = 1; n <= text.size(); ++n) {
                    QElapsedTimer clock;
                    clock.start();
                    if (tracks_only) {
                        (void)fresh.entries_matching(text.left(n));
                        per_key.push_back(clock.nsecsElapsed() / 1e6);
                        continue;
                    }
                    const QVector<int> hits = artists ? index->artists_matching(text.left(n), fresh)
                                                      : index->albums_matching(text.left(n), fresh);
                    per_key.push_back(clock.nsecsElapsed() / 1e6);
                    if (round == 0 && n == text.size())
                        std::printf("  '%s': %lld %s\n", qPrintable(text), static_cast<long long>(hits.size()),
                                    artists ? "artists" : "albums");
                }
            }
        std::printf("RESULT %s_search_ms %d %.2f %.2f\n", what, tracks, median(per_key),
                    *std::max_element(per_key.begin(), per_key.end()));
    }
    std::printf("  grouping heap %.1f MiB, catalogue's album facts %.1f MiB\n", index_bytes / 1048576.0,
                catalogue_extra / 1048576.0);
    std::printf("RESULT album_memory_mib %d %.1f\n", tracks, (index_bytes + catalogue_extra) / 1048576.0);
    return 0;
}
