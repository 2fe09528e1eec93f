#pragma once
// Scaled cover pictures, shared by every card and the big cover. A card is
// built each time it scrolls into view, so decoding and smoothing the same
// cleaned JPEG again and again would cost more than everything else on screen.
#include <QCache>
#include <QPixmap>
#include <QSize>
#include <QString>

class CoverPixmapCache {
public:
    explicit CoverPixmapCache(qint64 max_bytes);

    // The picture at `clean_path` scaled to cover `box` (aspect kept by
    // expanding, smooth), or a null pixmap when it cannot be read. Keyed by
    // the path, its modification time and the box, so a rewritten file is
    // decoded afresh.
    QPixmap scaled_cover(const QString& clean_path, QSize box);
    // make_placeholder_pixmap(text, size) scaled the same way.
    QPixmap scaled_placeholder(const QString& text, int size, QSize box);

    void clear() { cache_.clear(); }
    int decodes() const { return decodes_; }  // pictures read from disk so far

private:
    void _insert(const QString& key, const QPixmap& pixmap);

    QCache<QString, QPixmap> cache_;  // cost in KiB
    int decodes_ = 0;
};

// Reads and scales one picture; null when unreadable. Uses a reduced decode
// when the file is larger than the box, which is most of the time.
QImage read_scaled_cover(const QString& path, QSize box);

// The process-wide cache used by the grid.
CoverPixmapCache& cover_pixmap_cache();
