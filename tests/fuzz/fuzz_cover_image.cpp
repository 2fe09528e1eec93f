// The cover normaliser on any picture bytes, as an embedded picture would give them.
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "library/covers/covers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzz_data_dir();
        init_cover_pipeline("fuzz_cover_image", cover_settings());
        return true;
    }();
    (void)ready;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString dest = QDir(cover_settings().covers_dir).filePath(QStringLiteral("cover_fuzz.jpg"));
    const QString out = normalize_cover_image(bytes, dest);
    if (!out.isEmpty())
        QFile::remove(out);
    return 0;
}
