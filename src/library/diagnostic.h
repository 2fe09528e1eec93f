#pragma once
// The library health report: five counts over the whole catalogue.
#include <QString>

class Database;

struct LibraryHealth {
    qint64 total = 0;
    qint64 missing = 0;  // file no longer on disk
    qint64 no_cover = 0;  // the cover sanitiser gives nothing
    qint64 no_artist = 0;  // NULL or empty artist
    qint64 favorites = 0;
};

// Reads every row; sanitising each cover may rebuild a cache file or reject
// a cover that no longer verifies.
LibraryHealth diagnose_tracks(Database& db);
QString health_report_text(const LibraryHealth& health);
