// Raw AAC length on any bytes, from memory and from a file: the file reader
// walks a window over the file and must agree with the buffer walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFileInfo>

#include "common.h"
#include "library/files/adts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const double in_memory = adts_duration(data, size);
    const QString path = write_input(QStringLiteral("input.aac"), data, size);
    const double from_file = adts_file_duration(QFileInfo(path).filesystemFilePath());
    if (in_memory != from_file || in_memory < 0)
        std::abort();
    return 0;
}
