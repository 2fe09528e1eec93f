// The voice grammar on any heard phrase.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "voice/voice_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and reused by later runs.
    static const QStringList wake = default_wake_variants();
    // Invalid UTF-8 becomes replacement characters, so any bytes give a usable phrase.
    const QString heard = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)parse_voice_command(heard, wake);
    (void)extract_wake_command(heard, wake);
    return 0;
}
