// libvips pulls in GLib, whose headers use "signals" as a name; it must come
// before any Qt header defines that word as a macro.
#include <vips/vips.h>

#include "library/covers/covers.h"

#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "library/covers/jpeg_check.h"
#include "library/files/native_names.h"
#include "library/loudness/loudness.h"
#include "library/store/path_text.h"

const qint64 MAX_COVER_SOURCE_BYTES = 20971520;
const qint64 MAX_COVER_PIXELS = 35000000;

namespace {
// Set before any other thread uses the pipeline, then only read.
CoverSettings g_settings;
QString g_covers_dir_absolute;  // the covers folder, absolute and clean

// The rejected-covers list in memory, under a lock held only to read or
// change it. The file is rewritten by one thread at a time, each taking the
// list as it stands once its turn comes, so the last write holds every
// entry; readers (the card grid) never wait for the disk.
std::mutex g_invalid_mutex;
QSet<QString> g_invalid_covers;
std::mutex g_invalid_file_mutex;
}  // namespace

namespace {

// Smallest cover file worth opening: 32 bytes or less is refused unread.
constexpr qint64 COVER_SIZE_FLOOR = 32;
constexpr int COVER_BOX = 900;
constexpr double COVER_BACKGROUND = 17.0;
constexpr int COVER_JPEG_QUALITY = 88;
constexpr qsizetype PICTURE_PREFIX_BYTES = 4096;

// Truncated sources decode as far as their data goes instead of failing:
// every load passes this level.
constexpr VipsFailOn COVER_FAIL_ON = VIPS_FAIL_ON_NONE;

// Loaders we let near untrusted bytes. libvips sniffs the content, not the
// name, so a "folder.jpg" holding SVG or PDF would otherwise reach those
// much larger parsers.
const char* const ALLOWED_LOADERS[] = {"jpegload", "pngload", "webpload", "gifload", "tiffload", "heifload"};

const char* const FOLDER_COVER_NAMES[] = {
    "folder.jpg", "folder.jpeg", "cover.jpg", "cover.jpeg", "front.jpg", "front.jpeg",
    "album.jpg",  "album.jpeg",  "Folder.jpg", "Cover.jpg", "Front.jpg", "Album.jpg",
};
const char* const FOLDER_IMAGE_PATTERNS[] = {"*.jpg", "*.jpeg", "*.png", "*.webp"};

std::atomic<bool> g_vips_ready{false};
std::atomic<quint64> g_cover_write_failures{0};

// One thread at a time per cover file: whoever checks, removes or writes a
// file in the covers folder holds its name here, so two tracks of a folder
// never clean its image into the same file at once, and the second one finds
// the first one's file made.
class _FileLocks {
public:
    void lock(const QString& name)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        released_.wait(guard, [&] { return !held_.contains(name); });
        held_.insert(name);
    }
    void unlock(const QString& name)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            held_.remove(name);
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    QSet<QString> held_;
};
_FileLocks g_file_locks;

class _FileLock {
public:
    explicit _FileLock(const QString& path) : name_(path_text(path)) { g_file_locks.lock(name_); }
    ~_FileLock() { g_file_locks.unlock(name_); }
    _FileLock(const _FileLock&) = delete;
    _FileLock& operator=(const _FileLock&) = delete;

private:
    QString name_;
};

struct _GObjectUnref {
    void operator()(void* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
using _ImagePtr = std::unique_ptr<VipsImage, _GObjectUnref>;
using _SourcePtr = std::unique_ptr<VipsSource, _GObjectUnref>;

// libvips keeps every error text in one growing buffer; we never show them.
struct _VipsErrorGuard {
    ~_VipsErrorGuard()
    {
        if (g_vips_ready)
            vips_error_clear();
    }
};

QByteArray _native_file_name(const QString& path)
{
    return VIPS_FILE_NAMES_ARE_UTF8 ? path.toUtf8() : native_path(path);
}

// UTF-8 of `text` with unpaired surrogates left out, since they have no
// UTF-8 form.
QByteArray _utf8_dropping_unencodable(const QString& text)
{
    const qsizetype n = text.size();
    bool clean = true;
    for (qsizetype i = 0; i < n && clean; ++i)
        clean = !text.at(i).isSurrogate();
    if (clean)
        return text.toUtf8();
    QString kept;
    kept.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            kept.append(c);
        }
    }
    return kept.toUtf8();
}

QString _cache_name(const QByteArray& hashed)
{
    const QByteArray hex = QCryptographicHash::hash(hashed, QCryptographicHash::Sha1).toHex().left(16);
    return path_text(QDir(g_settings.covers_dir).filePath(QStringLiteral("cover_") + QLatin1String(hex)
                                                      + QStringLiteral(".jpg")));
}

// Next code point of `s` at `i`; an unpaired surrogate counts as itself.
char32_t _code_point_at(const QString& s, qsizetype& i)
{
    const QChar c = s.at(i++);
    if (c.isHighSurrogate() && i < s.size() && s.at(i).isLowSurrogate())
        return QChar::surrogateToUcs4(c, s.at(i++));
    return c.unicode();
}

// Plain QString order compares UTF-16 units, which puts characters above
// U+FFFF before U+E000..U+FFFF; the list is sorted by code point.
bool _code_point_less(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = _code_point_at(a, i);
        const char32_t y = _code_point_at(b, j);
        if (x != y)
            return x < y;
    }
    return i == a.size() && j < b.size();
}

void _append_json_string(QString& out, const QString& s)
{
    static const char HEX[] = "0123456789abcdef";
    out.append(QLatin1Char('"'));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out.append(QLatin1String("\\\"")); continue;
        case u'\\': out.append(QLatin1String("\\\\")); continue;
        case u'\n': out.append(QLatin1String("\\n")); continue;
        case u'\r': out.append(QLatin1String("\\r")); continue;
        case u'\t': out.append(QLatin1String("\\t")); continue;
        case u'\b': out.append(QLatin1String("\\b")); continue;
        case u'\f': out.append(QLatin1String("\\f")); continue;
        default: break;
        }
        bool escape = u < 0x20;
        if (c.isSurrogate()) {
            // A valid pair is written as itself; a lone half has no UTF-8
            // form, so it is escaped to keep the file valid.
            const bool paired = c.isHighSurrogate() ? (i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
                                                    : (i > 0 && s.at(i - 1).isHighSurrogate());
            escape = !paired;
        }
        if (escape) {
            out.append(QLatin1String("\\u"));
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(QLatin1Char(HEX[(u >> shift) & 0xF]));
        } else {
            out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
}

// `loader` is the type name libvips sniffed ("VipsForeignLoadJpegSource");
// its nickname ("jpegload_source") is what we compare.
bool _loader_allowed(const char* loader)
{
    if (!loader)
        return false;
    const char* nickname = vips_nickname_find(g_type_from_name(loader));
    if (!nickname)
        return false;
    const QByteArray name(nickname);
    return std::any_of(std::begin(ALLOWED_LOADERS), std::end(ALLOWED_LOADERS),
                       [&](const char* allowed) { return name.startsWith(allowed); });
}

bool _make_last_folder_level(const QString& file_path)
{
    const QFileInfo dest(file_path);
    const QString folder = dest.absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    const QFileInfo folder_info(folder);
    // Another thread may make it between the look and the mkdir.
    return QDir(folder_info.absolutePath()).mkdir(folder_info.fileName()) || QFileInfo(folder).isDir();
}

// A JPEG that may be shown: 8-bit Huffman-coded (baseline, extended or
// progressive), three colour channels or grey, and no larger than the box we
// write. Anything else in the covers folder was not made by us.
bool _frame_fits(const JpegFrameInfo& frame)
{
    return frame.marker >= 0xC0 && frame.marker <= 0xC2 && frame.precision == 8 && frame.width <= COVER_BOX
           && frame.height <= COVER_BOX && (frame.components == 1 || frame.components == 3);
}

bool _has_jpeg_suffix(const QString& path)
{
    return path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

// True when `text` names an entry directly inside the covers folder.
bool _directly_in_covers_dir(const QString& text)
{
    return QFileInfo(text).absolutePath() == g_covers_dir_absolute;
}

// Failed blames the source (it would not open or decode) and lists it.
// DestinationFailed is our side: the covers folder, a full disk, our own
// file read back wrong, an encoder out of memory. The source is fine and is
// tried again next time. Cleaned: the JPEG is made, not yet written.
enum class _Outcome { Written, Refused, Failed, DestinationFailed, Cleaned };

// A cleaned cover, held in memory until it is written.
struct _Cleaned {
    QByteArray jpeg;
    int width = 0;
    int height = 0;
};

// Size that fits inside the box, keeping the aspect ratio as closely as
// whole pixels allow; never enlarged, never below one pixel.
void _fit_in_box(int w, int h, int& out_w, int& out_h)
{
    if (w <= COVER_BOX && h <= COVER_BOX) {
        out_w = w;
        out_h = h;
    } else if (w >= h) {
        out_w = COVER_BOX;
        out_h = std::max(1, static_cast<int>(std::lround(double(h) * COVER_BOX / w)));
    } else {
        out_h = COVER_BOX;
        out_w = std::max(1, static_cast<int>(std::lround(double(w) * COVER_BOX / h)));
    }
}

// JPEG can decode at 1/2, 1/4 or 1/8 size for almost nothing. We keep at
// least a factor of two for the Lanczos step so quality stays that of a
// true Lanczos shrink.
int _jpeg_shrink_on_load(int w, int h, int out_w, int out_h)
{
    const double factor = double(std::max(w, h)) / COVER_BOX;
    int shrink = factor >= 16 ? 8 : factor >= 8 ? 4 : factor >= 4 ? 2 : 1;
    // The short side keeps twice what the result needs too: a long thin
    // picture (4 x 32784) shrunk by 8 would be 0 pixels wide, which libvips'
    // loader asserts on and aborts the process.
    while (shrink > 1 && std::min(w, h) / shrink < 2 * std::min(out_w, out_h))
        shrink /= 2;
    return shrink;
}

_Outcome _clean(VipsSource* source, _Cleaned& cleaned)
{
    _VipsErrorGuard clear_errors;
    if (!g_vips_ready)
        return _Outcome::Refused;
    const char* loader_type = vips_foreign_find_load_source(source);
    if (!_loader_allowed(loader_type))
        return _Outcome::Failed;
    const bool is_jpeg = QByteArray(vips_nickname_find(g_type_from_name(loader_type))).startsWith("jpegload");

    // The limits are read from the lazy header: no pixel is decoded yet.
    // Loads are sequential, so pixels stream through and a large source
    // is never held whole in memory.
    _ImagePtr image(vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                               COVER_FAIL_ON, nullptr));
    if (!image)
        return _Outcome::Failed;
    const qint64 src_w = vips_image_get_width(image.get());
    const qint64 src_h = vips_image_get_height(image.get());
    if (src_w <= 0 || src_h <= 0 || src_w * src_h > MAX_COVER_PIXELS)
        return _Outcome::Refused;
    int out_w = 0, out_h = 0;
    _fit_in_box(int(src_w), int(src_h), out_w, out_h);

    if (is_jpeg) {
        const int shrink = _jpeg_shrink_on_load(int(src_w), int(src_h), out_w, out_h);
        if (shrink > 1) {
            image.reset(vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                   COVER_FAIL_ON, "shrink", shrink, nullptr));
            if (!image)
                return _Outcome::Failed;
        }
    }

    // Each step replaces `image` with its result; false when libvips failed.
    auto step = [&image](auto&& operation) {
        VipsImage* out = nullptr;
        if (operation(image.get(), &out) != 0 || !out)
            return false;
        image.reset(out);
        return true;
    };

    // Eight-bit sRGB first (grey, 16-bit, CMYK and the like), alpha kept.
    if (vips_colourspace_issupported(image.get())
        && (vips_image_guess_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB
            || vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR)
        && !step([](VipsImage* in, VipsImage** out) {
               return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
           }))
        return _Outcome::Failed;
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR
        && !step([](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }))
        return _Outcome::Failed;

    // Transparent parts show the dark background. Flattening before the
    // shrink keeps transparent colours from bleeding into the edges.
    if (vips_image_hasalpha(image.get())) {
        const int colour_bands = std::clamp(vips_image_get_bands(image.get()) - 1, 1, 4);
        const bool flattened = step([colour_bands](VipsImage* in, VipsImage** out) {
            double background[4] = {COVER_BACKGROUND, COVER_BACKGROUND, COVER_BACKGROUND, COVER_BACKGROUND};
            VipsArrayDouble* bg = vips_array_double_new(background, colour_bands);
            const int status = vips_flatten(in, out, "background", bg, nullptr);
            vips_area_unref(VIPS_AREA(bg));
            return status;
        });
        if (!flattened)
            return _Outcome::Failed;
    }
    const int bands = vips_image_get_bands(image.get());
    if (bands == 1 || bands == 2) {
        const bool joined =
            step([](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, nullptr); })
            && step([](VipsImage* in, VipsImage** out) {
                   VipsImage* parts[3] = {in, in, in};
                   return vips_bandjoin(parts, out, 3, nullptr);
               });
        if (!joined)
            return _Outcome::Failed;
    } else if (bands > 3
               && !step([](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); })) {
        return _Outcome::Failed;
    }

    // Lanczos into the box. The box is square, so the size is the same
    // before or after the EXIF turn.
    const int now_w = vips_image_get_width(image.get());
    const int now_h = vips_image_get_height(image.get());
    if (now_w != out_w || now_h != out_h) {
        const double hscale = double(out_w) / now_w;
        const double vscale = double(out_h) / now_h;
        if (!step([hscale, vscale](VipsImage* in, VipsImage** out) {
                return vips_resize(in, out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
            }))
            return _Outcome::Failed;
    }
    // The small result is held in memory so it can be turned freely; the
    // turn needs random access that a streamed source cannot give.
    {
        VipsImage* small = vips_image_copy_memory(image.get());
        if (!small)
            return _Outcome::Failed;
        image.reset(small);
    }
    if (!step([](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); })
        || !step([](VipsImage* in, VipsImage** out) {
               return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
           }))
        return _Outcome::Failed;
    out_w = vips_image_get_width(image.get());
    out_h = vips_image_get_height(image.get());

    // The pixels are in memory from here on: whatever fails now is ours.
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", COVER_JPEG_QUALITY, "optimize_coding", TRUE,
                             "strip", TRUE, nullptr)
        || !buffer)
        return _Outcome::DestinationFailed;
    std::unique_ptr<void, decltype(&g_free)> owned(buffer, &g_free);
    cleaned.jpeg = QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
    cleaned.width = out_w;
    cleaned.height = out_h;
    return _Outcome::Cleaned;
}

// Writes a cleaned cover beside its destination, checks what actually reached
// the disk (not what we meant to write), then renames it over the
// destination: a reader (the card grid, during a scan) sees the old file or
// the new one, never half of one.
_Outcome _write_cleaned(const _Cleaned& cleaned, const QString& destination)
{
    if (!_make_last_folder_level(destination))
        return _Outcome::DestinationFailed;
    const QString partial = destination + QStringLiteral(".part");
    bool written = false;
    {
        QFile file(partial);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            written = file.write(cleaned.jpeg) == cleaned.jpeg.size();
            file.close();
            written = written && file.error() == QFileDevice::NoError;
        }
    }
    JpegFrameInfo frame;
    if (!written || !jpeg_file_structure_ok(partial, &frame) || frame.width != cleaned.width
        || frame.height != cleaned.height || frame.components != 3 || !_frame_fits(frame)) {
        QFile::remove(partial);
        return _Outcome::DestinationFailed;
    }
    std::error_code error;
    std::filesystem::rename(QFileInfo(partial).filesystemFilePath(), QFileInfo(destination).filesystemFilePath(),
                            error);
    if (error) {
        QFile::remove(partial);
        return _Outcome::DestinationFailed;
    }
    return _Outcome::Written;
}

// Gives `destination` the cleaned picture as another name of `first`, a file
// of ours that already holds exactly these bytes: identical pictures (every
// track of an album carrying the album's cover) are one file on disk. False
// when `first` changed or the file system has no hard links; the caller then
// writes a copy.
bool _link_cleaned(const QString& first, const _Cleaned& cleaned, const QString& destination)
{
    if (first.isEmpty() || first == destination || !_make_last_folder_level(destination))
        return false;
    {
        QFile held(first);
        if (held.size() != cleaned.jpeg.size() || !held.open(QIODevice::ReadOnly) || held.readAll() != cleaned.jpeg)
            return false;
    }
    const QString partial = destination + QStringLiteral(".part");
    QFile::remove(partial);
    std::error_code error;
    std::filesystem::create_hard_link(QFileInfo(first).filesystemFilePath(), QFileInfo(partial).filesystemFilePath(),
                                      error);
    if (error)
        return false;
    // A rename, as for a written cover: readers see the old file or the new one.
    std::filesystem::rename(QFileInfo(partial).filesystemFilePath(), QFileInfo(destination).filesystemFilePath(),
                            error);
    if (error) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

}  // namespace

namespace {
// Writes the list, sorted by code point, indented, as UTF-8 without a final
// newline; called with g_invalid_file_mutex held.
void _write_invalid_list(const QSet<QString>& paths)
{
    try {
        QStringList sorted(paths.begin(), paths.end());
        std::sort(sorted.begin(), sorted.end(), _code_point_less);
        QString text = QStringLiteral("[");
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            text.append(i == 0 ? QLatin1String("\n  ") : QLatin1String(",\n  "));
            _append_json_string(text, sorted.at(i));
        }
        text.append(sorted.isEmpty() ? QLatin1String("]") : QLatin1String("\n]"));

        // Written beside the target and renamed over it, so a crash never
        // leaves half a list.
        QSaveFile file(g_settings.invalid_covers_file);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(text.toUtf8());
        file.commit();
    } catch (...) {
    }
}

// The digest a picture is remembered by: the SHA-256 of all its bytes (not
// only the head the cache name reads), and its size. OpenSSL's, since it
// uses the processor's SHA instructions: Qt's own SHA-1 took more time than
// everything else a track with an already cleaned picture costs.
QByteArray _picture_digest(const QByteArray& picture)
{
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!sha256 || !EVP_Digest(picture.constData(), static_cast<size_t>(picture.size()), digest, &length, sha256, nullptr))
        throw std::runtime_error("SHA-256");
    QByteArray key(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
    const qint64 size = picture.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    return key;
}
}  // namespace

struct CoverMemo::State {
    // What became of one picture. Only the source's own outcomes are kept:
    // an encoder failure is ours and is tried again.
    struct Entry {
        bool ready = false;  // false while a thread cleans it
        _Outcome outcome = _Outcome::Failed;
        _Cleaned cleaned;
        quint64 last_use = 0;
        QString file;  // a cover file written with `cleaned`, once there is one
    };

    // Remembers where the picture of `key` was written, for the next
    // destination of the same picture to link to.
    void remember_file(const QByteArray& key, const QString& destination)
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto it = entries.find(key);
        if (it != entries.end() && it->ready && it->file.isEmpty())
            it->file = destination;
    }

    int max_entries = 0;
    qint64 max_bytes = 0;
    mutable std::mutex mutex;
    std::condition_variable settled;
    QHash<QByteArray, Entry> entries;
    qint64 bytes = 0;
    quint64 clock = 0;
    Counts counts;

    // Drops the least recently used settled entries until the budget holds.
    void trim()
    {
        while (entries.size() > max_entries || bytes > max_bytes) {
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->ready && (oldest == entries.end() || it->last_use < oldest->last_use))
                    oldest = it;
            if (oldest == entries.end())
                return;
            bytes -= oldest->cleaned.jpeg.size();
            entries.erase(oldest);
        }
    }
};

CoverMemo::CoverMemo(int max_entries, qint64 max_bytes) : state_(std::make_unique<State>())
{
    state_->max_entries = std::max(1, max_entries);
    state_->max_bytes = std::max<qint64>(0, max_bytes);
}

CoverMemo::~CoverMemo() = default;

CoverMemo::Counts CoverMemo::counts() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->counts;
}

namespace {
// Cleans picture bytes into `destination`, or takes the outcome of the same
// bytes from the memo. A thread that finds the picture being cleaned by
// another waits for it; the cleaning thread writes its file before the others
// are let go, so they link to that file rather than write copies of it.
_Outcome _clean_bytes_into(const QByteArray& bytes, CoverMemo::State* memo, const QString& destination)
{
    _Cleaned cleaned;
    auto clean_now = [&] {
        // libvips reads the bytes in place; `bytes` outlives the source.
        _SourcePtr source(vips_source_new_from_memory(bytes.constData(), static_cast<size_t>(bytes.size())));
        return source ? _clean(source.get(), cleaned) : _Outcome::Failed;
    };
    auto write = [&](const QString& same_picture_file) {
        return _link_cleaned(same_picture_file, cleaned, destination) ? _Outcome::Written
                                                                     : _write_cleaned(cleaned, destination);
    };
    if (!memo) {
        const _Outcome outcome = clean_now();
        return outcome == _Outcome::Cleaned ? write(QString()) : outcome;
    }

    const QByteArray key = _picture_digest(bytes);
    {
        std::unique_lock<std::mutex> guard(memo->mutex);
        for (;;) {
            auto it = memo->entries.find(key);
            if (it == memo->entries.end()) {
                memo->entries.insert(key, CoverMemo::State::Entry{});
                break;  // ours to clean
            }
            if (it->ready) {
                it->last_use = ++memo->clock;
                ++memo->counts.reused;
                cleaned = it->cleaned;
                const _Outcome outcome = it->outcome;
                const QString same_picture_file = it->file;
                guard.unlock();
                if (outcome != _Outcome::Cleaned)
                    return outcome;
                const _Outcome written = write(same_picture_file);
                if (written == _Outcome::Written && same_picture_file.isEmpty())
                    memo->remember_file(key, destination);
                return written;
            }
            memo->settled.wait(guard);
        }
    }

    // Whatever happens, the entry is settled or withdrawn, so no waiter
    // waits forever.
    _Outcome outcome = _Outcome::DestinationFailed;
    bool written = false;
    struct Settle {
        CoverMemo::State* memo;
        const QByteArray& key;
        const _Outcome& outcome;
        const _Cleaned& cleaned;
        const bool& written;
        const QString& destination;
        ~Settle()
        {
            {
                std::lock_guard<std::mutex> guard(memo->mutex);
                auto it = memo->entries.find(key);
                if (it != memo->entries.end()) {
                    if (outcome == _Outcome::Cleaned || outcome == _Outcome::Refused || outcome == _Outcome::Failed) {
                        it->ready = true;
                        it->outcome = outcome;
                        it->cleaned = outcome == _Outcome::Cleaned ? cleaned : _Cleaned{};
                        it->file = written ? destination : QString();
                        it->last_use = ++memo->clock;
                        memo->bytes += it->cleaned.jpeg.size();
                        ++memo->counts.cleaned;
                        memo->trim();
                    } else {
                        memo->entries.erase(it);
                    }
                }
            }
            memo->settled.notify_all();
        }
    } settle{memo, key, outcome, cleaned, written, destination};
    outcome = clean_now();
    if (outcome != _Outcome::Cleaned)
        return outcome;
    const _Outcome result = write(QString());
    written = result == _Outcome::Written;
    return result;
}

// The pipeline for one source into one destination, the destination's lock
// already held.
QString _normalize(const CoverSource& source, const QString& destination, CoverMemo::State* memo)
{
    const QString* file = std::get_if<QString>(&source);
    QString source_text;
    try {
        _Outcome outcome = _Outcome::Refused;
        _Cleaned cleaned;
        if (file) {
            source_text = path_text(*file);
            if (source_text.isEmpty() || is_invalid_cover(source_text))
                return QString();
            // Asked by the system's name; anything but a file (a pipe, a
            // folder) is a bad picture and has no size to read.
            const PathKind kind = path_kind(source_text);
            if (kind == PathKind::None)
                return QString();
            const std::optional<FileStamp> info = kind == PathKind::File ? read_file_stamp(source_text) : std::nullopt;
            const qint64 size = info ? info->size : 0;
            if (size <= COVER_SIZE_FLOOR || size > MAX_COVER_SOURCE_BYTES) {
                mark_invalid_cover(source_text);
                return QString();
            }
            if (g_vips_ready) {
                const QByteArray name = _native_file_name(source_text);
                _SourcePtr vsource(vips_source_new_from_file(name.constData()));
                outcome = vsource ? _clean(vsource.get(), cleaned) : _Outcome::Failed;
            }
        } else if (g_vips_ready) {
            outcome = _clean_bytes_into(std::get<QByteArray>(source), memo, destination);
        }
        if (g_vips_ready)
            vips_error_clear();
        if (outcome == _Outcome::Cleaned)
            outcome = _write_cleaned(cleaned, destination);

        if (outcome == _Outcome::Written)
            return path_text(destination);
        if (outcome == _Outcome::Failed && file)
            mark_invalid_cover(source_text);
        if (outcome == _Outcome::DestinationFailed)
            g_cover_write_failures.fetch_add(1, std::memory_order_relaxed);
        return QString();
    } catch (...) {
        // An exception is our fault, not the picture's: it is not listed.
        g_cover_write_failures.fetch_add(1, std::memory_order_relaxed);
        return QString();
    }
}
}  // namespace

quint64 cover_write_failures() { return g_cover_write_failures.load(std::memory_order_relaxed); }

const CoverSettings& cover_settings() { return g_settings; }

void set_cover_settings(const CoverSettings& settings)
{
    g_settings = settings;
    g_covers_dir_absolute = QDir::cleanPath(QDir(settings.covers_dir).absolutePath());
    QSet<QString> listed = read_invalid_covers();
    std::lock_guard<std::mutex> guard(g_invalid_mutex);
    g_invalid_covers = std::move(listed);
}

void init_cover_pipeline(const char* argv0, const CoverSettings& settings)
{
    if (!g_vips_ready) {
        if (VIPS_INIT(argv0 ? argv0 : "velora_music_rizad") != 0) {
            std::fprintf(stderr, "libvips : %s\n", vips_error_buffer());
            vips_error_clear();
        } else {
            // A replaced folder image must be read again, never served from
            // libvips' operation cache.
            vips_cache_set_max(0);
            // Keep the loaders libvips itself marks as unsafe for untrusted
            // input away from covers.
            vips_block_untrusted_set(TRUE);
            // The scan already cleans several pictures at once, one per
            // worker. libvips' own pool of threads per operation only added
            // threads, each with a malloc arena of its own: at two workers it
            // more than doubled the scan's resident memory, and was slower.
            vips_concurrency_set(1);
            g_vips_ready = true;
#if defined(__GLIBC__)
            // Each picture takes and frees buffers of a few MB (decoded
            // lines, the small image, the encoded JPEG, the tag's bytes).
            // glibc's moving thresholds give most of them back to the system
            // and fault them in again for the next picture: a fifth of a
            // scan's processor time. Fixed thresholds, within the range glibc
            // itself reaches, keep them in the heap.
            mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
            mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
            // With those thresholds every arena keeps its few MB, and glibc
            // gives each new thread one of its own, up to 8 per core: a scan
            // (its workers, the loudness pass on every core, the grid's
            // cover threads) held 290 MB at its peak on 15 cores. Four
            // arenas shared by all threads: 220 MB, 12 % slower.
            mallopt(M_ARENA_MAX, 4);
#endif
        }
    }
    set_cover_settings(settings);
}

QSet<QString> read_invalid_covers()
{
    QSet<QString> paths;
    QFile file(g_settings.invalid_covers_file);
    if (g_settings.invalid_covers_file.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        return paths;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return paths;
    // Elements that are not strings cannot be paths; they are skipped.
    for (const QJsonValue& value : doc.array())
        if (value.isString())
            paths.insert(value.toString());
    return paths;
}

void save_invalid_covers(const QSet<QString>& paths)
{
    std::lock_guard<std::mutex> guard(g_invalid_file_mutex);
    _write_invalid_list(paths);
}

QSet<QString> invalid_covers()
{
    std::lock_guard<std::mutex> guard(g_invalid_mutex);
    return g_invalid_covers;
}

bool is_invalid_cover(const QString& path)
{
    std::lock_guard<std::mutex> guard(g_invalid_mutex);
    return g_invalid_covers.contains(path);
}

void forget_invalid_covers()
{
    std::lock_guard<std::mutex> guard(g_invalid_mutex);
    g_invalid_covers.clear();
}

void mark_invalid_cover(const QString& path)
{
    if (path.isEmpty())
        return;
    try {
        const QString text = path_text(path);
        {
            std::lock_guard<std::mutex> guard(g_invalid_mutex);
            g_invalid_covers.insert(text);
        }
        std::lock_guard<std::mutex> turn(g_invalid_file_mutex);
        _write_invalid_list(invalid_covers());
    } catch (...) {
    }
}

QString safe_cover_name(const QString& cover_file_path)
{
    return _cache_name(_utf8_dropping_unencodable(path_text(cover_file_path)));
}

QString safe_cover_name_from_bytes(const QString& audio_path, const QByteArray& picture)
{
    return _cache_name(_utf8_dropping_unencodable(path_text(audio_path)) + picture.left(PICTURE_PREFIX_BYTES));
}

QString normalize_cover_image(const CoverSource& source, const QString& destination, CoverMemo* memo)
{
    try {
        const _FileLock lock(destination);
        return _normalize(source, destination, memo ? memo->state_.get() : nullptr);
    } catch (...) {
        return QString();
    }
}

QString sanitize_cover_file(const QString& path)
{
    if (path.isEmpty())
        return QString();
    try {
        const QString text = path_text(path);
        if (is_invalid_cover(text))
            return QString();

        // Fast path for covers we wrote: one open gives existence and size,
        // then one walk over the bytes checks the structure. Our files are
        // replaced by a rename, so this sees a whole file even while a scan
        // rewrites it.
        if (_has_jpeg_suffix(text) && _directly_in_covers_dir(text)) {
            JpegFrameInfo frame;
            const JpegFileCheck own = check_jpeg_file(text, COVER_SIZE_FLOOR, &frame);
            if (!own.exists)
                return QString();
            if (own.size > COVER_SIZE_FLOOR) {
                if (own.ok && _frame_fits(frame))
                    return text;
                mark_invalid_cover(text);
                return QString();
            }
        }
        if (!path_exists(text))
            return QString();
        const std::optional<FileStamp> source = read_file_stamp(text);  // none for a pipe: refused below

        const QString cache = safe_cover_name(text);
        // From the look at the cache to its rewrite, no other thread touches
        // it; one waiting for it then finds it made.
        const _FileLock lock(cache);
        JpegFrameInfo frame;
        const JpegFileCheck cached = check_jpeg_file(cache, -1, &frame);
        if (cached.exists) {
            // The cache is named after the source's path alone, so a folder
            // image replaced under the same name shows only by its time.
            const bool stale = !source || source->mtime_ms > cached.modified_ms;
            const bool sound = cached.ok && _frame_fits(frame);
            if (sound && !stale)
                return cache;
            if (!sound)
                QFile::remove(cache);
        }
        return _normalize(text, cache, nullptr);
    } catch (...) {
        return QString();
    }
}

QString find_folder_cover(const QString& audio_path)
{
    try {
        const QString folder = QFileInfo(path_text(audio_path)).path();
        for (const char* name : FOLDER_COVER_NAMES) {
            const QString found =
                sanitize_cover_file(path_text(folder + QLatin1Char('/') + QLatin1String(name)));
            if (!found.isEmpty())
                return found;
        }

        // One picture alone in the folder is taken as its cover, whatever
        // its name; with two or more we cannot tell which one is the front.
        QDir dir(folder);
        QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
        if (FILE_NAMES_CASE_SENSITIVE)
            filters |= QDir::CaseSensitive;
        QStringList matches;
        for (const char* pattern : FOLDER_IMAGE_PATTERNS) {
            matches += dir.entryList(QStringList{QLatin1String(pattern)}, filters, QDir::NoSort);
            if (matches.size() > 1)
                return QString();
        }
        if (matches.size() == 1)
            return sanitize_cover_file(path_text(dir.filePath(matches.first())));
        return QString();
    } catch (...) {
        return QString();
    }
}
