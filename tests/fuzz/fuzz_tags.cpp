// Tag reading on any file contents. The first byte picks the file name's
// extension, so every reader TagLib knows gets its share of inputs.
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "library/covers/covers.h"
#include "library/files/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzz_data_dir();
        init_cover_pipeline("fuzz_tags", cover_settings());
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    static const char* const extensions[] = {"mp3", "m4a", "flac", "ogg", "opus", "wav", "aiff", "wma", "ape", "mpc"};
    const QString name = QStringLiteral("input.%1").arg(QLatin1String(extensions[data[0] % 10]));
    const QString path = write_input(name, data + 1, size - 1);
    (void)extract_tags(path);
    return 0;
}
