/*
 * Scales cover pictures and placeholders and keeps the results in a cache limited by memory. Both
 * lookups build a text key, return a copy on a hit, and on a miss make the pixmap, store it
 * through _insert and return it. Costs and the limit are both counted in KiB, so they must change
 * together.
 */
#include "ui/cover_cache.h"

#include <QFileInfo>
#include <QImageReader>

#include "ui/track_card.h"

namespace {
// Room for a few screens of card covers without letting a long scroll grow
// the process: a card cover is about 240 KiB.
constexpr qint64 DEFAULT_CACHE_BYTES = 64LL * 1024 * 1024;

int _cost_kib(const QPixmap& pixmap)
{
    // Widening before the multiplication keeps the product in 64 bits. A 210 by 210 pixmap at 32
    // bits is 176400 bytes, which costs 172; anything under 1 KiB still costs 1, so no entry is
    // free.
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
    return static_cast<int>(std::max<qint64>(1, bytes / 1024));
}

QString _size_key(QSize box) { return QStringLiteral("%1x%2").arg(box.width()).arg(box.height()); }
}  // namespace

CoverPixmapCache::CoverPixmapCache(qint64 max_bytes)
{
    cache_.setMaxCost(static_cast<qsizetype>(std::max<qint64>(1, max_bytes / 1024)));
}

void CoverPixmapCache::_insert(const QString& key, const QPixmap& pixmap)
{
    // QCache owns the heap copy and may delete it at once if it exceeds the whole limit, so
    // callers return their own pixmap.
    cache_.insert(key, new QPixmap(pixmap), _cost_kib(pixmap));
}

QImage read_scaled_cover(const QString& path, QSize box)
{
    QImageReader reader(path);
    const QSize source = reader.size();
    // A 1000x500 source in a 200x200 box gives 400x200 and a reduced decode; a 100x50 source would
    // need enlarging, so it is read whole and then smoothed.
    const QSize target = source.isValid() ? source.scaled(box, Qt::KeepAspectRatioByExpanding) : QSize();
    if (target.isValid() && target.width() <= source.width() && target.height() <= source.height()) {
        reader.setScaledSize(target);
        return reader.read();
    }
    const QImage full = reader.read();
    if (full.isNull())
        return full;
    return full.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

QPixmap CoverPixmapCache::scaled_cover(const QString& clean_path, QSize box)
{
    const QFileInfo info(clean_path);
    if (!info.isFile())
        return QPixmap();
    const QString key = clean_path + QLatin1Char('\n') +
                        QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n') + _size_key(box);
    if (const QPixmap* hit = cache_.object(key))
        return *hit;
    // Counts attempts, so an unreadable file, which is never cached, adds one on each call.
    ++decodes_;
    const QImage image = read_scaled_cover(clean_path, box);
    if (image.isNull())
        return QPixmap();
    const QPixmap pixmap = QPixmap::fromImage(image);
    _insert(key, pixmap);
    return pixmap;
}

QPixmap CoverPixmapCache::scaled_placeholder(const QString& text, int size, QSize box)
{
    // A key no file path can take: paths never start with a NUL.
    const QString key = QLatin1Char('\0') + text + QLatin1Char('\n') + QString::number(size) + QLatin1Char('\n') +
                        _size_key(box);
    if (const QPixmap* hit = cache_.object(key))
        return *hit;
    const QPixmap pixmap =
        make_placeholder_pixmap(text, size).scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    _insert(key, pixmap);
    return pixmap;
}

CoverPixmapCache& cover_pixmap_cache()
{
    static CoverPixmapCache cache(DEFAULT_CACHE_BYTES);
    return cache;
}
