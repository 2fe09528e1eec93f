// The text functions on any UTF-8 text, also used as a file path.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "library/store/text_fold.h"
#include "library/files/text_heuristics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)normalize_text(text);
    (void)smart_title(text);
    (void)clean_filename_text(text);
    const QString folded = fold_search_text(text);
    (void)compare_natural(folded, fold_search_text(folded));
    const auto guess = guess_from_filename(text + QStringLiteral(".mp3"));
    (void)guess;
    return 0;
}
