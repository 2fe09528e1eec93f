#include "library/store/text_fold.h"

#include <QCollator>
#include <QLocale>
#include <array>
#include <atomic>
#include <exception>

#include <sqlite3.h>

#include "library/store/database.h"
#include "library/store/path_text.h"

namespace {
bool _dropped(char32_t code_point)
{
    const QChar::Category category = QChar::category(code_point);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// The folding itself, on any text. Qt folds one character to one ("ß"
// stays "ß"), but its upper case follows the special cases ("SS"), so the
// text is folded, raised and folded again. The first decomposition lets the
// case mapping see base letters; the second splits what the mapping built.
QString _fold_whole(QStringView text)
{
    const QString mapped = text.toString()
                               .normalized(QString::NormalizationForm_D)
                               .toCaseFolded()
                               .toUpper()
                               .toCaseFolded()
                               .normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(mapped.size());
    for (qsizetype i = 0; i < mapped.size();) {
        qsizetype n = 1;
        char32_t code_point = mapped[i].unicode();
        if (mapped[i].isHighSurrogate() && i + 1 < mapped.size() && mapped[i + 1].isLowSurrogate()) {
            code_point = QChar::surrogateToUcs4(mapped[i], mapped[i + 1]);
            n = 2;
        }
        if (!_dropped(code_point))
            out.append(QStringView(mapped).mid(i, n));
        i += n;
    }
    return out;
}

// Folding a text one character at a time gives the same as folding it whole,
// except where canonical reordering swaps two marks that both survive the
// folding. Apart from U+0345, which folds to a letter, the only such marks
// are spacing ones that still combine: a text holding one is folded whole,
// which leaves U+0345 nothing to swap with. The folding of every other
// character of the BMP is kept once computed: units in the low 48 bits,
// their count above them, and two flags.
constexpr quint64 KNOWN = quint64(1) << 63;
constexpr quint64 WHOLE = quint64(1) << 62;
constexpr int COUNT_SHIFT = 48;

std::array<std::atomic<quint64>, 0x10000> _folded_units{};

quint64 _fold_unit_entry(char16_t unit)
{
    const QString decomposed = QString(QChar(unit)).normalized(QString::NormalizationForm_D);
    for (const QChar c : decomposed) {
        const char32_t d = c.unicode();
        if (QChar::combiningClass(d) != 0 && !_dropped(d))
            return KNOWN | WHOLE;
    }
    const QString folded = _fold_whole(QStringView(&unit, 1));
    if (folded.size() > 3)
        return KNOWN | WHOLE;
    quint64 entry = KNOWN | (quint64(folded.size()) << COUNT_SHIFT);
    for (qsizetype i = 0; i < folded.size(); ++i)
        entry |= quint64(folded[i].unicode()) << (16 * i);
    return entry;
}

quint64 _unit_entry(char16_t unit)
{
    std::atomic<quint64>& slot = _folded_units[unit];
    quint64 entry = slot.load(std::memory_order_relaxed);
    if (!entry) {
        entry = _fold_unit_entry(unit);
        slot.store(entry, std::memory_order_relaxed);
    }
    return entry;
}

const QCollator& _natural_collator()
{
    // A collator is not to be shared between threads: one each.
    thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::French, QLocale::France)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}
}  // namespace

qsizetype append_folded_search_text(QString& out, QStringView text)
{
    const qsizetype at = out.size();
    const char16_t* const units = text.utf16();
    const qsizetype n = text.size();
    qsizetype ascii = 0;
    while (ascii < n && units[ascii] < 0x80)
        ++ascii;
    // Most texts are ASCII: one pass, written in place.
    out.resize(at + ascii);
    char16_t* const written = reinterpret_cast<char16_t*>(out.data()) + at;
    for (qsizetype i = 0; i < ascii; ++i) {
        const char16_t c = units[i];
        written[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    for (qsizetype i = ascii; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            out.append(QChar((c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c));
            continue;
        }
        const quint64 entry = (c >= 0xD800 && c < 0xE000) ? WHOLE : _unit_entry(c);
        if (entry & WHOLE) {
            out.truncate(at);
            out.append(_fold_whole(text));
            return out.size() - at;
        }
        const int count = int((entry >> COUNT_SHIFT) & 3);
        for (int k = 0; k < count; ++k)
            out.append(QChar(char16_t(entry >> (16 * k))));
    }
    return out.size() - at;
}

QString fold_search_text(QStringView text)
{
    QString out;
    append_folded_search_text(out, text);
    return out;
}

QStringList search_words(QStringView text)
{
    QStringList words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
        if (i > start)
            words.append(fold_search_text(text.mid(start, i - start)));
    }
    return words;
}

int compare_natural(QStringView a, QStringView b)
{
    const int c = _natural_collator().compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QCollatorSortKey natural_sort_key(const QString& folded) { return _natural_collator().sortKey(folded); }

namespace {
QStringView _utf16_view(const void* text, int bytes)
{
    return text ? QStringView(static_cast<const char16_t*>(text), bytes / 2) : QStringView();
}

// The statement calls these once per row and per comparison: the folded
// texts go to buffers kept by the thread, not to new strings each time.
QString& _folded_into(QString& buffer, const void* text, int bytes)
{
    buffer.resize(0);  // keeps the capacity
    append_folded_search_text(buffer, _utf16_view(text, bytes));
    return buffer;
}

// No exception may leave these: SQLite calls them from C.
void _velora_fold(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    try {
        thread_local QString buffer;
        const void* text = sqlite3_value_text16(args[0]);
        const QString& folded = _folded_into(buffer, text, sqlite3_value_bytes16(args[0]));
        sqlite3_result_text16(context, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
    } catch (const std::exception&) {
        sqlite3_result_error_nomem(context);
    }
}

void _velora_folder(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const void* text = sqlite3_value_text16(args[0]);
    const QStringView name = folder_name_of(_utf16_view(text, sqlite3_value_bytes16(args[0])));
    sqlite3_result_text16(context, name.isEmpty() ? u"" : name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
}

int _velora_natural(void*, int a_bytes, const void* a, int b_bytes, const void* b)
{
    try {
        thread_local QString a_buffer;
        thread_local QString b_buffer;
        return compare_natural(_folded_into(a_buffer, a, a_bytes), _folded_into(b_buffer, b, b_bytes));
    } catch (const std::exception&) {
        return 0;
    }
}
}  // namespace

void register_text_functions(Database& db)
{
    sqlite3* handle = db.handle();
    if (!handle)
        throw DbError("base de données fermée");
    if (sqlite3_create_function_v2(handle, "velora_fold", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, _velora_fold, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(handle, "velora_folder", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, _velora_folder, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_collation_v2(handle, "VELORA_NATURAL", SQLITE_UTF16_ALIGNED, nullptr, _velora_natural,
                                    nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("fonctions de texte : %1").arg(QString::fromUtf8(sqlite3_errmsg(handle))).toStdString());
}
