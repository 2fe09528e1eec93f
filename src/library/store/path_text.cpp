/*
 * Converts file names between the system's bytes and the stored text, and decides from the texts
 * alone how one path lies to another. The comparisons share one trimming step, and a prefix ending
 * in a separator keeps a folder apart from a longer name beside it. On Linux, path_text_of_native
 * escapes bytes that are not UTF-8 and native_path restores them; path_kind and open_for_reading
 * go through native_path before they ask the system. No state is kept between calls.
 */
#include "library/store/path_text.h"

#include <QDir>
#include <QFileInfo>
#include <QUtf8StringView>
#include <algorithm>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString path_text(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Works on the text alone: links are not resolved and a relative path stays relative.
    // cleanPath answers with forward slashes, so the native separators must come last.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

namespace {
// The text without its trailing separators, except the one a root needs
// ("/", "C:\").
QStringView _trimmed(QStringView path, PathStyle style)
{
    // "/a/b//" loses both separators; the size test keeps "/" whole and the colon test keeps
    // "C:\".
    while (path.size() > 1 && path.back() == style.separator && path.at(path.size() - 2) != u':')
        path.chop(1);
    return path;
}

bool _is_separator(QChar c)
{
#ifdef _WIN32
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}
}  // namespace

QString folder_prefix(const QString& folder, PathStyle style)
{
    const QStringView trimmed = _trimmed(folder, style);
    // A root still ends in its separator here, so "/" does not become "//". An empty folder yields
    // a lone separator, the same prefix as the root's.
    if (!trimmed.isEmpty() && trimmed.back() == style.separator)
        return trimmed.toString();
    return trimmed.toString() + QChar(style.separator);
}

bool is_below_or_at(const QString& path, const QString& folder, PathStyle style)
{
    // Without this, an empty folder would take the root's prefix and hold every absolute Linux
    // path.
    if (folder.isEmpty())
        return false;
    const QStringView own = _trimmed(path, style);
    // The folder itself needs its own test: "/a/b" does not start with the prefix "/a/b/".
    if (own.compare(_trimmed(folder, style), style.name_case) == 0)
        return true;
    return own.startsWith(folder_prefix(folder, style), style.name_case);
}

bool is_directly_in(const QString& path, const QString& folder, PathStyle style)
{
    if (folder.isEmpty())
        return false;
    const QStringView own = _trimmed(path, style);
    const QString prefix = folder_prefix(folder, style);
    // For folder "/a/b" the prefix has 5 characters: "/a/b/c" has no separator from index 5 on and
    // passes, "/a/b/c/d" has one at 6 and fails. The size test keeps a root from lying in itself.
    return own.size() > prefix.size() && own.startsWith(prefix, style.name_case)
           && own.indexOf(style.separator, prefix.size()) < 0;
}

QString parent_folder(const QString& path, PathStyle style)
{
    // Trimmed first, so that "/a/b/" gives "/a" and not "/a/b".
    const QStringView own = _trimmed(path, style);
    const qsizetype cut = own.lastIndexOf(style.separator);
    if (cut < 0)
        return QString();
    // "/x" and "C:\x" lie in a root, which keeps its separator.
    if (cut == 0 || own.at(cut - 1) == u':')
        return own.left(cut + 1).toString();
    return own.left(cut).toString();
}

PathRange paths_below(const QString& folder, PathStyle style)
{
    PathRange range;
    // Never empty, so back() below is valid. "/a/b" gives the range "/a/b/" to "/a/b0", as '0'
    // follows '/' in ASCII; "/a/bc" sorts after it.
    range.from = folder_prefix(folder, style);
    range.until = range.from;
    // The separator's successor: every text that starts with `from` sorts
    // before it, byte-wise as in the index (the separator is ASCII).
    range.until.back() = QChar(range.until.back().unicode() + 1);
    return range;
}

QStringView folder_name_of(QStringView path)
{
    // In "/music/Album/01.ogg" end stops at 13, just past the last separator, then steps back to
    // 12; start runs down to 7, which leaves "Album". The result is a view into the caller's text
    // and lives no longer than it.
    qsizetype end = path.size();
    while (end > 0 && !_is_separator(path[end - 1]))
        --end;
    if (end == 0)
        return QStringView();
    --end;  // the separator before the file's name
    qsizetype start = end;
    while (start > 0 && !_is_separator(path[start - 1]))
        --start;
    return path.mid(start, end - start);
}

#ifndef _WIN32
namespace {
// The private characters that stand for raw bytes 0x80..0xFF.
constexpr char16_t RAW_BYTE_BASE = 0xEF00;
// Bytes below 0x80 are always valid UTF-8 by themselves, so 128 characters are enough.
bool _is_raw_byte(QChar c) { return c.unicode() >= 0xEF80 && c.unicode() <= 0xEFFF; }

// The length of the valid UTF-8 sequence at `at` (shortest form, no
// surrogate, at most U+10FFFF) and its code point; 0 when there is none.
int _utf8_sequence(QByteArrayView bytes, qsizetype at, char32_t& point)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    // The smallest code point that needs this length; anything lower is an overlong form.
    char32_t least = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte cannot lead, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
        // upwards would pass U+10FFFF.
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: 0xC3 0xA9 gives 0x03, then 0x03 << 6 | 0x29 =
        // 0xE9.
        point = (point << 6) | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}
}  // namespace
#endif

QString path_text_of_native(QByteArrayView native)
{
#ifdef _WIN32
    return QFile::decodeName(native.toByteArray());
#else
    // Most names are plain UTF-8 with none of our private characters (whose
    // UTF-8 starts with 0xEE): decoded as they always were.
    const bool plain = QUtf8StringView(native.data(), native.size()).isValidUtf8() && !native.contains('\xEE');
    if (plain)
        return QString::fromUtf8(native);
    QString text;
    text.reserve(native.size());
    for (qsizetype at = 0; at < native.size();) {
        char32_t point = 0;
        const int length = _utf8_sequence(native, at, point);
        // A lone byte 0xE9 becomes U+EFE9. A genuine U+EF80, bytes EE BE 80, becomes three
        // characters, U+EFEE U+EFBE U+EF80; kept as it is, it would turn into the single byte 0x80
        // on the way back.
        if (length == 0 || (point >= 0xEF80 && point <= 0xEFFF)) {
            // Every byte of a stray or a look-alike sequence on its own.
            const qsizetype end = at + (length == 0 ? 1 : length);
            for (; at < end; ++at)
                text.append(QChar(char16_t(RAW_BYTE_BASE + static_cast<unsigned char>(native[at]))));
            continue;
        }
        // A code point above U+FFFF takes two UTF-16 units, hence the view instead of one QChar.
        text.append(QStringView(QChar::fromUcs4(point)));
        at += length;
    }
    return text;
#endif
}

QByteArray native_path(QStringView text)
{
#ifdef _WIN32
    return QFile::encodeName(text.toString());
#else
    qsizetype at = 0;
    while (at < text.size() && !_is_raw_byte(text[at]))
        ++at;
    if (at == text.size())
        return text.toUtf8();
    QByteArray bytes = text.left(at).toUtf8();
    while (at < text.size()) {
        if (_is_raw_byte(text[at])) {
            // U+EFE9 less 0xEF00 is the byte 0xE9 again.
            bytes.append(char(text[at].unicode() - RAW_BYTE_BASE));
            ++at;
            continue;
        }
        qsizetype end = at;
        // Ordinary text is converted a whole run at a time, since encoding unit by unit would
        // break surrogate pairs.
        while (end < text.size() && !_is_raw_byte(text[end]))
            ++end;
        bytes.append(text.mid(at, end - at).toUtf8());
        at = end;
    }
    return bytes;
#endif
}

std::filesystem::path native_fs_path(QStringView text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toString().toStdWString());
#else
    return std::filesystem::path(native_path(text).toStdString());
#endif
}

QString shown_path(const QString& text)
{
#ifdef _WIN32
    return text;
#else
    if (std::none_of(text.begin(), text.end(), _is_raw_byte))
        return text;
    QString shown = text;
    // One character replaces one, so positions hold, but the byte is lost: a shown text must not
    // go back to native_path.
    for (QChar& c : shown) {
        if (_is_raw_byte(c))
            c = QChar::ReplacementCharacter;
    }
    return shown;
#endif
}

PathKind path_kind(const QString& text)
{
    if (text.isEmpty())
        return PathKind::None;
#ifdef _WIN32
    const QFileInfo info(text);
    return !info.exists() ? PathKind::None : info.isDir() ? PathKind::Folder : info.isFile() ? PathKind::File : PathKind::Other;
#else
    struct stat st;
    // stat follows links: a link to a folder is a Folder, and a dangling one is None. Any other
    // failure, such as a parent folder that may not be searched, gives None too.
    if (::stat(native_path(text).constData(), &st) != 0)
        return PathKind::None;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
#endif
}

bool open_for_reading(QFile& file, const QString& text, QIODevice::OpenMode extra)
{
#ifdef _WIN32
    file.setFileName(text);
    return file.open(QIODevice::ReadOnly | extra);
#else
    const QByteArray native = native_path(text);
    int fd = -1;
    // A signal can interrupt open before it finishes; that is no failure, so it is tried again.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    do
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Qt names the failure (errorString) when the name is its own too.
        if (native == text.toUtf8()) {
            file.setFileName(text);
            return file.open(QIODevice::ReadOnly | extra);
        }
        return false;
    }
    // Once opened, `file` owns the descriptor and closes it; if Qt refuses it, it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}
