// Smart playlists over a generated catalogue held in memory: one rule of
// three conditions, then every smart playlist of a typical set evaluated
// again after a pass that changed 500 tracks (the catalogue brought up to
// date with them first, as the writer does off the GUI thread).
//
//   bench_smart_playlists [tracks] [runs]     defaults: 130000 tracks, 7 runs
//   BENCH_EACH=1 also prints the time of each playlist of the set.
#include <QElapsedTimer>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_machine.h"
#include "library/playlists/smart_rules.h"
#include "library/store/album_index.h"
#include "library/store/catalogue.h"

namespace {
// Times the evaluation of smart rules on rows built purely by arithmetic, so two runs with the
// same arguments work on identical data. The base catalogue is filled once and left unchanged. The
// first measurement reads it directly, while each pass of the second copies it, updates the copy
// and evaluates the whole set on that copy. The argument check in main has to come first, because
// the median needs at least one sample. The rule results are only counted, and an empty total ends
// the program with an error.
double median_ms(QVector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

const char* const GENRES[] = {"Jazz", "Rock", "Pop", "Électro", "Classique", "Jazz fusion", "Hip-hop", "Folk"};

// The same i gives the same id and tags in every generation, so a regenerated row stands for the
// same track. Only play_count, and the last_played that depends on it, vary with generation.
CatalogueRow make_row(int i, int generation)
{
    CatalogueRow r;
    r.id = i + 1;
    // Thirteen consecutive rows share an album, and the artist, genre, year and date added all
    // derive from its number. Row 176 falls in album 13: genre 13 % 8 = 5, Jazz fusion, and year
    // 1973.
    const int album = i / 13;
    r.title = QStringLiteral("Morceau %1 de l'album").arg(i % 13 + 1);
    r.artist = QStringLiteral("Artiste %1").arg(album % 2000);
    r.album = QStringLiteral("Album %1").arg(album);
    r.genre = QString::fromUtf8(GENRES[album % 8]);
    r.year = QString::number(1960 + album % 60);
    r.duration = 120 + (i * 37) % 300;
    // Days stop at 28, so the date exists in whichever month it is paired with.
    r.created_at = QStringLiteral("2024-%1-%2 10:00:00").arg(1 + album % 12, 2, 10, QLatin1Char('0')).arg(1 + album % 28, 2, 10, QLatin1Char('0'));
    // Generation moves the played rows: 0 picks multiples of 11, 1 picks rows with i % 11 == 3.
    // Row 176 gets 176 % 40 = 16 plays, but row 440 is picked and still gets 0, so it keeps no
    // last_played.
    r.play_count = (i * 7 + generation) % 11 == 0 ? (i % 40) : 0;
    if (r.play_count > 0)
        r.last_played = QStringLiteral("2025-01-%1 20:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    r.favorite = i % 17 == 0;
    r.folder_path = QStringLiteral("/musique/Artiste %1/Album %2").arg(album % 2000).arg(album);
    r.folder = QStringLiteral("Album %1").arg(album);
    r.disc = 1;
    r.track = i % 13 + 1;
    return r;
}

SmartRule rule_of(std::initializer_list<SmartCondition> conditions, bool all = true)
{
    SmartRule r;
    r.match_all = all;
    r.conditions = conditions;
    return r;
}
}  // namespace

int main(int argc, char** argv)
{
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 130000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    // Text that is not a number becomes 0 through atoi and ends here too.
    if (tracks <= 500 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_smart_playlists [tracks > 500] [runs]\n");
        return 2;
    }
    std::printf("machine: %s\n", qPrintable(bench_machine()));
    QVector<CatalogueRow> rows;
    rows.reserve(tracks);
    for (int i = 0; i < tracks; ++i)
        rows.append(make_row(i, 0));
    TrackCatalogue catalogue;
    catalogue.reset(rows);
    const QSet<qint64> missing;
    // The albums as the grouper hands them to the playlists (grouped off the
    // GUI thread after each commit, so not timed here).
    const std::shared_ptr<const AlbumIndex> index = AlbumIndex::build(catalogue);
    // Holds plain pointers to missing and to the index, so both must outlive it. The picker
    // returns the same number for the same bound, which keeps a random order repeatable between
    // runs.
    const SmartInputs inputs{&missing, 1738000000, [](quint32 bound) { return quint32(12345 % bound); }, index.get()};

    // Three conditions: a text, a range and a count.
    const SmartRule three = rule_of({{SmartField::Genre, SmartOp::Contains, "jazz", {}},
                                     {SmartField::Year, SmartOp::Between, "1970", "1999"},
                                     {SmartField::PlayCount, SmartOp::AtLeast, "1", {}}});
    QVector<double> times;
    qsizetype listed = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        listed = evaluate_smart_rule(three, catalogue, inputs).size();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("RESULT smart_three_rules_ms %d %.2f (%lld listed)\n", tracks, median_ms(times),
                static_cast<long long>(listed));

    // A typical set: the two ready-made ones and eight of the user's.
    SmartRule limited = rule_of({{SmartField::Favorite, SmartOp::Is, "1", {}}});
    limited.limit = SmartRule::Limit::Minutes;
    limited.limit_count = 120;
    limited.order = SmartOrder::Random;
    SmartRule albums = rule_of({{SmartField::Title, SmartOp::StartsWith, "morceau 1", {}},
                                {SmartField::Artist, SmartOp::Is, "artiste 7", {}}});
    albums.whole_albums = true;
    SmartRule newest = rule_of({{SmartField::DateAdded, SmartOp::InLastDays, "60", {}}});
    newest.limit = SmartRule::Limit::Tracks;
    newest.limit_count = 100;
    newest.order = SmartOrder::Newest;
    const QVector<SmartRule> set = {
        recently_played_rule(),
        most_played_rule(),
        three,
        limited,
        albums,
        newest,
        rule_of({{SmartField::PlayCount, SmartOp::Is, "0", {}}, {SmartField::Genre, SmartOp::Is, "jazz", {}}}),
        rule_of({{SmartField::Folder, SmartOp::StartsWith, "/musique/artiste 1", {}}}),
        rule_of({{SmartField::Duration, SmartOp::AtLeast, "400", {}}, {SmartField::Album, SmartOp::Contains, "99", {}}},
                false),
        rule_of({{SmartField::LastPlayed, SmartOp::Before, "2025-01-10", {}}}),
    };

    if (qEnvironmentVariableIsSet("BENCH_EACH"))
        for (const SmartRule& rule : set) {
            QElapsedTimer t;
            t.start();
            evaluate_smart_rule(rule, catalogue, inputs);
            std::printf("each %.2f %s\n", t.nsecsElapsed() / 1e6, qPrintable(smart_rule_text(rule)));
        }
    QVector<double> update_times, refresh_times;
    for (int run = 0; run < runs; ++run) {
        // The pass's 500 rows: plays and tags changed.
        QVector<CatalogueRow> changed;
        // Steps of 257 spread the changes over the catalogue; with the default size the 500 rows
        // are distinct. Generation run + 1 starts at 1, so the first pass already differs from the
        // base rows.
        for (int k = 0; k < 500; ++k)
            changed.append(make_row((k * 257 + run * 13) % tracks, run + 1));
        // A new copy per run, made before the clock starts, keeps one run's changes out of the
        // next.
        TrackCatalogue copy = catalogue;
        QElapsedTimer timer;
        timer.start();
        copy.update(changed);
        update_times.append(timer.nsecsElapsed() / 1e6);
        // Restarted so that the refresh figure leaves out the update.
        timer.restart();
        qsizetype total = 0;
        for (const SmartRule& rule : set)
            total += evaluate_smart_rule(rule, copy, inputs).size();
        refresh_times.append(timer.nsecsElapsed() / 1e6);
        if (total == 0) {
            std::fprintf(stderr, "the smart playlists listed nothing\n");
            return 1;
        }
    }
    std::printf("RESULT smart_refresh_all_ms %d %lld_playlists %.2f\n", tracks, static_cast<long long>(set.size()),
                median_ms(refresh_times));
    std::printf("RESULT catalogue_update_500_ms %d %.2f (off the GUI thread, before the refresh)\n", tracks,
                median_ms(update_times));
    return 0;
}
