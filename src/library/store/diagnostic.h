#pragma once
// The library health report: five counts over the whole catalogue, and the
// files a scan left out as duplicates of a stored track.
#include <QString>
#include <QVector>

class Database;

struct SkippedDuplicate {
    QString path;  // the file left out
    QString twin;  // the stored track's file it duplicates; empty when none is left
    bool operator==(const SkippedDuplicate&) const = default;
};

struct LibraryHealth {
    qint64 total = 0;
    qint64 missing = 0;  // file no longer on disk
    qint64 no_cover = 0;  // the cover sanitiser gives nothing
    qint64 no_artist = 0;  // NULL or empty artist
    qint64 favorites = 0;
    QVector<SkippedDuplicate> duplicates;  // in path order
};

// Reads every row; sanitising each cover may rebuild a cache file or reject
// a cover that no longer verifies.
LibraryHealth diagnose_tracks(Database& db);
QString health_report_text(const LibraryHealth& health);
