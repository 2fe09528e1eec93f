/*
 * Builds album groupings on a worker thread and swaps them in on the object's own thread. waiting_
 * holds the next catalogue, and running_ stays valid from _start() until _done() collects it,
 * which keeps it to one worker at a time.
 */
#include "library/store/album_grouper.h"

#include <QMetaObject>
#include <exception>

#include "library/store/catalogue.h"

AlbumGrouper::AlbumGrouper(QObject* parent) : QObject(parent), albums_(AlbumIndex::build(TrackCatalogue()))
{
    quiet_.setSingleShot(true);
    quiet_.setInterval(QUIET_MS);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        if (waiting_ && !running_.valid())
            _start();
    });
}

AlbumGrouper::~AlbumGrouper()
{
    // The worker uses this object, so it must end first.
    if (running_.valid())
        running_.wait();
}

void AlbumGrouper::group_now(const TrackCatalogue& catalogue)
{
    // Makes the result of a running worker stale: _done() compares serials.
    ++serial_;
    waiting_.reset();
    quiet_.stop();
    albums_ = AlbumIndex::build(catalogue);
}

void AlbumGrouper::group_later(std::shared_ptr<const TrackCatalogue> catalogue)
{
    // A newer catalogue replaces the waiting one without restarting this clock, so a steady stream
    // cannot postpone the grouping forever.
    if (!waiting_)
        waited_.start();
    waiting_ = std::move(catalogue);
    if (running_.valid())
        return;  // taken when the running one ends
    if (waited_.elapsed() >= LATEST_MS)
        _start();
    else
        quiet_.start();
}

void AlbumGrouper::_start()
{
    const quint64 serial = ++serial_;
    running_ = std::async(std::launch::async, [this, serial, catalogue = std::move(waiting_)] {
        std::shared_ptr<const AlbumIndex> albums;
        try {
            albums = AlbumIndex::build(*catalogue);
        } catch (const std::exception&) {
            // Out of memory at worst: the grouping in use stays.
        }
        QMetaObject::invokeMethod(this, [this, serial, albums] { _done(serial, albums); }, Qt::QueuedConnection);
    });
    waiting_.reset();
    quiet_.stop();
}

void AlbumGrouper::_done(quint64 serial, std::shared_ptr<const AlbumIndex> albums)
{
    // Also makes running_ invalid, without which no further grouping could start.
    running_.get();
    // A later catalogue came meanwhile, or one was grouped here since.
    if (serial == serial_ && albums) {
        albums_ = std::move(albums);
        emit grouped(albums_);
    }
    if (waiting_ && waited_.elapsed() >= LATEST_MS)
        _start();
    else if (waiting_)
        quiet_.start();
}
