/*
 * Checks that loudness results are kept per track beside the stamp of the file they came from, and
 * that comparing stamps decides which tracks are measured again. Every test starts from a new
 * on-disk database with both tables, filled through add_track or plain inserts. Results go in
 * through store_loudness and come out through read_loudness or, page by page, through
 * find_tracks_needing_loudness. Stamps come from real files, from literals or from a reader the
 * test passes in.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "library/store/database.h"
#include "library/loudness/loudness_store.h"
#include "library/store/track_store.h"

namespace {

class LoudnessStore : public testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.filePath("velora_music_qt.sqlite3"));
        create_tracks_table(db);
        create_loudness_table(db);
    }

    // A track whose file exists, holding `bytes`.
    qint64 add_track(const QString& name, const QByteArray& bytes = "audio")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, which returns without a value and so cannot compile in a
        // function that returns an id.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        db.execute(QStringLiteral("INSERT INTO music_tracks (path, title) VALUES (?, ?)"), {path, name});
        db.commit();
        return db.last_insert_id();
    }

    // value() throws when there is no stamp, so call this only for a file that still exists.
    FileStamp stamp_of(const QString& name) const { return read_file_stamp(dir.filePath(name)).value(); }

    QVector<qint64> listed()
    {
        QVector<qint64> ids;
        LoudnessPage page;
        do {
            // The default page supplies the starting cursor; each answer then carries the cursor
            // for the next call.
            page = find_tracks_needing_loudness(db, page.next_after_id, 1000);
            for (const LoudnessJob& job : page.jobs)
                ids << job.track_id;
        } while (!page.done);
        return ids;
    }

    QString schema(const QString& table)
    {
        const auto rows = db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {table});
        return rows.isEmpty() ? QString() : rows.front().text(QStringLiteral("sql"));
    }

    // Declared before the database, so destroyed after it: the database object goes first, then
    // the folder holding its file.
    QTemporaryDir dir;
    Database db;
    const LoudnessFigures figures{-9.25, -0.4, 120, 181000, 183500};
};

TEST_F(LoudnessStore, FiguresAndFailuresReadBackAsStored)
{
    const qint64 a = add_track("a.mp3");
    const qint64 b = add_track("b.mp3");
    // The stamps are invented: a.mp3 holds 5 bytes, yet 1234 must come back, so the store keeps
    // what the caller passes.
    store_loudness(db, a, {1234, 1700000000123}, figures);
    store_loudness(db, b, {99, 5}, std::nullopt, QStringLiteral("fichier tronqué"));
    db.commit();
    EXPECT_EQ(read_loudness(db, a), (StoredLoudness{{1234, 1700000000123}, figures, {}}));
    EXPECT_EQ(read_loudness(db, b), (StoredLoudness{{99, 5}, std::nullopt, QStringLiteral("fichier tronqué")}));
    EXPECT_FALSE(read_loudness(db, 999));

    // A new measure replaces the row, a failure clears the old figures.
    store_loudness(db, a, {1, 2}, std::nullopt, QStringLiteral("illisible"));
    EXPECT_EQ(read_loudness(db, a), (StoredLoudness{{1, 2}, std::nullopt, QStringLiteral("illisible")}));

    // A failure row matches too, so an unreadable file is not tried again until it changes. One
    // millisecond off, or no stamp at all, is a mismatch.
    EXPECT_TRUE(read_loudness(db, b)->matches(FileStamp{99, 5}));
    EXPECT_FALSE(read_loudness(db, b)->matches(FileStamp{99, 6}));
    EXPECT_FALSE(read_loudness(db, b)->matches(std::nullopt));
}

// A track is measured again exactly when its file changed since its row was
// written, whether the row holds figures or a failure.
TEST_F(LoudnessStore, ListsTracksWithNoRowOrAChangedFile)
{
    QMap<QString, qint64> id;
    for (const char* name : {"new", "same", "grown", "touched", "rewritten", "failed", "failed then changed", "gone"})
        id[name] = add_track(QString::fromUtf8(name));
    for (const char* name : {"same", "grown", "touched", "rewritten"})
        store_loudness(db, id[name], stamp_of(name), figures);
    for (const char* name : {"failed", "failed then changed", "gone"})
        store_loudness(db, id[name], stamp_of(name), std::nullopt, QStringLiteral("illisible"));
    db.commit();

    QFile grown(dir.filePath("grown"));
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write("more");
    grown.close();
    for (const char* name : {"touched", "failed then changed"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Going back 60 s with the size still 5 bytes shows that dates are compared for equality,
        // not for being newer.
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(stamp_of(name).mtime_ms - 60000),
                                  QFileDevice::FileModificationTime));
    }
    {
        // New content of the same size, its date set back as it was.
        const FileStamp before = stamp_of("rewritten");
        QFile f(dir.filePath("rewritten"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("AUDIO");
        // Without this flush the buffered bytes would reach the file at close and move the date
        // again after it was set back.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(before.mtime_ms), QFileDevice::FileModificationTime));
        f.close();
        // Size and date now give nothing away, yet the listing below must still name this track.
        ASSERT_EQ(stamp_of("rewritten").size, before.size);
        ASSERT_EQ(stamp_of("rewritten").mtime_ms, before.mtime_ms);
    }
    // A file that is gone cannot be measured, so it is left out with a row ("gone") or without one
    // ("missing").
    QFile::remove(dir.filePath("gone"));
    const qint64 missing_without_row = add_track("missing");
    QFile::remove(dir.filePath("missing"));

    EXPECT_EQ(listed(), (QVector<qint64>{id["new"], id["grown"], id["touched"], id["rewritten"], id["failed then changed"]}));
    (void)missing_without_row;

    // Once stored again, nothing is left to do.
    for (const char* name : {"new", "grown", "touched", "rewritten", "failed then changed"})
        store_loudness(db, id[name], stamp_of(name), figures);
    EXPECT_EQ(listed(), QVector<qint64>{});
}

// Pages hold at most the asked number of tracks and together walk the whole
// table once, in id order; stamps come from the caller's reader.
TEST_F(LoudnessStore, PagesWalkTheLibraryInSlices)
{
    QVector<qint64> all;
    for (int i = 0; i < 25; ++i) {
        db.execute(QStringLiteral("INSERT INTO music_tracks (path) VALUES (?)"), {QStringLiteral("/m/%1.flac").arg(i)});
        all << db.last_insert_id();
    }
    store_loudness(db, all[3], {3, 3}, figures);   // up to date
    store_loudness(db, all[4], {1, 1}, figures);   // stale
    db.commit();
    const FileStampReader known = [](const QString& path) -> std::optional<FileStamp> {
        // The slash keeps 17.flac from counting as missing too.
        if (path.endsWith(QLatin1String("/7.flac")))
            return std::nullopt;  // missing
        // "/m/12.flac" gives 12 and the stamp {12, 12}. Track 3, stored with {3, 3}, therefore
        // matches, and track 4, stored with {1, 1}, does not.
        const qint64 n = path.section('/', -1).section('.', 0, 0).toLongLong();
        return FileStamp{n, n};
    };
    QVector<qint64> seen;
    LoudnessPage page;
    int pages = 0;
    do {
        page = find_tracks_needing_loudness(db, page.next_after_id, 10, known);
        EXPECT_LE(page.jobs.size(), 10);
        for (const LoudnessJob& job : page.jobs) {
            EXPECT_EQ(job.path, QStringLiteral("/m/%1.flac").arg(all.indexOf(job.track_id)));
            seen << job.track_id;
        }
        ++pages;
    } while (!page.done && pages < 10);
    EXPECT_EQ(pages, 3);
    QVector<qint64> expected = all;
    // The higher index goes first: removing 3 first would shift 7 down to 6.
    expected.removeAt(7);
    expected.removeAt(3);
    EXPECT_EQ(seen, expected);
}

TEST_F(LoudnessStore, LeavesMusicTracksAsItIsAndDropsRowsOfRemovedTracks)
{
    const QString before = schema("music_tracks");
    const qint64 kept = add_track("kept");
    const qint64 removed = add_track("removed");
    store_loudness(db, kept, stamp_of("kept"), figures);
    store_loudness(db, removed, stamp_of("removed"), figures);
    db.execute(QStringLiteral("DELETE FROM music_tracks WHERE id = ?"), {removed});
    remove_orphan_loudness(db);
    db.commit();
    create_loudness_table(db);  // again: a no-op on an existing table
    EXPECT_EQ(schema("music_tracks"), before);
    EXPECT_TRUE(read_loudness(db, kept));
    EXPECT_FALSE(read_loudness(db, removed));
    // The commit came before the repeated create call, so that call must not leave a transaction
    // open.
    EXPECT_FALSE(db.in_transaction());
}

}  // namespace
