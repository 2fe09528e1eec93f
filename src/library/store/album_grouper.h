#pragma once
// Keeps the album grouping (album_index.h) in step with the catalogue: each
// new catalogue is grouped on a thread of its own, one grouping at a time,
// and a burst of commits (a pass commits every half second, and faster
// when told) is grouped once, from the latest catalogue: after a short
// quiet time, or at the latest a second after the first change waited.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <future>
#include <memory>

#include "library/store/album_index.h"

class TrackCatalogue;

class AlbumGrouper : public QObject {
    Q_OBJECT
public:
    static constexpr int QUIET_MS = 150;
    static constexpr int LATEST_MS = 1000;

    explicit AlbumGrouper(QObject* parent = nullptr);
    // The thread ends before the grouper goes.
    ~AlbumGrouper() override;

    // The grouping in use; never null (empty before the first).
    std::shared_ptr<const AlbumIndex> albums() const { return albums_; }
    // Groups `catalogue` now, on this thread (the start-up load, a reload):
    // a grouping still running for an older one is not taken.
    void group_now(const TrackCatalogue& catalogue);
    // Groups this catalogue, a snapshot nobody changes, on the thread;
    // `grouped` follows.
    void group_later(std::shared_ptr<const TrackCatalogue> catalogue);
    // A grouping is running or waiting.
    bool busy() const { return running_.valid() || waiting_ != nullptr; }

signals:
    void grouped(std::shared_ptr<const AlbumIndex> albums);

private:
    void _start();
    void _done(quint64 serial, std::shared_ptr<const AlbumIndex> albums);

    std::shared_ptr<const AlbumIndex> albums_;
    std::shared_ptr<const TrackCatalogue> waiting_;  // the latest not yet grouped
    std::future<void> running_;
    QTimer quiet_;
    QElapsedTimer waited_;  // since the oldest change not yet grouped
    quint64 serial_ = 0;  // of the latest grouping asked for
};
