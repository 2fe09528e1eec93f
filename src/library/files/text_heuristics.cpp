#include "library/files/text_heuristics.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace {
// \s and \d must match Unicode white space and digits, not only ASCII.
QRegularExpression _unicode_re(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QSet<QString>& _small_words()
{
    static const QSet<QString> words = {
        QStringLiteral("a"),  QStringLiteral("an"),  QStringLiteral("and"), QStringLiteral("de"),
        QStringLiteral("des"), QStringLiteral("du"),  QStringLiteral("feat"), QStringLiteral("ft"),
        QStringLiteral("la"), QStringLiteral("le"),  QStringLiteral("les"), QStringLiteral("of"),
        QStringLiteral("the"), QStringLiteral("to"), QStringLiteral("vs")};
    return words;
}

// Words are split at runs of Unicode white space, empty pieces dropped.
QStringList _words(const QString& text)
{
    static const QRegularExpression spaces = _unicode_re(QStringLiteral("\\s+"));
    return text.split(spaces, Qt::SkipEmptyParts);
}

// At least one cased letter and no lower-case one; digits and punctuation
// count for neither side.
bool _is_upper_word(const QString& word)
{
    bool cased = false;
    for (const uint c : word.toUcs4()) {
        if (QChar::isLower(c))
            return false;
        if (QChar::isUpper(c) || QChar::isTitleCase(c))
            cased = true;
    }
    return cased;
}

// The comparison alphabet of Latin text: ASCII letters and digits, fifteen
// accented letters and the space. Keys stored by earlier versions were built
// from it, so Latin text must keep giving exactly these characters.
bool _in_latin_alphabet(char32_t c)
{
    static const QString accented = QStringLiteral("àâäéèêëîïôöùûüç");
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U' '
           || (c < 0x10000 && accented.contains(QChar(char16_t(c))));
}

// Letters, digits and marks of every other script are kept, or a Cyrillic or
// Japanese title would normalise to nothing and all such tracks would look
// alike. Marks stay because Indic and Thai vowels are written with them.
// Unicode files a few characters only CJK text uses under no script: the
// kana length and voicing marks, and the full-width digits.
bool _kept_beyond_latin(char32_t c)
{
    if (c == 0x30FC || c == 0xFF70 || (c >= 0x3099 && c <= 0x309C) || c == 0xFF9E || c == 0xFF9F
        || (c >= 0xFF10 && c <= 0xFF19))
        return true;
    switch (QChar::script(c)) {
    case QChar::Script_Latin:
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        return false;
    default:
        break;
    }
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
        return true;
    default:
        return false;
    }
}

QString _case_word(const QString& word)
{
    const QString lower = word.toLower();
    if (_small_words().contains(lower))
        return lower;
    const QList<uint> chars = word.toUcs4();
    if (_is_upper_word(word) && chars.size() <= 5)
        return word;
    for (qsizetype i = 1; i < chars.size(); ++i) {
        if (QChar::isUpper(chars[i]))
            return word;
    }
    // First character (a whole code point) upper-cased, the rest lower-cased.
    const qsizetype first_len = QChar::requiresSurrogates(chars.first()) ? 2 : 1;
    return word.left(first_len).toUpper() + word.mid(first_len).toLower();
}
}  // namespace

QString file_stem(const QString& path, QStringView separators)
{
    qsizetype slash = -1;
    for (const QChar separator : separators)
        slash = std::max(slash, path.lastIndexOf(separator));
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1)
        return name.left(dot);
    return name;
}

QString normalize_text(const QString& value)
{
    static const QRegularExpression spaces = _unicode_re(QStringLiteral("\\s+"));
    QString text = value.toLower().trimmed();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    // Runs of spaces are merged before other characters go, so a deleted
    // "&" between two spaces leaves both spaces.
    text.replace(spaces, QStringLiteral(" "));
    QString kept;
    kept.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!_in_latin_alphabet(c) && !_kept_beyond_latin(c))
            continue;
        if (QChar::requiresSurrogates(c)) {
            kept.append(QChar(QChar::highSurrogate(c)));
            kept.append(QChar(QChar::lowSurrogate(c)));
        } else {
            kept.append(QChar(char16_t(c)));
        }
    }
    return kept.trimmed();
}

QString clean_filename_text(const QString& path, QStringView separators)
{
    static const QRegularExpression track_number = _unicode_re(QStringLiteral("^\\s*\\(?\\d{1,3}\\)?[\\s._-]+"));
    static const QRegularExpression spaces = _unicode_re(QStringLiteral("\\s+"));
    QString text = file_stem(path, separators);
    text.replace(QStringLiteral("%20"), QStringLiteral(" "));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('.'), QLatin1Char(' '));
    const QRegularExpressionMatch m = track_number.match(text);
    if (m.hasMatch())
        text.remove(0, m.capturedLength());
    text.replace(spaces, QStringLiteral(" "));
    return text.trimmed();
}

QString smart_title(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return QString();
    QStringList out;
    for (const QString& word : _words(text))
        out.append(_case_word(word));
    return out.join(QLatin1Char(' '));
}

std::pair<QString, QString> guess_from_filename(const QString& path, QStringView separators)
{
    const QString cleaned = clean_filename_text(path, separators);
    QString title = cleaned;
    QString artist;
    if (cleaned.contains(QStringLiteral(" - "))) {
        QStringList pieces;
        for (const QString& piece : cleaned.split(QStringLiteral(" - "))) {
            const QString p = piece.trimmed();
            if (!p.isEmpty())
                pieces.append(p);
        }
        if (pieces.size() >= 2) {
            artist = pieces.takeFirst();
            title = pieces.join(QStringLiteral(" - "));
        }
    }
    return {smart_title(title), smart_title(artist)};
}
