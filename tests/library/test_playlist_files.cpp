// Playlist files: export then import keeps the tracks and their order, the
// shapes other players write are read, entries match the catalogue by path,
// moved-library tail and tags, and hostile files end in a typed error or a
// count, never in a hang or a crash.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "library/playlists/playlist_matcher.h"
#include "library/playlists/playlist_parser.h"
#include "library/playlists/playlist_writer.h"
#include "library/store/path_text.h"

namespace {
// One code point here, a letter plus a combining accent below. Both look the same on screen but
// are different strings, and so different file names on Linux.
const QString NFC_E = QStringLiteral("\u00e9");
const QString NFD_E = QStringLiteral("e\u0301");

// Gives each test its own temporary folder, which goes away with the fixture. Paths built here
// pass through path_text, so they are spelled the way the expected results are.
class PlaylistFiles : public ::testing::Test {
protected:
    QString file(const QString& name) const { return path_text(dir_.filePath(name)); }
    QString write(const QString& name, const QByteArray& data) const
    {
        // Missing parent folders are made on the way, so a name may hold several levels. The file
        // is closed when the function returns, so the caller can read the data back at once.
        const QString path = file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        return path;
    }
    // A text with "{dir}" standing for the test's folder.
    QString in_dir(const char* text) const
    {
        // A text without the marker comes back as it is, which lets the tables mix absolute paths
        // with paths in the test's folder.
        return QString::fromUtf8(text).replace(QLatin1String("{dir}"), QDir::fromNativeSeparators(dir_.path()));
    }

    QTemporaryDir dir_;
};

// An entry that matched nothing gives 0 and keeps its place, so the result shows order and gaps
// together.
QVector<qint64> ids_of(const PlaylistImport& result)
{
    QVector<qint64> ids;
    for (const MatchedEntry& e : result.entries)
        ids.append(e.track_id);
    return ids;
}

// Export, then import: the same ids in the same order, every one by its
// path, for both formats and every way of writing paths. The names carry
// what breaks naive writers: accents, "#" first, "%", ":", spaces, and two
// files whose names differ only by NFC and NFD.
TEST_F(PlaylistFiles, ExportThenImportKeepsTheTracksInOrder)
{
    // Seen from a playlist in Musique, "#1 hit.flac" would begin like an M3U comment. In the URIs
    // of XSPF, a bare "%" would start an escape and "a:" would read as a scheme.
    const QStringList names{QStringLiteral("Musique/Été/Café crème.mp3"),
                            QStringLiteral("Musique/#1 hit.flac"),
                            QStringLiteral("Musique/100% pur.ogg"),
                            QStringLiteral("Musique/a:b  c .mp3"),
                            QStringLiteral("Musique/Twins/") + NFC_E + QStringLiteral(".mp3"),
                            QStringLiteral("Musique/Twins/") + NFD_E + QStringLiteral(".mp3")};
    CatalogueSnapshot snapshot;
    QVector<ExportTrack> tracks;
    for (int i = 0; i < names.size(); ++i) {
        // The same path text goes into the catalogue and the export list, and ids run from 100 to
        // 105 in the order of the names.
        const QString path = write(names[i], "x");
        // Every track has the same tags, so only the path can tell them apart.
        snapshot.tracks.append({100 + i, path, QStringLiteral("Artiste"), QStringLiteral("Titre"), 200000});
        tracks.append({path, QStringLiteral("Artiste"), QStringLiteral("Titre"), 200000});
    }
    // Index 4 is the NFC twin, so the expected ids are 100 to 105 and then 104 again. An import
    // that dropped duplicates, or mixed up the twins, would fail here.
    tracks.append(tracks[4]);  // the same track twice
    QVector<qint64> want;
    for (const ExportTrack& t : tracks)
        for (const SnapshotTrack& s : snapshot.tracks)
            if (s.path == t.path)
                want.append(s.id);

    struct Case {
        const char* playlist;
        ExportPaths paths;
        // What all_below_playlist_folder must answer: true from Musique, which holds all the
        // tracks, and false from its sibling Listes, where a relative path has to climb first.
        bool all_below;
    };
    const Case cases[] = {
        {"Musique/liste", ExportPaths::Relative, true},
        {"Listes/liste", ExportPaths::Relative, false},  // "../Musique/…"
        {"Listes/liste", ExportPaths::Absolute, false},
    };
    for (const Case& c : cases)
        for (const ExportFormat format : {ExportFormat::M3u8, ExportFormat::Xspf}) {
            const QString playlist =
                file(QString::fromUtf8(c.playlist) + (format == ExportFormat::M3u8 ? ".m3u8" : ".xspf"));
            SCOPED_TRACE(playlist.toStdString());
            // Nothing has created Listes yet, and write_playlist does not make a missing folder:
            // it reports CannotWrite.
            QDir().mkpath(QFileInfo(playlist).absolutePath());
            EXPECT_EQ(all_below_playlist_folder(tracks, playlist), c.all_below);
            // Replacing is allowed because the absolute case writes to the same file names as the
            // relative case before it.
            ASSERT_EQ(write_playlist(playlist, format, tracks, c.paths, true), PlaylistWriteError::None);
            const QByteArray bytes = [&] {
                QFile f(playlist);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            // The test's folder may appear in the file only when absolute paths were asked for.
            // This looks at the raw bytes, since an import would resolve both forms to the same
            // path.
            EXPECT_EQ(bytes.contains(QDir::fromNativeSeparators(dir_.path()).toUtf8()),
                      c.paths == ExportPaths::Absolute);

            // The snapshot has no remembered folders and its tags are all alike, so neither the
            // tail nor the tags could single out a track if the path failed.
            PlaylistMatcher matcher(snapshot);
            const PlaylistImport result = import_playlist(playlist, matcher);
            ASSERT_EQ(result.error, PlaylistError::None);
            EXPECT_EQ(ids_of(result), want);
            for (const MatchedEntry& e : result.entries)
                EXPECT_EQ(e.how, MatchKind::Path) << e.entry.location.toStdString();
            EXPECT_EQ(result.missing + result.invalid + result.unsupported + result.skipped_playlists, 0);
        }
}

// The M3U8 others read: a header, "#EXTINF:seconds,Artist - Title", then
// the path relative to the playlist with "/".
TEST_F(PlaylistFiles, M3u8IsWrittenAsPlayersReadIt)
{
    const QString a = file("Album/01 Début.mp3");
    const QString b = file("Album/CD 2/02.mp3");
    // Neither track exists on disk: the text is made from the paths alone. 215400 ms becomes 215
    // whole seconds, an unknown duration stays -1, and an empty artist takes the " - " away with
    // it.
    const QByteArray text = m3u8_text({{a, QStringLiteral("Léa"), QStringLiteral("Début"), 215400},
                                       {b, QString(), QStringLiteral("Sans artiste"), -1}},
                                      file("liste.m3u8"), ExportPaths::Relative);
    EXPECT_EQ(QString::fromUtf8(text), QStringLiteral("#EXTM3U\n"
                                                      "#EXTINF:215,Léa - Début\n"
                                                      "Album/01 Début.mp3\n"
                                                      "#EXTINF:-1,Sans artiste\n"
                                                      "Album/CD 2/02.mp3\n"));
}

// What other players and other systems write, read into the same entries.
TEST_F(PlaylistFiles, ReadsTheShapesOtherPlayersWrite)
{
    // What one entry must give once read. Empty texts mean the file did not say, and a duration of
    // -1 means unknown.
    struct Expected {
        const char* path;  // "{dir}" is the playlist's folder
        const char* artist;
        const char* title;
        int duration_ms;
    };
    struct Case {
        const char* name;
        // Bytes rather than text, because latin1.m3u is not valid UTF-8: its lone \xe9 must still
        // come out as "é".
        QByteArray data;
        std::vector<Expected> entries;
        int unsupported = 0;
    };
    // In crlf.m3u the tags survive the blank line and go to sub/x.mp3 but not on to y.mp3, and the
    // final \x1a is no entry. "X - Y - Z" splits at its first " - ", and 12.6 s becomes 12600 ms.
    // In numbered.pls the number sets the order, so File1 comes first though File2 is written
    // above it. An XSPF track with only tags is an entry with an empty path; one with neither
    // location nor tags is dropped without being counted.
    const Case cases[] = {
        {"windows.m3u",
         "Artiste\\Album\\01.mp3\nC:\\Musique\\Caf\xc3\xa9.mp3\nc:/Musique/b.mp3\n",
         {{"{dir}/Artiste/Album/01.mp3", "", "", -1},
          {"C:/Musique/Café.mp3", "", "", -1},
          {"c:/Musique/b.mp3", "", "", -1}}},
        {"urls.m3u8",
         "file:///music/Caf%C3%A9%20cr%C3%A8me.mp3\nfile:///C:/Musique/a%23b%25.mp3\nfile://localhost/x/y.mp3\n",
         {{"/music/Café crème.mp3", "", "", -1}, {"C:/Musique/a#b%.mp3", "", "", -1}, {"/x/y.mp3", "", "", -1}}},
        {"latin1.m3u", "#EXTM3U\n#EXTINF:61,Ren\xe9 - \xc9t\xe9\nCaf\xe9.mp3\n", {{"{dir}/Café.mp3", "René", "Été", 61000}}},
        {"bom.m3u", "\xef\xbb\xbf#EXTM3U\n#EXTINF:5,A - B\nb.mp3\n", {{"{dir}/b.mp3", "A", "B", 5000}}},
        {"crlf.m3u", "#EXTM3U\r\n#EXTINF:215,A - B\r\n\r\nsub/x.mp3\r\ny.mp3\r\n\x1a",
         {{"{dir}/sub/x.mp3", "A", "B", 215000}, {"{dir}/y.mp3", "", "", -1}}},
        {"extinf.m3u8",
         "#EXTM3U\n#EXTINF:-1,Sans durée\na.mp3\n#EXTINF:12.6 tvg-id=\"1\",X - Y - Z\nb.mp3\n#EXTINF:\nc.mp3\n",
         {{"{dir}/a.mp3", "", "Sans durée", -1}, {"{dir}/b.mp3", "X", "Y - Z", 12600}, {"{dir}/c.mp3", "", "", -1}}},
        {"remote.m3u",
         "http://radio.example/flux\nhttps://x.example/a.mp3\nsmb://nas/a.mp3\nlocal.mp3\n",
         {{"{dir}/local.mp3", "", "", -1}},
         3},
        {"numbered.pls",
         "[playlist]\nNumberOfEntries=3\nFile2=b.mp3\nTitle2=B - Deux\nLength2=-1\nFile1=/abs/a.mp3\n"
         "Title1=A - Un\nLength1=180\nfile3=http://radio.example/x\nVersion=2\n",
         {{"/abs/a.mp3", "A", "Un", 180000}, {"{dir}/b.mp3", "B", "Deux", -1}},
         1},
        {"located.xspf",
         "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
         "<track><location>file:///music/a%20b.mp3</location><title>T</title><creator>C</creator>"
         "<duration>123456</duration></track>"
         "<track><location>rel/%C3%A9t%C3%A9.ogg</location></track></trackList></playlist>",
         {{"/music/a b.mp3", "C", "T", 123456}, {"{dir}/rel/été.ogg", "", "", -1}}},
        {"tags_only.xspf",
         "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList><track><title>Seul</title>"
         "<creator>Quelqu'un</creator></track><track><annotation>rien</annotation></track></trackList></playlist>",
         {{"", "Quelqu'un", "Seul", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaylistRead read = read_playlist_file(write(QString::fromUtf8(c.name), c.data));
        ASSERT_EQ(read.error, PlaylistError::None);
        EXPECT_EQ(read.unsupported, c.unsupported);
        // Stops here on a mismatch, since the loop below indexes both lists with the same counter.
        ASSERT_EQ(read.entries.size(), qsizetype(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Expected& e = c.entries[i];
            const PlaylistFileEntry& got = read.entries[qsizetype(i)];
            EXPECT_EQ(got.path, path_text(in_dir(e.path))) << i;
            EXPECT_EQ(got.artist, QString::fromUtf8(e.artist)) << i;
            EXPECT_EQ(got.title, QString::fromUtf8(e.title)) << i;
            EXPECT_EQ(got.duration_ms, e.duration_ms) << i;
        }
    }
}

// Path first (composed alike if need be); a stale path by its tail under a remembered folder; then the
// tags, folded, with a duration within 2 s. What matches nothing keeps what
// the file said.
TEST_F(PlaylistFiles, MatchesByPathThenTailThenTags)
{
    CatalogueSnapshot snapshot;
    // A tail is looked for under these folders only. Track 6 lies outside both, so
    // "/hors/ailleurs/07.mp3" finds nothing although the file name agrees.
    snapshot.folders = {path_text("/new/Musique"), path_text("/other")};
    snapshot.tracks = {
        {1, path_text("/new/Musique/Artiste/Album/01.mp3"), "Artiste", "Un", 100000},
        {2, path_text("/new/Musique/Artiste/Album/02.mp3"), "Artiste", "Deux", 100000},
        // The same tail under two remembered folders names no one track.
        {3, path_text("/new/Musique/Live/03.mp3"), "Live", "Trois", 100000},
        {4, path_text("/other/Live/03.mp3"), "Live", "Autre", 100000},
        {5, path_text("/new/Musique/Fête.mp3"), "Léa - Bis", "Été indien", 200000},
        {6, path_text("/hors/dossier/07.mp3"), "Hors", "Sept", -1},
    };
    struct Case {
        const char* path;
        const char* artist;
        const char* title;
        int duration_ms;
        // 0 when nothing matches.
        qint64 id;
        MatchKind how;
    };
    // "/mnt/vieux/Musique/Artiste/Album/01.mp3" loses its leading folders until
    // "Artiste/Album/01.mp3" remains, which under "/new/Musique" is track 1. "Live/03.mp3" fits
    // tracks 3 and 4 alike, so the tail decides nothing and only the tags can. For track 5 the
    // entry cuts "Léa - Bis - Été indien" at the other " - ", so artist and title differ one by
    // one but agree when joined and folded. Its 201900 ms is 1.9 s from the catalogue's 200000.
    const Case cases[] = {
        {"/new/Musique/Artiste/Album/02.mp3", "", "", -1, 2, MatchKind::Path},
        {"/new/Musique/Fe\xcc\x82te.mp3", "", "", -1, 5, MatchKind::Path},  // decomposed, the catalogue's is not
        {"/mnt/vieux/Musique/Artiste/Album/01.mp3", "", "", -1, 1, MatchKind::Tail},
        {"D:/Musique/Artiste/Album/02.mp3", "", "", -1, 2, MatchKind::Tail},  // written on Windows
        {"/old/Musique/Live/03.mp3", "", "", -1, 0, MatchKind::None},
        {"/old/Musique/Live/03.mp3", "live", "TROIS", -1, 3, MatchKind::Tags},
        {"/old/Fete.mp3", "LEA", "Bis - Ete indien", 201900, 5, MatchKind::Tags},  // the other " - "
        {"/old/Fete.mp3", "Léa - Bis", "Été indien", 202100, 0, MatchKind::None},  // 2.1 s off
        {"", "Hors", "Sept", 5000, 6, MatchKind::Tags},  // the track's duration is unknown
        {"/hors/ailleurs/07.mp3", "", "", -1, 0, MatchKind::None},  // not under a remembered folder
    };
    // One matcher serves all the cases, so an answer must not depend on the entries matched before
    // it.
    PlaylistMatcher matcher(snapshot);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.title);
        const PlaylistFileEntry entry{QString::fromUtf8(c.path), path_text(QString::fromUtf8(c.path)),
                                  QString::fromUtf8(c.artist), QString::fromUtf8(c.title), c.duration_ms};
        const MatchedEntry got = matcher.match(entry);
        EXPECT_EQ(got.track_id, c.id);
        EXPECT_EQ(got.how, c.how);
        EXPECT_EQ(got.entry.path, entry.path);
        EXPECT_EQ(got.entry.title, entry.title);
    }
}

// A playlist made on a Windows share, read once the files sit on this disk.
TEST_F(PlaylistFiles, UncPlaylistFindsTheMovedLibrary)
{
    CatalogueSnapshot snapshot;
    snapshot.folders = {path_text(file("Musique"))};
    snapshot.tracks = {{7, path_text(file("Musique/Groupe/Titre.flac")), "Groupe", "Titre", 1000}};
    PlaylistMatcher matcher(snapshot);
    // Three lines give two entries. The first loses its server and share until "Groupe/Titre.flac"
    // fits the remembered folder. The web address is only counted, and the last line stays as an
    // entry without a track.
    const PlaylistImport result = import_playlist(
        write("liste.m3u", "\\\\serveur\\partage\\Musique\\Groupe\\Titre.flac\r\nhttp://x/y\r\n\\\\serveur\\b.mp3\r\n"),
        matcher);
    ASSERT_EQ(result.error, PlaylistError::None);
    EXPECT_EQ(ids_of(result), (QVector<qint64>{7, 0}));
    EXPECT_EQ(result.entries[0].how, MatchKind::Tail);
    EXPECT_EQ(import_summary(result), QStringLiteral("1 titre importé, 1 introuvable, 1 non pris en charge"));
    // The line is given back as the playlist wrote it, backslashes included, and the unsupported
    // address is not listed.
    EXPECT_EQ(unmatched_lines(result), QStringList{QStringLiteral("\\\\serveur\\b.mp3")});
}

TEST(PlaylistSummary, SaysWhatHappened)
{
    struct Case {
        PlaylistImport result;
        const char* text;
    };
    auto counts = [](int matched, int missing, int unsupported, int playlists, int invalid) {
        PlaylistImport r;
        r.matched = matched;
        r.missing = missing;
        r.unsupported = unsupported;
        r.skipped_playlists = playlists;
        r.invalid = invalid;
        return r;
    };
    PlaylistImport failed;
    failed.error = PlaylistError::TooLarge;
    // French takes the singular for 0 as well as 1, hence "0 titre importé". Counts of zero are
    // left out except for the imported titles, and an error replaces the counts altogether.
    const Case cases[] = {
        {counts(118, 3, 0, 0, 0), "118 titres importés, 3 introuvables"},
        {counts(0, 0, 0, 0, 0), "0 titre importé"},
        {counts(1, 1, 2, 1, 3),
         "1 titre importé, 1 introuvable, 2 non pris en charge, 1 playlist ignorée, 3 chemins invalides"},
        {failed, "Ce fichier est trop gros pour une playlist (plus de 16 Mo)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_summary(c.result), QString::fromUtf8(c.text));
}

// Hostile playlists: each ends in a typed error with a French text, or in
// counts and notices, promptly and without touching what the entries name.
TEST_F(PlaylistFiles, HostileFilesEndInATypedResult)
{
    // Opening a FIFO to read waits for a writer, and here none comes, so code that opened it would
    // hang the test. This one is named by a playlist; the next is itself given as the playlist.
    const QString fifo = file("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifo_list = file("pipe.m3u");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo_list).constData(), 0600), 0);
    const QString device_list = file("zero.m3u");
    // The link has a playlist's name but leads to a device whose data has no end, so the kind of
    // file must be judged on the target.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(device_list).constData()), 0);
    QDir().mkpath(file("dossier.m3u"));

    QByteArray garbage(4096, '\0');
    // A fixed seed gives the same bytes in every run, so the expected errors do not vary.
    QRandomGenerator random(7);
    for (char& c : garbage)
        c = char(random.bounded(256));
    QByteArray million;
    // The million lines take 6 bytes each, 6 MB in all. That is below the 16 MB limit, so the
    // limit on entries is what cuts the list.
    million.reserve(7'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        million += "a.mp3\n";
    // Each level repeats the one before ten times: 18 characters grow to 180, 1800, 18000 and
    // 180000, and the title asks for the last four times, 720000 in all. The reader must refuse
    // the entities instead of expanding them.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY a \"lollollollollollol\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                              "<playlist><trackList><track><title>&e;&e;&e;&e;</title></track></trackList></playlist>";
    // Expanding this entity would put the content of a local file into the location. The expected
    // result is the same error as for the nested entities.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<playlist><trackList><track><location>&x;</location></track></trackList></playlist>";
    // These elements are not closed, so the text is also broken XML. XmlTooDeep is expected, which
    // means the depth limit has to act before the end of the input is reached.
    QByteArray deep = "<playlist>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    struct Case {
        QString path;
        PlaylistError error;
        int entries = 0;
        int skipped_playlists = 0;
        int invalid = 0;
        int long_lines = 0;
        bool truncated = false;
    };
    const QString big = file("grosse.m3u8");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(50LL * 1024 * 1024));  // sparse: 50 MB at no cost
    }
    // The same random bytes under three names show that the extension picks the reader: NotText
    // for m3u and pls, BadXml for xspf. In longue.m3u the 1 MB line is dropped and counted while
    // both neighbours are read. In soi.m3u three lines name playlists, the file itself among them,
    // and are skipped rather than followed. In haut.m3u two paths climb above the root and are
    // invalid, but "/a/../b.mp3" stays below it. In choses.m3u the FIFO and the devices are plain
    // entries.
    const Case cases[] = {
        {big, PlaylistError::TooLarge},
        {write("longue.m3u", "a.mp3\n" + QByteArray(1024 * 1024, 'x') + "\nb.mp3\n"), PlaylistError::None, 2, 0, 0, 1},
        {write("bruit.m3u", garbage), PlaylistError::NotText},
        {write("bruit.pls", garbage), PlaylistError::NotText},
        {write("bruit.xspf", garbage), PlaylistError::BadXml},
        {write("million.m3u8", million), PlaylistError::None, PLAYLIST_MAX_ENTRIES, 0, 0, 0, true},
        {write("soi.m3u", "soi.m3u\n" + file("autre.PLS").toUtf8() + "\nx.xspf\nvraie.mp3\n"), PlaylistError::None, 1, 3},
        {write("haut.m3u", "../../../../../../../../../../../../../../etc/passwd\n/../../etc/shadow\n/a/../b.mp3\n"),
         PlaylistError::None, 1, 0, 2},
        {write("choses.m3u", fifo.toUtf8() + "\n/dev/zero\n/dev/tty\n"), PlaylistError::None, 3},
        {fifo_list, PlaylistError::NotRegularFile},
        {device_list, PlaylistError::NotRegularFile},
        {file("dossier.m3u"), PlaylistError::NotRegularFile},
        {file("absente.m3u"), PlaylistError::NotFound},
        {write("rires.xspf", laughs), PlaylistError::XmlEntities},
        {write("externe.xspf", external), PlaylistError::XmlEntities},
        {write("profonde.xspf", deep), PlaylistError::XmlTooDeep},
        {write("cassee.xspf", "<playlist><trackList><track><location>a.mp3</track>"), PlaylistError::BadXml},
    };
    // With an empty catalogue nothing can match, so every entry that was kept must be counted as
    // missing.
    PlaylistMatcher matcher(CatalogueSnapshot{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const PlaylistImport result = import_playlist(c.path, matcher);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.entries.size(), c.entries);
        EXPECT_EQ(result.missing, c.entries);
        EXPECT_EQ(result.skipped_playlists, c.skipped_playlists);
        EXPECT_EQ(result.invalid, c.invalid);
        EXPECT_EQ(result.long_lines, c.long_lines);
        EXPECT_EQ(result.truncated, c.truncated);
        if (c.error != PlaylistError::None) {
            EXPECT_EQ(import_summary(result), playlist_error_text(c.error));
        }
        EXPECT_FALSE(import_summary(result).isEmpty());
        // One notice for a cut list and one for overlong lines, however many lines there were.
        EXPECT_EQ(import_notices(result).size(), int(c.truncated) + int(c.long_lines > 0));
    }
}

// The file replaces another only when told to, never replaces a FIFO or a
// device, and leaves no temporary file behind.
TEST_F(PlaylistFiles, WritingReplacesOnlyWhenTold)
{
    // The track does not exist on disk; the writer needs only its path and tags.
    const QVector<ExportTrack> tracks{{file("a.mp3"), "A", "B", 1000}};
    const QString target = write("liste.m3u8", "ancienne");
    EXPECT_EQ(write_playlist(target, ExportFormat::M3u8, tracks, ExportPaths::Relative, false),
              PlaylistWriteError::Exists);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The refusal must leave the old content untouched.
    EXPECT_EQ(kept.readAll(), QByteArray("ancienne"));
    kept.close();
    // The format comes from the argument, not from the name: XSPF is written into a file ending in
    // .m3u8.
    EXPECT_EQ(write_playlist(target, ExportFormat::Xspf, tracks, ExportPaths::Relative, true), PlaylistWriteError::None);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("<location>a.mp3</location>"));

    const QString fifo = file("tube.m3u8");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Permission to replace is given here, so the refusal comes from the kind of file alone.
    EXPECT_EQ(write_playlist(fifo, ExportFormat::M3u8, tracks, ExportPaths::Relative, true),
              PlaylistWriteError::NotRegularFile);
    EXPECT_EQ(write_playlist(file("absent/liste.m3u8"), ExportFormat::M3u8, tracks, ExportPaths::Relative, true),
              PlaylistWriteError::CannotWrite);
    for (const PlaylistWriteError e :
         {PlaylistWriteError::Exists, PlaylistWriteError::NotRegularFile, PlaylistWriteError::CannotWrite})
        EXPECT_FALSE(playlist_write_error_text(e).isEmpty());
    // The two are liste.m3u8 and the FIFO. System is needed for the FIFO to be listed, and Hidden
    // would reveal a temporary file whose name starts with a dot.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}
}  // namespace
