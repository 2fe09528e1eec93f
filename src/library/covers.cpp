#include "library/covers.h"

const qint64 MAX_COVER_SOURCE_BYTES = 20971520;
const qint64 MAX_COVER_PIXELS = 35000000;
QSet<QString> INVALID_COVERS;

QSet<QString> read_invalid_covers() { return {}; }
void save_invalid_covers(const QSet<QString>&) {}
void mark_invalid_cover(const QString&) {}
QString safe_cover_name(const QString&) { return QString(); }
QString safe_cover_name_from_bytes(const QString&, const QByteArray&) { return QString(); }
QString normalize_cover_image(const CoverSource&, const QString&) { return QString(); }
QString sanitize_cover_file(const QString&) { return QString(); }
QString find_folder_cover(const QString&) { return QString(); }
