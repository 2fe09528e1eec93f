// Cover pipeline against real libvips and real files: every fixture is made
// here, with libvips or by hand.
#include <vips/vips.h>  // before Qt: GLib uses "signals" as a name

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "library/covers/covers.h"
#include "library/covers/jpeg_check.h"
#include "support/helpers.h"

// Readable failure messages for paths.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Channel values from 0 to 255, held as int so painters can compute freely; make_image narrows
// them to bytes. Grey images take their level from r and ignore g and b.
struct Rgba {
    int r, g, b, a;
};
using Painter = std::function<Rgba(int x, int y)>;

// An 8-bit image with `bands` channels (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA).
VipsImage* make_image(int w, int h, int bands, const Painter& paint)
{
    // Pixels lie row by row with their channels side by side. Widening to size_t before
    // multiplying keeps a large width times height from overflowing int.
    std::vector<unsigned char> pixels(size_t(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = paint(x, y);
            unsigned char* p = &pixels[(size_t(y) * w + x) * bands];
            if (bands <= 2) {
                p[0] = static_cast<unsigned char>(c.r);
                if (bands == 2)
                    p[1] = static_cast<unsigned char>(c.a);
            } else {
                p[0] = static_cast<unsigned char>(c.r);
                p[1] = static_cast<unsigned char>(c.g);
                p[2] = static_cast<unsigned char>(c.b);
                if (bands == 4)
                    p[3] = static_cast<unsigned char>(c.a);
            }
        }
    // libvips takes its own copy, because the vector dies when the function returns. The caller
    // owns the reference handed back and must release it with g_object_unref.
    VipsImage* img = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, bands, VIPS_FORMAT_UCHAR);
    // Raw pixels carry no colour meaning, so it is stated here; the savers and colour conversions
    // go by it.
    img->Type = bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    return img;
}

// A fixed hash of the position, so each run paints the same picture. Unsigned arithmetic wraps by
// definition, and the three low bytes become the channels: x=1, y=0 gives v = 0x9E3779B1, hence
// r=177, g=121, b=55. Detail this fine compresses badly, which leaves plenty of scan data for the
// tests that cut files short.
Rgba noise(int x, int y)
{
    const unsigned v = unsigned(x) * 2654435761u ^ unsigned(y) * 40503u;
    return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), 255};
}

Rgba flat(int, int) { return {90, 140, 200, 255}; }

// Saves with libvips; the suffix picks the format.
void save(VipsImage* img, const QString& path, const char* options = "")
{
    // libvips reads save options from the end of the file name, so they are simply appended to it.
    const QByteArray target = QFile::encodeName(path) + options;
    ASSERT_EQ(vips_image_write_to_file(img, target.constData(), nullptr), 0) << vips_error_buffer();
}

QByteArray make_jpeg_bytes(int w, int h, const Painter& paint = flat)
{
    VipsImage* img = make_image(w, h, 3, paint);
    void* buf = nullptr;
    size_t len = 0;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(vips_jpegsave_buffer(img, &buf, &len, "Q", 90, nullptr), 0);
    // The bytes are copied before the buffer, which libvips allocated through GLib, goes back with
    // g_free.
    QByteArray bytes(static_cast<const char*>(buf), qsizetype(len));
    g_free(buf);
    g_object_unref(img);
    return bytes;
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT leaves only this helper, not the test that called it; the failure is recorded, but
    // the caller carries on with its next line.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as a file of no bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void set_modified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    // setFileTime needs an open file, and ReadWrite opens it without emptying it, which WriteOnly
    // would do.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

void write_jpeg(const QString& path, int w, int h, const Painter& paint = flat)
{
    write_bytes(path, make_jpeg_bytes(w, h, paint));
}

// Holds the one reference to a decoded picture and releases it at the end of the scope. It must
// not be copied, or two destructors would release the same reference. Use a new one for each call
// of decode, which overwrites img without releasing an earlier picture.
struct Decoded {
    int width = 0, height = 0, bands = 0;
    VipsImage* img = nullptr;
    ~Decoded()
    {
        if (img)
            g_object_unref(img);
    }
    std::vector<double> at(int x, int y) const
    {
        double* v = nullptr;
        int n = 0;
        // A point outside the picture gives an empty vector, which expect_colour then reports
        // through its size check.
        if (vips_getpoint(img, &v, &n, x, y, nullptr))
            return {};
        std::vector<double> out(v, v + n);
        g_free(v);
        return out;
    }
};

// Our own output, decoded fully so a broken file cannot pass.
void decode(const QString& path, Decoded& d)
{
    ASSERT_FALSE(path.isEmpty());
    // With fail_on at the warning level, libvips turns damage it would otherwise pass over, such
    // as missing data, into an error.
    VipsImage* img = vips_image_new_from_file(QFile::encodeName(path).constData(), "fail_on", VIPS_FAIL_ON_WARNING,
                                              nullptr);
    ASSERT_NE(img, nullptr) << vips_error_buffer();
    // Opening a file reads little more than its header. Copying to memory decodes every pixel, so
    // damage further down shows up here.
    VipsImage* mem = vips_image_copy_memory(img);
    // The memory copy has its own reference, so the one from opening the file can go at once, even
    // when the copy failed.
    g_object_unref(img);
    ASSERT_NE(mem, nullptr) << vips_error_buffer();
    d.img = mem;
    d.width = vips_image_get_width(mem);
    d.height = vips_image_get_height(mem);
    d.bands = vips_image_get_bands(mem);
}

void expect_colour(const std::vector<double>& px, int r, int g, int b, int tolerance = 4)
{
    // Must stop here on a mismatch, as the lines below index three channels. It also catches a
    // picture that still has an alpha or a single grey channel.
    ASSERT_EQ(px.size(), 3u);
    EXPECT_NEAR(px[0], r, tolerance);
    EXPECT_NEAR(px[1], g, tolerance);
    EXPECT_NEAR(px[2], b, tolerance);
}

// A valid 1 x 1 GIF (29 bytes) padded after its trailer to `size` bytes:
// the smallest real picture that can sit on either side of the size floor.
QByteArray tiny_gif(int size)
{
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end. `size` is meant to be 29 or more: 32 adds three bytes of padding, 33 adds four.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x00\x00\x00"
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                         "\x02\x02\x44\x01\x00\x3b",
                         29);
    return gif + QByteArray(size - gif.size(), 'x');
}

long peak_rss_kib()
{
    // On Linux ru_maxrss is in KiB. It is a peak that never falls, so the difference of two
    // readings tells how far the peak rose between them.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fixture for the tests on files and on the list of rejected covers. Sources are written below the
// temporary folder with src, results go to the covers folder with cover, and the paths in use are
// read from cover_settings() at each call. The member `dir` is built before SetUp runs, so each
// test starts with a folder of its own.
class Covers : public ::testing::Test {
protected:
    // Runs once, ahead of the first test and its temporary folder, so the settings passed are
    // those in force at that moment.
    static void SetUpTestSuite() { init_cover_pipeline("test_covers", cover_settings()); }
    // The rejected list is also held in memory for the whole process; without this, paths refused
    // in one test would be counted in the next.
    void SetUp() override { forget_invalid_covers(); }
    QString src(const QString& name) const { return dir.file(name); }
    QString cover(const QString& name) const { return QDir(cover_settings().covers_dir).filePath(name); }

    TempAppDir dir;
};

TEST_F(Covers, CacheNamesHashThePathTextAndThePictureHead)
{
    // Results come back with the platform's separators, so the expected folder is converted as
    // well.
    const QString covers = QDir::toNativeSeparators(cover_settings().covers_dir);
    // The name is written out and not computed, so a change in how paths are hashed fails here.
    // Such a change would give every source a new cache name and leave the files already cached
    // without a reader.
    EXPECT_EQ(safe_cover_name(QStringLiteral("/music/Étienne/folder.jpg")),
              covers + QStringLiteral("/cover_5f3142b82b67e11f.jpg"));
    // The path's normal text form is hashed, so spellings of one path agree.
    EXPECT_EQ(safe_cover_name(QStringLiteral("/music//Étienne/./folder.jpg")),
              safe_cover_name(QStringLiteral("/music/Étienne/folder.jpg")));

    // 5000 bytes, so that the picture reaches past the 4096 that take part in the name.
    QByteArray picture(5000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7) % 256);
    const QString audio = QStringLiteral("/music/Étienne/01 - Intro.mp3");
    const QString name = safe_cover_name_from_bytes(audio, picture);
    EXPECT_EQ(name, covers + QStringLiteral("/cover_0616ce7a25058028.jpg"));

    QByteArray tail_changed = picture;
    // Index 4096 is the first byte beyond the head, and changing it leaves the name as it was.
    // Index 4095, changed below, is the last byte inside: it held 4095 * 7 % 256 = 249 and becomes
    // 'z', which gives another name.
    tail_changed[4096] = 'z';
    EXPECT_EQ(safe_cover_name_from_bytes(audio, tail_changed), name);
    QByteArray head_changed = picture;
    head_changed[4095] = 'z';
    EXPECT_NE(safe_cover_name_from_bytes(audio, head_changed), name);
    // The audio path is hashed along with the picture, so two tracks with the same embedded
    // picture still get separate cache files.
    EXPECT_NE(safe_cover_name_from_bytes(QStringLiteral("/music/Étienne/02.mp3"), picture), name);

    // A lone surrogate has no UTF-8 form and is left out of the hash.
    const QString broken = QStringLiteral("/music/a") + QChar(0xD800) + QStringLiteral("b.mp3");
    EXPECT_EQ(safe_cover_name(broken), covers + QStringLiteral("/cover_83e0546540b02e41.jpg"));
}

TEST_F(Covers, RejectedListIsWrittenSortedIndentedAsUtf8WithoutFinalNewline)
{
    const QString list = cover_settings().invalid_covers_file;
    // An empty path is ignored: it neither enters the list nor creates the file.
    mark_invalid_cover(QString());
    EXPECT_FALSE(QFileInfo::exists(list)) << "nothing is written before the first rejection";

    // This character takes two UTF-16 units, the first of them below U+FF01. Sorting by unit would
    // therefore put it ahead of the fullwidth path, and sorting by code point puts it after.
    const QString emoji = QStringLiteral("/m/") + QString::fromUcs4(U"\U0001F3B5") + QStringLiteral(".png");
    const QString fullwidth = QStringLiteral("/m/") + QChar(0xFF01) + QStringLiteral(".png");
    mark_invalid_cover(QStringLiteral("/m/zz.jpg"));
    mark_invalid_cover(emoji);
    mark_invalid_cover(QStringLiteral("/m/./Été//a.jpg"));
    mark_invalid_cover(fullwidth);
    mark_invalid_cover(QStringLiteral("/m/q\"uo\\te.jpg"));
    // The same path a second time. The six non-empty calls leave five entries, which the size
    // check below confirms.
    mark_invalid_cover(QStringLiteral("/m/zz.jpg"));

    // Code point order puts U+FF01 before U+1F3B5, unlike UTF-16 order.
    const QString expected = QStringLiteral("[\n  \"/m/q\\\"uo\\\\te.jpg\",\n  \"/m/zz.jpg\",\n  \"/m/Été/a.jpg\",\n  \"")
                             + fullwidth + QStringLiteral("\",\n  \"") + emoji + QStringLiteral("\"\n]");
    EXPECT_EQ(QString::fromUtf8(read_bytes(list)), expected);
    EXPECT_TRUE(read_bytes(list).contains("Été")) << "non-ASCII is written as itself";
    // The one file left in the folder is the list itself, hidden files included in the count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // What was written reads back as the set held in memory, so a restart loses no rejection.
    EXPECT_EQ(read_invalid_covers(), invalid_covers());
    EXPECT_EQ(invalid_covers().size(), 5);

    // An empty set still writes a valid array, with no line break or indent inside.
    save_invalid_covers({});
    EXPECT_EQ(read_bytes(list), QByteArray("[]"));
}

TEST_F(Covers, RejectedListReadsOnlyAnArrayOfStrings)
{
    // Within an array the entries that are not strings are skipped and the rest kept. An object, a
    // bare string, an array left open and an empty file each give an empty set.
    const struct {
        QByteArray content;
        QSet<QString> expected;
    } cases[] = {
        {"[\"/a.jpg\", 3, null, \"/b.jpg\"]", {QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}},
        {"{\"/a.jpg\": 1}", {}},
        {"\"/a.jpg\"", {}},
        {"[\"/a.jpg\"", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        write_bytes(cover_settings().invalid_covers_file, c.content);
        EXPECT_EQ(read_invalid_covers(), c.expected) << c.content.constData();
        EXPECT_EQ(read_bytes(cover_settings().invalid_covers_file), c.content) << "a bad list is left untouched";
    }
    QFile::remove(cover_settings().invalid_covers_file);
    EXPECT_TRUE(read_invalid_covers().isEmpty());

    // The next rejection replaces a bad file with a valid array.
    write_bytes(cover_settings().invalid_covers_file, "not json");
    // Without this step the rejection would be added to the set already in memory, and the
    // unreadable file would play no part in the result.
    set_cover_settings(CoverSettings(cover_settings()));  // reads the list again
    mark_invalid_cover(QStringLiteral("/x.png"));
    EXPECT_EQ(read_bytes(cover_settings().invalid_covers_file), QByteArray("[\n  \"/x.png\"\n]"));
}

TEST_F(Covers, ShrinksIntoTheBoxKeepingTheAspectRatio)
{
    // The box is 900 by 900 and nothing is enlarged, so 600 x 400 stays as it is. Otherwise the
    // longer side becomes 900 and the other follows: 1000 x 3000 scales by 0.3 to 300 x 900, and
    // 901 x 900 gives 900 * 900 / 901 = 899.001, so 899. A side never drops below 1 pixel: 4 * 900
    // / 32784 is about 0.11 and still comes out as 1.
    const struct {
        int w, h, out_w, out_h;
    } cases[] = {
        {600, 400, 600, 400}, {900, 900, 900, 900}, {1800, 900, 900, 450},
        {1000, 3000, 300, 900}, {901, 900, 900, 899}, {4000, 3, 900, 1},
        // A JPEG decoded at 1/8 would be 0 pixels wide: libvips aborts on it.
        {4, 32784, 1, 900},
    };
    for (const auto& c : cases) {
        const QString source = src(QStringLiteral("src_%1x%2.jpg").arg(c.w).arg(c.h));
        write_jpeg(source, c.w, c.h, noise);
        const QString dest = cover(QStringLiteral("out_%1x%2.jpg").arg(c.w).arg(c.h));
        ASSERT_EQ(normalize_cover_image(source, dest), dest) << c.w << "x" << c.h;
        Decoded d;
        decode(dest, d);
        EXPECT_EQ(d.width, c.out_w) << c.w << "x" << c.h;
        EXPECT_EQ(d.height, c.out_h) << c.w << "x" << c.h;
        EXPECT_EQ(d.bands, 3);
    }
    // Extreme shapes are no ground for rejection; none of these sources may end up on the list.
    EXPECT_TRUE(invalid_covers().isEmpty());
}

// Standard luminance quantisation table, scaled the way libjpeg scales it
// for a quality setting.
std::vector<int> luminance_table_for_quality(int quality)
{
    static const int BASE[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // libjpeg's rule in whole numbers. Quality 88 gives a scale of 200 - 176 = 24, so the entry
    // 121 becomes (121 * 24 + 50) / 100 = 29; quality 87 gives 26 and turns the same entry into
    // 31.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> table;
    for (int v : BASE)
        table.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
    std::sort(table.begin(), table.end());  // compared as a multiset: zigzag order is irrelevant here
    return table;
}

TEST_F(Covers, WritesQuality88WithOptimisedHuffmanTablesAndNoMetadata)
{
    // The source is a PNG, so no quantisation table from an earlier JPEG can be mistaken for the
    // one the pipeline chose.
    const QString source = src(QStringLiteral("photo.png"));
    VipsImage* img = make_image(300, 200, 3, noise);
    save(img, source);
    g_object_unref(img);
    const QString dest = cover(QStringLiteral("q.jpg"));
    ASSERT_EQ(normalize_cover_image(source, dest), dest);

    const QByteArray jpeg = read_bytes(dest);
    std::vector<int> luminance;
    int huffman_ac_symbols = -1;
    bool has_app_segment = false;
    // Walks the header segments, starting after the two bytes of the start marker. Each segment is
    // 0xFF, a marker byte and a two-byte big-endian length that counts itself but not the marker,
    // hence the step of 2 + len.
    for (qsizetype i = 2; i + 4 < jpeg.size();) {
        const int marker = uchar(jpeg[i + 1]);
        const int len = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        // Start of scan: compressed data follows, which has no segment lengths to step over.
        if (marker == 0xDA)
            break;
        // APP1 to APP15 are where metadata such as EXIF and ICC lives. APP0 is left out of the
        // range because it holds the ordinary JFIF header.
        has_app_segment = has_app_segment || (marker >= 0xE1 && marker <= 0xEF);
        // The byte after the length packs the precision and the table number; 0x00 means 8-bit
        // entries for table 0, the luminance one. Its 64 values follow directly.
        if (marker == 0xDB && luminance.empty() && uchar(jpeg[i + 4]) == 0x00)
            for (int k = 0; k < 64; ++k)
                luminance.push_back(uchar(jpeg[i + 5 + k]));
        if (marker == 0xC4 && huffman_ac_symbols < 0) {
            // Walk the tables of this segment and find the first AC table.
            for (qsizetype p = i + 4; p < i + 2 + len;) {
                // The high half of this byte is the class, 0 for DC and 1 for AC. Sixteen counts
                // follow, one for each code length, and their sum is the number of symbols listed
                // after them.
                const int cls = uchar(jpeg[p]) >> 4;
                int count = 0;
                for (int k = 1; k <= 16; ++k)
                    count += uchar(jpeg[p + k]);
                if (cls == 1 && huffman_ac_symbols < 0)
                    huffman_ac_symbols = count;
                // One byte of class and number, 16 counts, then the symbols. A standard AC table
                // would take 17 + 162 = 179 bytes.
                p += 17 + count;
            }
        }
        i += 2 + len;
    }
    std::sort(luminance.begin(), luminance.end());
    EXPECT_EQ(luminance, luminance_table_for_quality(88));
    // The neighbouring quality must not match, which shows that the comparison can tell one step
    // of quality apart.
    EXPECT_NE(luminance, luminance_table_for_quality(87));
    // The standard AC table lists all 162 symbols; an optimised one lists
    // only the symbols this picture uses.
    EXPECT_GT(huffman_ac_symbols, 0);
    EXPECT_LT(huffman_ac_symbols, 162);
    EXPECT_FALSE(has_app_segment) << "EXIF, ICC and other metadata are stripped";
}

TEST_F(Covers, TransparentAreasAreFlattenedOntoTheBackground)
{
    // Twice as wide as high; the transparent half hides bright red.
    const QString rgba = src(QStringLiteral("wide.png"));
    VipsImage* img = make_image(2000, 1000, 4, [](int x, int) {
        return x < 1000 ? Rgba{255, 0, 0, 0} : Rgba{255, 255, 255, 255};
    });
    save(img, rgba);
    g_object_unref(img);
    const QString dest = cover(QStringLiteral("wide.jpg"));
    ASSERT_EQ(normalize_cover_image(rgba, dest), dest);
    Decoded d;
    decode(dest, d);
    EXPECT_EQ(d.width, 900);
    EXPECT_EQ(d.height, 450);
    // The halves meet at x = 450 in the output, so both samples lie far from the blurred edge.
    // Level 17 is the background; red here would mean that the alpha was dropped instead of
    // blended.
    expect_colour(d.at(100, 225), 17, 17, 17);
    expect_colour(d.at(800, 225), 255, 255, 255);

    // Grey with alpha takes the same road and still comes out as RGB.
    const QString grey_alpha = src(QStringLiteral("ga.png"));
    // Small enough to keep its size, so the edge stays at x = 20. Both halves have the same grey
    // level, and only the alpha can make the left one come out as 17.
    img = make_image(40, 20, 2, [](int x, int) { return x < 20 ? Rgba{200, 0, 0, 0} : Rgba{200, 0, 0, 255}; });
    save(img, grey_alpha);
    g_object_unref(img);
    const QString dest2 = cover(QStringLiteral("ga.jpg"));
    ASSERT_EQ(normalize_cover_image(grey_alpha, dest2), dest2);
    Decoded g;
    decode(dest2, g);
    EXPECT_EQ(g.bands, 3);
    expect_colour(g.at(5, 10), 17, 17, 17);
    expect_colour(g.at(35, 10), 200, 200, 200);
}

TEST_F(Covers, OtherColourModelsBecomeThreeChannelRgb)
{
    // Grey level 160 everywhere, in three models: 8-bit grey, 16-bit grey,
    // and CMYK (which must go through a real colour conversion).
    VipsImage* grey = make_image(64, 48, 1, [](int, int) { return Rgba{160, 0, 0, 255}; });
    save(grey, src(QStringLiteral("grey.jpg")));

    // Multiplying by 257 stretches 8 bits to 16, since 255 * 257 = 65535; level 160 becomes 41120.
    std::vector<std::uint16_t> deep(64 * 48, std::uint16_t(160 * 257));
    VipsImage* grey16 =
        vips_image_new_from_memory_copy(deep.data(), deep.size() * 2, 64, 48, 1, VIPS_FORMAT_USHORT);
    // Marks the samples as 16-bit grey; without it nothing in the raw numbers says which range
    // they cover.
    grey16->Type = VIPS_INTERPRETATION_GREY16;
    save(grey16, src(QStringLiteral("grey16.png")));

    VipsImage* cmyk = nullptr;
    VipsImage* rgb = make_image(64, 48, 3, [](int, int) { return Rgba{160, 160, 160, 255}; });
    // The CMYK source is derived from plain RGB grey, so the level expected after the way back is
    // known to be 160.
    ASSERT_EQ(vips_colourspace(rgb, &cmyk, VIPS_INTERPRETATION_CMYK, nullptr), 0) << vips_error_buffer();
    save(cmyk, src(QStringLiteral("cmyk.jpg")));
    for (VipsImage* i : {grey, grey16, rgb, cmyk})
        g_object_unref(i);

    for (const char* name : {"grey.jpg", "grey16.png", "cmyk.jpg"}) {
        const QString dest = cover(QStringLiteral("out_") + QLatin1String(name) + QStringLiteral(".jpg"));
        ASSERT_EQ(normalize_cover_image(src(QLatin1String(name)), dest), dest) << name;
        Decoded d;
        decode(dest, d);
        EXPECT_EQ(d.bands, 3) << name;
        EXPECT_EQ(d.width, 64) << name;
        // expect_colour does not know which file it is looking at, so the trace adds the name to
        // its failures.
        SCOPED_TRACE(name);
        // Twice the usual tolerance, as the CMYK picture goes through two colour conversions and
        // two lossy saves.
        expect_colour(d.at(40, 10), 160, 160, 160, 8);
    }
}

TEST_F(Covers, ExifOrientationIsAppliedSoThePictureStandsUpright)
{
    // Stored sideways: red on the left, blue on the right. Orientation 6
    // means "turn 90 degrees clockwise", which brings red to the top.
    VipsImage* img = make_image(200, 100, 3, [](int x, int) {
        return x < 100 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
    });
    // Only the tag is set; the pixels stay sideways. The JPEG saver writes the tag into the file's
    // EXIF data, where the pipeline has to find it.
    vips_image_set_int(img, VIPS_META_ORIENTATION, 6);
    const QString source = src(QStringLiteral("sideways.jpg"));
    save(img, source);
    g_object_unref(img);

    const QString dest = cover(QStringLiteral("upright.jpg"));
    ASSERT_EQ(normalize_cover_image(source, dest), dest);
    Decoded d;
    decode(dest, d);
    // A quarter turn swaps the sides, 200 x 100 becoming 100 x 200.
    EXPECT_EQ(d.width, 100);
    EXPECT_EQ(d.height, 200);
    // The tolerance is wide because strong colours shift in two JPEG saves; the point is only that
    // red is at the top and blue at the bottom.
    expect_colour(d.at(50, 20), 255, 0, 0, 40);
    expect_colour(d.at(50, 180), 0, 0, 255, 40);
}

TEST_F(Covers, TruncatedPicturesDecodeAsFarAsTheirDataGoes)
{
    const QByteArray whole = make_jpeg_bytes(600, 400, noise);
    // Keeps the first 60 percent of the bytes: the header is whole and declares all 400 rows,
    // while the data for the lower ones is gone.
    const QByteArray cut = whole.left(whole.size() * 6 / 10);

    const QString source = src(QStringLiteral("cut.jpg"));
    write_bytes(source, cut);
    const QString dest = cover(QStringLiteral("cut_file.jpg"));
    EXPECT_EQ(normalize_cover_image(source, dest), dest);
    Decoded d;
    // decode fails on damage, so this also shows that the cover made from a cut source is itself a
    // complete file, at the full declared size.
    decode(dest, d);
    EXPECT_EQ(d.width, 600);
    EXPECT_EQ(d.height, 400);

    const QString from_bytes = cover(QStringLiteral("cut_bytes.jpg"));
    EXPECT_EQ(normalize_cover_image(cut, from_bytes), from_bytes);

    // PNG takes the same road.
    const QString png = src(QStringLiteral("whole.png"));
    VipsImage* img = make_image(300, 200, 3, noise);
    save(img, png);
    g_object_unref(img);
    const QByteArray png_bytes = read_bytes(png);
    const QString cut_png = src(QStringLiteral("cut.png"));
    write_bytes(cut_png, png_bytes.left(png_bytes.size() / 2));
    const QString png_dest = cover(QStringLiteral("cut_png.jpg"));
    EXPECT_EQ(normalize_cover_image(cut_png, png_dest), png_dest);
    // A cut picture still gives a cover, so its path must not be listed, or it would be refused
    // from then on.
    EXPECT_TRUE(invalid_covers().isEmpty());
}

TEST_F(Covers, PixelLimitIsCheckedOnTheHeaderAndNeverRecorded)
{
    const QByteArray small = make_jpeg_bytes(64, 64, noise);
    const long rss_before = peak_rss_kib();

    // A few kilobytes that claim 60000 x 60000 pixels: refused from the
    // header, from a file and from bytes alike.
    const QByteArray bomb = with_declared_size(small, 60000, 60000);
    // Proves that the bytes really are few, so that the refusal comes from the declared size and
    // not from the file's length.
    ASSERT_LT(bomb.size(), 16 * 1024);
    const QString bomb_file = src(QStringLiteral("bomb.jpg"));
    write_bytes(bomb_file, bomb);
    EXPECT_EQ(normalize_cover_image(bomb_file, cover(QStringLiteral("bomb.jpg"))), QString());
    EXPECT_EQ(normalize_cover_image(bomb, cover(QStringLiteral("bomb2.jpg"))), QString());
    EXPECT_FALSE(QFileInfo::exists(cover(QStringLiteral("bomb.jpg"))));
    // Decoding 60000 x 60000 in three channels would take 10.8 billion bytes, far beyond the 64
    // MiB allowed here.
    EXPECT_LT(peak_rss_kib() - rss_before, 64 * 1024) << "no pixel buffer was allocated";

    // One pixel over the limit is refused at every attempt, never listed.
    const QString over = src(QStringLiteral("over.jpg"));
    // 7001 * 5000 = 35,005,000 pixels, one column more than the 35,000,000 allowed.
    write_bytes(over, with_declared_size(small, 7001, 5000));
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(normalize_cover_image(over, cover(QStringLiteral("over.jpg"))), QString());
    EXPECT_TRUE(invalid_covers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cover_settings().invalid_covers_file));

    // Exactly MAX_COVER_PIXELS passes; the missing data decodes as grey.
    ASSERT_EQ(7000LL * 5000, MAX_COVER_PIXELS);
    const QString exact = src(QStringLiteral("exact.jpg"));
    write_bytes(exact, with_declared_size(small, 7000, 5000));
    const QString dest = cover(QStringLiteral("exact.jpg"));
    ASSERT_EQ(normalize_cover_image(exact, dest), dest);
    Decoded d;
    decode(dest, d);
    EXPECT_EQ(d.width, 900);
    // 5000 * 900 / 7000 = 642.86, rounded to the nearest pixel.
    EXPECT_EQ(d.height, 643);
}

TEST_F(Covers, CoverFileByteLimits)
{
    // A valid JPEG padded after its end marker to an exact size.
    const QByteArray jpeg = make_jpeg_bytes(32, 32);
    // Adds zeros up to `size`, which must not be below the length of the JPEG itself. Decoders
    // stop at the end marker, so the picture stays valid.
    auto padded = [&](qint64 size) { return jpeg + QByteArray(size - jpeg.size(), '\0'); };
    // Each limit is tested on both sides: 32 bytes is refused and 33 accepted, and a file of
    // exactly MAX_COVER_SOURCE_BYTES still passes.
    const struct {
        const char* name;
        QByteArray content;
        bool accepted;
    } cases[] = {
        {"floor.gif", tiny_gif(32), false},
        {"above_floor.gif", tiny_gif(33), true},
        {"max.jpg", padded(MAX_COVER_SOURCE_BYTES), true},
        {"over_max.jpg", padded(MAX_COVER_SOURCE_BYTES + 1), false},
    };
    for (const auto& c : cases) {
        const QString source = src(QLatin1String(c.name));
        write_bytes(source, c.content);
        const QString dest = cover(QLatin1String(c.name) + QStringLiteral(".jpg"));
        EXPECT_EQ(normalize_cover_image(source, dest), c.accepted ? dest : QString()) << c.name;
        // A file refused for its byte size is listed, unlike one refused for its pixel count.
        EXPECT_EQ(invalid_covers().contains(QDir::toNativeSeparators(source)), !c.accepted) << c.name;
    }

    // Embedded pictures have no byte limit and are never listed.
    const QString dest = cover(QStringLiteral("embedded.jpg"));
    EXPECT_EQ(normalize_cover_image(padded(MAX_COVER_SOURCE_BYTES + 1), dest), dest);
    EXPECT_EQ(normalize_cover_image(QByteArray("garbage, not a picture at all"), dest), QString());
    // The 32-byte picture refused above as a file is accepted as bytes, so the lower limit is for
    // files alone.
    EXPECT_FALSE(normalize_cover_image(tiny_gif(32), cover(QStringLiteral("tiny.jpg"))).isEmpty());
    // Only floor.gif and over_max.jpg; none of the embedded attempts added an entry.
    EXPECT_EQ(invalid_covers().size(), 2);
}

TEST_F(Covers, BrokenSourceIsListedOnceAndNeverOpenedAgain)
{
    const QString folder_jpg = src(QStringLiteral("folder.jpg"));
    // 100 bytes is above the size floor, so this file is refused because it cannot be decoded and
    // not because it is small.
    write_bytes(folder_jpg, QByteArray(100, 'x'));
    EXPECT_EQ(sanitize_cover_file(folder_jpg), QString());
    EXPECT_TRUE(invalid_covers().contains(QDir::toNativeSeparators(folder_jpg)));
    EXPECT_EQ(read_invalid_covers(), invalid_covers());

    write_jpeg(folder_jpg, 50, 50);  // replaced by a good picture: still refused
    EXPECT_EQ(sanitize_cover_file(folder_jpg), QString());
    // The normaliser consults the list too, so calling it directly does not get round an earlier
    // refusal.
    EXPECT_EQ(normalize_cover_image(folder_jpg, cover(QStringLiteral("again.jpg"))), QString());
    EXPECT_FALSE(QFileInfo::exists(cover(QStringLiteral("again.jpg"))));

    // Formats outside the allowed decoders are refused like broken files.
    const QString svg = src(QStringLiteral("cover.jpg"));
    // The file is named .jpg, which shows that the decoder is picked by content and not by name.
    write_bytes(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
                     "height=\"10\"/></svg>");
    EXPECT_EQ(sanitize_cover_file(svg), QString());
    EXPECT_TRUE(invalid_covers().contains(QDir::toNativeSeparators(svg)));

    // A path that does not exist is never listed.
    EXPECT_EQ(sanitize_cover_file(src(QStringLiteral("missing.png"))), QString());
    // The two entries are folder.jpg and the SVG; the missing path added none.
    EXPECT_EQ(invalid_covers().size(), 2);
}

TEST_F(Covers, SanitiserFastPathServesCleanedCoversAndListsBadOnes)
{
    EXPECT_EQ(sanitize_cover_file(QString()), QString());

    const QString clean = cover(QStringLiteral("cover_0123456789abcdef.jpg"));
    write_jpeg(clean, 300, 300);
    // A sound JPEG already in the covers folder is answered with its own path; no second cache
    // file is made from it.
    EXPECT_EQ(sanitize_cover_file(clean), QDir::toNativeSeparators(clean));
    EXPECT_EQ(sanitize_cover_file(cover_settings().covers_dir + QStringLiteral("/./cover_0123456789abcdef.jpg")),
              QDir::toNativeSeparators(clean));
    // The extension is recognised in capitals and in its longer spelling.
    const QString upper = cover(QStringLiteral("X.JPEG"));
    write_jpeg(upper, 30, 30);
    EXPECT_EQ(sanitize_cover_file(upper), QDir::toNativeSeparators(upper));

    // Damaged or oversized files in the covers folder are listed and kept.
    const QByteArray good = make_jpeg_bytes(300, 300, noise);
    // Each row breaks one rule: data cut in half, end marker removed, another format under a JPEG
    // name, a declared size far above the 900-pixel box, and a frame marker changed to 0xC9, which
    // announces arithmetic coding. At 4000 x 4000 the fourth stays below the pixel limit of
    // normalize_cover_image, so it is the stricter size rule for cleaned covers that refuses it.
    const struct {
        const char* name;
        QByteArray content;
    } bad[] = {
        {"truncated.jpg", good.left(good.size() / 2)},
        {"no_eoi.jpg", good.left(good.size() - 2)},
        {"png_inside.jpg", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(64, 'x')},
        {"huge.jpg", with_declared_size(good, 4000, 4000)},
        {"arithmetic.jpg", QByteArray(good).replace(QByteArray("\xFF\xC0", 2), QByteArray("\xFF\xC9", 2))},
    };
    for (const auto& b : bad) {
        const QString path = cover(QLatin1String(b.name));
        write_bytes(path, b.content);
        EXPECT_EQ(sanitize_cover_file(path), QString()) << b.name;
        EXPECT_TRUE(invalid_covers().contains(QDir::toNativeSeparators(path))) << b.name;
        EXPECT_TRUE(QFileInfo::exists(path)) << b.name;
    }

    // A named pipe must not block the grid: empty, so refused by size.
    const QString pipe = cover(QStringLiteral("pipe.jpg"));
    // Opening a pipe to read waits until someone writes to it. The size, 0 for a pipe, therefore
    // has to be looked at before the file is opened, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(sanitize_cover_file(pipe), QString());
    EXPECT_TRUE(invalid_covers().contains(QDir::toNativeSeparators(pipe)));

    // 32 bytes or less in the covers folder goes through the normaliser,
    // which refuses it by size.
    const QString tiny = cover(QStringLiteral("tiny.jpg"));
    write_bytes(tiny, good.left(32));
    EXPECT_EQ(sanitize_cover_file(tiny), QString());
    EXPECT_TRUE(invalid_covers().contains(QDir::toNativeSeparators(tiny)));
}

TEST_F(Covers, SanitiserCachesFolderImagesAndRebuildsDamagedCache)
{
    const QString folder_jpg = src(QStringLiteral("folder.jpg"));
    write_jpeg(folder_jpg, 1200, 1200, noise);
    const QString cache = sanitize_cover_file(folder_jpg);
    ASSERT_EQ(cache, safe_cover_name(folder_jpg));
    const QByteArray first = read_bytes(cache);

    // The cache serves while its source is not newer than it...
    const QDateTime cleaned_at = QFileInfo(cache).lastModified();
    write_jpeg(folder_jpg, 400, 400);
    // Writing the source gave it the present time, so it is set back to the cache's. Equal times
    // still count as not newer, and the old bytes are served although the source has changed.
    set_modified(folder_jpg, cleaned_at);
    EXPECT_EQ(sanitize_cover_file(folder_jpg), cache);
    EXPECT_EQ(read_bytes(cache), first);

    // ...and a source replaced after the cache was made is cleaned again.
    set_modified(folder_jpg, cleaned_at.addMSecs(1));
    EXPECT_EQ(sanitize_cover_file(folder_jpg), cache);
    Decoded replaced;
    decode(cache, replaced);
    // A width of 400 can only come from the replaced source, as the first one was 1200 wide and
    // gave 900.
    EXPECT_EQ(replaced.width, 400);
    const QByteArray second = read_bytes(cache);
    EXPECT_EQ(sanitize_cover_file(folder_jpg), cache);
    EXPECT_EQ(read_bytes(cache), second) << "cleaned once, then served from the cache";

    // A damaged cache file is deleted and rebuilt, even from an older source.
    write_jpeg(folder_jpg, 500, 500);
    set_modified(folder_jpg, cleaned_at);
    // The source is not newer than the cache's first time, so only the check of the cache file's
    // content can bring about the rebuild. The width of 500 below shows that it did.
    write_bytes(cache, second.left(second.size() / 3));
    EXPECT_EQ(sanitize_cover_file(folder_jpg), cache);
    Decoded d;
    decode(cache, d);
    EXPECT_EQ(d.width, 500);
    // A damaged cache file whose source is known is rebuilt without being listed; a damaged cover
    // asked for by its own path is listed instead.
    EXPECT_TRUE(invalid_covers().isEmpty());

    // The covers folder is re-created (last level only) when missing.
    QDir(cover_settings().covers_dir).removeRecursively();
    EXPECT_EQ(sanitize_cover_file(folder_jpg), cache);
}

TEST_F(Covers, FailureOnOurSideLeavesTheSourceForTheNextTry)
{
    const QString folder_jpg = src(QStringLiteral("folder.jpg"));
    write_jpeg(folder_jpg, 120, 120, noise);
    const QString cache = safe_cover_name(folder_jpg);

    // A file where the covers folder should be: it cannot be created.
    QDir(cover_settings().covers_dir).removeRecursively();
    // With a plain file under the folder's name, neither the folder nor a cache file in it can be
    // made, while the source itself is sound.
    write_bytes(cover_settings().covers_dir, "in the way");
    EXPECT_EQ(sanitize_cover_file(folder_jpg), QString());
    // A listed source is refused from then on, so a failure to write must not put it there; the
    // same call succeeds once the obstacle is removed.
    EXPECT_TRUE(invalid_covers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cover_settings().invalid_covers_file));

    QFile::remove(cover_settings().covers_dir);
    EXPECT_EQ(sanitize_cover_file(folder_jpg), cache);
    Decoded d;
    decode(cache, d);
    EXPECT_EQ(d.width, 120);
}

TEST_F(Covers, EmbeddedCoverThatOnceFailedStaysRefused)
{
    const QString audio = src(QStringLiteral("track.mp3"));
    const QByteArray picture = make_jpeg_bytes(200, 200, noise);
    const QString cache = safe_cover_name_from_bytes(audio, picture);
    ASSERT_EQ(normalize_cover_image(picture, cache), cache);
    // The cache file sits in the covers folder and is a sound JPEG, so it is served as it is.
    EXPECT_EQ(sanitize_cover_file(cache), cache);

    write_bytes(cache, read_bytes(cache).left(200));
    // Only the cache path is passed in, and it does not lead back to the audio file, so nothing
    // can be rebuilt and the path is listed.
    EXPECT_EQ(sanitize_cover_file(cache), QString());
    EXPECT_TRUE(invalid_covers().contains(cache));

    // The next scan rewrites the same cache file; it stays refused.
    EXPECT_EQ(normalize_cover_image(picture, cache), cache);
    // Writing the file again does not clear its entry: the list is consulted before the content,
    // and the sound new file is not looked at.
    EXPECT_EQ(sanitize_cover_file(cache), QString());
}

TEST_F(Covers, MemoWritesWhatCleaningAgainWrites)
{
    const QByteArray picture = make_jpeg_bytes(1200, 1000, noise);
    CoverMemo memo;
    const QString first = cover(QStringLiteral("first.jpg"));
    const QString second = cover(QStringLiteral("second.jpg"));
    const QString fresh = cover(QStringLiteral("fresh.jpg"));
    ASSERT_EQ(normalize_cover_image(picture, first, &memo), first);
    ASSERT_EQ(normalize_cover_image(picture, second, &memo), second);
    // Cleaned without a memo, this is the reference that both memo results must match byte for
    // byte.
    ASSERT_EQ(normalize_cover_image(picture, fresh), fresh);
    // The first call did the work and the second wrote its file from the remembered result, so
    // each counter stands at one.
    EXPECT_EQ(memo.counts().cleaned, 1);
    EXPECT_EQ(memo.counts().reused, 1);
    EXPECT_EQ(read_bytes(second), read_bytes(fresh));
    EXPECT_EQ(read_bytes(first), read_bytes(fresh));
    Decoded d;
    decode(second, d);
    EXPECT_EQ(d.width, 900);
    EXPECT_EQ(d.height, 750);

    // Same head, other bottom: the memo reads the whole picture, not the
    // head the cache name is made of.
    const QByteArray other = make_jpeg_bytes(1200, 1000, [](int x, int y) { return y < 900 ? noise(x, y) : Rgba{250, 10, 10, 255}; });
    // Checks the premise: the two pictures differ only from row 900 down, so their first 4096
    // bytes agree and a memo keyed on the head would confuse them.
    ASSERT_EQ(other.left(4096), picture.left(4096));
    const QString changed = cover(QStringLiteral("changed.jpg"));
    ASSERT_EQ(normalize_cover_image(other, changed, &memo), changed);
    EXPECT_EQ(memo.counts().cleaned, 2);
    EXPECT_NE(read_bytes(changed), read_bytes(first));
    ASSERT_EQ(normalize_cover_image(other, fresh), fresh);
    EXPECT_EQ(read_bytes(changed), read_bytes(fresh));

    // A picture that cannot be decoded is remembered as such, and never listed.
    const QByteArray garbage("garbage, not a picture at all");
    EXPECT_EQ(normalize_cover_image(garbage, cover(QStringLiteral("g1.jpg")), &memo), QString());
    EXPECT_EQ(normalize_cover_image(garbage, cover(QStringLiteral("g2.jpg")), &memo), QString());
    // The failed attempt counts as a cleaning and the second as a reuse, so a bad picture shared
    // by many tracks is tried only once.
    EXPECT_EQ(memo.counts().cleaned, 3);
    EXPECT_EQ(memo.counts().reused, 2);
    EXPECT_TRUE(invalid_covers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cover(QStringLiteral("g2.jpg"))));
    // Temporary files end in .part; after successes and failures alike none may remain.
    EXPECT_TRUE(QDir(cover_settings().covers_dir).entryList({QStringLiteral("*.part")}).isEmpty());
}

TEST_F(Covers, MemoKeepsTheMostRecentWithinItsBudget)
{
    // Room for two pictures. Three are used, so one has to be dropped.
    CoverMemo memo(2);
    // The widths differ, so the three byte strings do as well.
    const QByteArray pictures[] = {make_jpeg_bytes(40, 40, noise), make_jpeg_bytes(50, 40, noise), make_jpeg_bytes(60, 40, noise)};
    for (int i : {0, 1, 0, 2, 0, 1})
        ASSERT_FALSE(normalize_cover_image(pictures[i], cover(QStringLiteral("p%1.jpg").arg(i)), &memo).isEmpty());
    // 0 1 cleaned, 0 reused, 2 cleaned (1 out), 0 reused, 1 cleaned again.
    EXPECT_EQ(memo.counts().cleaned, 4);
    // The reuses are the third and fifth calls, both of picture 0. Using it again before picture 2
    // arrived kept it in and made picture 1 the oldest.
    EXPECT_EQ(memo.counts().reused, 2);

    CoverMemo no_room(8, 0);  // no byte left: each picture is cleaned each time
    for (int round = 0; round < 2; ++round)
        ASSERT_FALSE(normalize_cover_image(pictures[0], cover(QStringLiteral("q.jpg")), &no_room).isEmpty());
    EXPECT_EQ(no_room.counts().cleaned, 2);
}

TEST_F(Covers, ThreadsCleanEachPictureAndEachFolderImageOnce)
{
    constexpr int THREADS = 8;
    // Runs the work once on each thread with the index 0 to 7. All threads are joined before it
    // returns, so the lambdas may capture locals by reference and the results can be read
    // afterwards without a lock.
    auto on_threads = [](const std::function<void(int)>& work) {
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i)
            threads.emplace_back(work, i);
        for (std::thread& t : threads)
            t.join();
    };

    // One embedded picture met by eight tracks at once: cleaned once.
    const QByteArray picture = make_jpeg_bytes(1500, 1500, noise);
    CoverMemo memo;
    QString written[THREADS];
    on_threads([&](int i) {
        // Each thread writes only the slot of its own index and its own file; the memo is the one
        // thing they share.
        written[i] = normalize_cover_image(picture, cover(QStringLiteral("track%1.jpg").arg(i)), &memo);
    });
    // A thread that arrives while the picture is being cleaned must wait for that result and
    // counts as a reuse, which gives 1 and 7 for eight threads.
    EXPECT_EQ(memo.counts().cleaned, 1);
    EXPECT_EQ(memo.counts().reused, THREADS - 1);
    const QString fresh = cover(QStringLiteral("fresh.jpg"));
    ASSERT_EQ(normalize_cover_image(picture, fresh), fresh);
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(written[i], cover(QStringLiteral("track%1.jpg").arg(i)));
        EXPECT_EQ(read_bytes(written[i]), read_bytes(fresh)) << i;
    }

    // One folder image asked for by eight tracks at once: one cache file,
    // whole, and the same answer for all.
    const QString folder_jpg = src(QStringLiteral("folder.jpg"));
    write_jpeg(folder_jpg, 1200, 1200, noise);
    QString found[THREADS];
    on_threads([&](int i) { found[i] = sanitize_cover_file(folder_jpg); });
    for (const QString& f : found)
        EXPECT_EQ(f, safe_cover_name(folder_jpg));
    Decoded d;
    decode(found[0], d);
    EXPECT_EQ(d.width, 900);

    // Broken images met at once by every thread: each listed once, and the
    // list on disk holds all of them.
    QStringList broken;
    for (int i = 0; i < THREADS; ++i) {
        broken << src(QStringLiteral("broken%1/folder.jpg").arg(i));
        QDir().mkpath(QFileInfo(broken.last()).path());
        // Above the size floor, so each file has to be opened and fails to decode.
        write_bytes(broken.last(), QByteArray(100 + i, 'x'));
    }
    // Each thread starts at its own image and goes round: thread 3 takes 3 to 7, then 0 to 2.
    // Different paths are thus added at the same moment, and every path is met by all eight
    // threads.
    on_threads([&](int i) {
        for (int k = 0; k < THREADS; ++k)
            EXPECT_EQ(sanitize_cover_file(broken[(i + k) % THREADS]), QString());
    });
    EXPECT_EQ(invalid_covers().size(), THREADS);
    // Two threads saving at once could overwrite each other's list; comparing disk with memory
    // shows that no entry was lost.
    EXPECT_EQ(read_invalid_covers(), invalid_covers());
    EXPECT_TRUE(QDir(cover_settings().covers_dir).entryList({QStringLiteral("*.part")}).isEmpty());
}

TEST_F(Covers, FolderCoverSearch)
{
    // A named image wins, folder.jpg before front.jpg and cover.jpg before album.jpeg. Without a
    // usable named one, an image is taken only if it is alone in the folder. A broken folder.jpg
    // gives no cover yet still counts as an image, so art.png beside it is not alone. GIF and text
    // files are not counted.
    const struct {
        const char* label;
        QStringList files;
        QString expected_source;  // empty: no folder cover
    } cases[] = {
        {"named wins over the others", {"front.jpg", "folder.jpg", "zz.png"}, "folder.jpg"},
        {"name order", {"album.jpeg", "cover.jpg"}, "cover.jpg"},
        {"capitalised name", {"Cover.jpg", "back.jpg"}, "Cover.jpg"},
        {"single png", {"cover.png"}, "cover.png"},
        {"single webp", {"scan.webp"}, "scan.webp"},
        {"two images, no name", {"front.png", "back.png"}, ""},
        {"named but broken counts too", {"folder.jpg:broken", "art.png"}, ""},
        {"other files do not count", {"art.png", "notes.txt", "scan.gif"}, "art.png"},
        {"no image", {"notes.txt"}, ""},
    };
    // Numbers the folders, as images left by one case would change the count in the next.
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = dir.file(QStringLiteral("album%1").arg(n++));
        QDir().mkpath(folder);
        for (const QString& entry : c.files) {
            // A ":broken" suffix in the table asks for a file that is no picture; only the part
            // before the colon becomes the name.
            const QStringList parts = entry.split(QLatin1Char(':'));
            const QString path = folder + QLatin1Char('/') + parts[0];
            if (parts.size() > 1) {
                write_bytes(path, QByteArray(64, 'x'));
            } else if (parts[0].endsWith(QLatin1String(".txt"))) {
                write_bytes(path, "text");
            } else {
                VipsImage* img = make_image(40, 40, 3, flat);
                save(img, path);
                g_object_unref(img);
            }
        }
        const QString audio = folder + QStringLiteral("/01 track.mp3");
        // The search answers with the cleaned copy in the cache, so the expected path is the cache
        // name of the chosen source and not the source itself.
        const QString expected = c.expected_source.isEmpty()
                                     ? QString()
                                     : safe_cover_name(folder + QLatin1Char('/') + c.expected_source);
        // The audio file is never created: its path only tells which folder to search.
        EXPECT_EQ(find_folder_cover(audio), expected) << c.label;
    }
}

TEST(JpegCheck, StructureCases)
{
    // A plain TEST has no fixture to start the pipeline, and it may be run alone by a filter.
    init_cover_pipeline("test_covers", cover_settings());
    const QByteArray good = make_jpeg_bytes(64, 48, noise);
    auto ok = [](const QByteArray& b, JpegFrameInfo* f = nullptr) {
        return jpeg_structure_ok(reinterpret_cast<const std::uint8_t*>(b.constData()), size_t(b.size()), f);
    };
    JpegFrameInfo frame;
    ASSERT_TRUE(ok(good, &frame));
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    EXPECT_EQ(frame.components, 3);
    // Data after the end marker is accepted, which the padded covers in the tests above rely on.
    EXPECT_TRUE(ok(good + QByteArray("trailing bytes")));

    // Progressive files have several scans separated by table segments.
    VipsImage* img = make_image(64, 48, 3, noise);
    void* buf = nullptr;
    size_t len = 0;
    ASSERT_EQ(vips_jpegsave_buffer(img, &buf, &len, "interlace", TRUE, nullptr), 0);
    g_object_unref(img);
    EXPECT_TRUE(jpeg_structure_ok(static_cast<const std::uint8_t*>(buf), len));
    g_free(buf);

    qsizetype sos = good.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(sos, 0);
    // The scan header's length counts its own two bytes but not the marker, so the compressed data
    // begins at sos + 2 + sos_len.
    const qsizetype sos_len = (uchar(good[sos + 2]) << 8) | uchar(good[sos + 3]);
    QByteArray no_frame = good;
    // 0xFFC0 opens the baseline frame header. As an application segment it is stepped over by its
    // length, so the walk goes on intact and only the frame is missing.
    no_frame[good.indexOf(QByteArray("\xFF\xC0", 2)) + 1] = char(0xEE);  // frame header turned into APP14
    QByteArray bad_length = good;
    // Bytes 0 and 1 are the start marker, 2 and 3 the first segment's marker, and 4 the high byte
    // of its length. Setting it to 0x7F claims at least 32512 bytes, more than this small file
    // holds.
    bad_length[4] = char(0x7F);  // first segment runs past the end
    const struct {
        const char* label;
        QByteArray bytes;
    } broken[] = {
        {"empty", QByteArray()},
        {"only SOI", QByteArray("\xFF\xD8", 2)},
        {"no SOI", good.mid(2)},
        {"no frame header", no_frame},
        {"segment past the end", bad_length},
        {"no scan data", good.left(sos + 2 + sos_len) + QByteArray("\xFF\xD9", 2)},
        {"no EOI", good.left(good.size() - 2)},
        {"cut inside the scan", good.left(sos + 40)},
    };
    for (const auto& b : broken)
        EXPECT_FALSE(ok(b.bytes)) << b.label;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
