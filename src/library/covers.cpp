// libvips pulls in GLib, whose headers use "signals" as a name; it must come
// before any Qt header defines that word as a macro.
#include <vips/vips.h>

#include "library/covers.h"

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
#include <cmath>
#include <cstdio>
#include <memory>

#include "library/jpeg_check.h"
#include "library/native_names.h"
#include "library/path_text.h"

const qint64 MAX_COVER_SOURCE_BYTES = 20971520;
const qint64 MAX_COVER_PIXELS = 35000000;
QSet<QString> INVALID_COVERS;

namespace {
CoverSettings g_settings;
}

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

bool g_vips_ready = false;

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
    return VIPS_FILE_NAMES_ARE_UTF8 ? path.toUtf8() : QFile::encodeName(path);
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
    return QDir(folder_info.absolutePath()).mkdir(folder_info.fileName());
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
    static QString cached_for;
    static QString covers_abs;
    if (cached_for != g_settings.covers_dir || covers_abs.isEmpty()) {
        cached_for = g_settings.covers_dir;
        covers_abs = QDir::cleanPath(QDir(g_settings.covers_dir).absolutePath());
    }
    const QString parent = QFileInfo(text).absolutePath();
    return parent == covers_abs;
}

// Failed blames the source (it would not open or decode) and lists it.
// DestinationFailed is our side: the covers folder, a full disk, our own
// file read back wrong. The source is fine and is tried again next time.
enum class _Outcome { Written, Refused, Failed, DestinationFailed };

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
int _jpeg_shrink_on_load(int w, int h)
{
    const double factor = double(std::max(w, h)) / COVER_BOX;
    if (factor >= 16)
        return 8;
    if (factor >= 8)
        return 4;
    if (factor >= 4)
        return 2;
    return 1;
}

_Outcome _decode_and_write(VipsSource* source, const QString& destination)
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
        const int shrink = _jpeg_shrink_on_load(int(src_w), int(src_h));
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
    if (!_make_last_folder_level(destination))
        return _Outcome::DestinationFailed;
    const QByteArray dest_name = _native_file_name(destination);
    if (vips_jpegsave(image.get(), dest_name.constData(), "Q", COVER_JPEG_QUALITY, "optimize_coding", TRUE, "strip",
                      TRUE, nullptr))
        return _Outcome::DestinationFailed;
    image.reset();

    // Check what actually reached the disk, not what we meant to write.
    JpegFrameInfo frame;
    if (!jpeg_file_structure_ok(destination, &frame) || frame.width != out_w || frame.height != out_h
        || frame.components != 3 || !_frame_fits(frame))
        return _Outcome::DestinationFailed;
    return _Outcome::Written;
}

}  // namespace

const CoverSettings& cover_settings() { return g_settings; }

void set_cover_settings(const CoverSettings& settings)
{
    g_settings = settings;
    INVALID_COVERS = read_invalid_covers();
}

void init_cover_pipeline(const char* argv0, const CoverSettings& settings)
{
    if (!g_vips_ready) {
        if (VIPS_INIT(argv0 ? argv0 : "velora_music_rizad") != 0) {
            std::fprintf(stderr, "libvips : %s\n", vips_error_buffer());
            vips_error_clear();
        } else {
            g_vips_ready = true;
            // A replaced folder image must be read again, never served from
            // libvips' operation cache.
            vips_cache_set_max(0);
            // Keep the loaders libvips itself marks as unsafe for untrusted
            // input away from covers.
            vips_block_untrusted_set(TRUE);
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

void mark_invalid_cover(const QString& path)
{
    if (path.isEmpty())
        return;
    try {
        INVALID_COVERS.insert(path_text(path));
        save_invalid_covers(INVALID_COVERS);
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

QString normalize_cover_image(const CoverSource& source, const QString& destination)
{
    const QString* file = std::get_if<QString>(&source);
    QString source_text;
    try {
        _SourcePtr vsource;
        if (file) {
            source_text = path_text(*file);
            if (source_text.isEmpty() || INVALID_COVERS.contains(source_text))
                return QString();
            const QFileInfo info(source_text);
            if (!info.exists())
                return QString();
            if (info.size() <= COVER_SIZE_FLOOR || info.size() > MAX_COVER_SOURCE_BYTES) {
                mark_invalid_cover(source_text);
                return QString();
            }
            if (g_vips_ready) {
                const QByteArray name = _native_file_name(source_text);
                vsource.reset(vips_source_new_from_file(name.constData()));
            }
        } else if (g_vips_ready) {
            const QByteArray& bytes = std::get<QByteArray>(source);
            // libvips reads the bytes in place; `source` outlives the source.
            vsource.reset(vips_source_new_from_memory(bytes.constData(), static_cast<size_t>(bytes.size())));
        }

        _Outcome outcome = _Outcome::Refused;
        if (!g_vips_ready)
            outcome = _Outcome::Refused;
        else if (!vsource)
            outcome = _Outcome::Failed;
        else
            outcome = _decode_and_write(vsource.get(), destination);
        if (g_vips_ready)
            vips_error_clear();

        if (outcome == _Outcome::Written)
            return path_text(destination);
        if (outcome == _Outcome::Failed && file)
            mark_invalid_cover(source_text);
        return QString();
    } catch (...) {
        // An exception is our fault, not the picture's: it is not listed.
        return QString();
    }
}

QString sanitize_cover_file(const QString& path)
{
    if (path.isEmpty())
        return QString();
    try {
        const QString text = path_text(path);
        if (INVALID_COVERS.contains(text))
            return QString();

        // Fast path for covers we wrote: one open gives existence and size,
        // then one walk over the bytes checks the structure.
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
        const QFileInfo source(text);
        if (!source.exists())
            return QString();

        const QString cache = safe_cover_name(text);
        JpegFrameInfo frame;
        const JpegFileCheck cached = check_jpeg_file(cache, -1, &frame);
        if (cached.exists) {
            // The cache is named after the source's path alone, so a folder
            // image replaced under the same name shows only by its time.
            const bool stale = source.lastModified().toMSecsSinceEpoch() > cached.modified_ms;
            const bool sound = cached.ok && _frame_fits(frame);
            if (sound && !stale)
                return cache;
            if (!sound)
                QFile::remove(cache);
        }
        return normalize_cover_image(text, cache);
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
