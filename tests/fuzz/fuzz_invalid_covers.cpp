// The rejected-covers list reader on any file contents.
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "library/covers/covers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Comes first because its first call sets the list path read on the next line.
    fuzz_data_dir();
    QFile f(cover_settings().invalid_covers_file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        // Flushes QFile's buffer before the list is read.
        f.close();
    }
    (void)read_invalid_covers();
    return 0;
}
