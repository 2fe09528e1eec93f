// Model archive extraction on any archive bytes. Whatever it holds, nothing
// may land outside the target folder.
#include <QDir>
#include <QDirIterator>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "common.h"
#include "voice/model_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir& root = fuzz_data_dir();
    const QString archive = write_input(QStringLiteral("model.zip"), data, size);
    QDir sandbox(root.filePath(QStringLiteral("sandbox")));
    sandbox.removeRecursively();
    QDir().mkpath(sandbox.filePath(QStringLiteral("models")));
    try {
        extract_model_archive(archive, sandbox.filePath(QStringLiteral("models")));
    } catch (const std::exception&) {
    }
    // Only the models folder may have received entries.
    const QStringList top = sandbox.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (top != QStringList{QStringLiteral("models")})
        std::abort();
    return 0;
}
