#include "library/covers/jpeg_check.h"
#include "library/store/path_text.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Bytes held in memory.
class _MemoryReader {
public:
    _MemoryReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    int get() { return p_ < end_ ? *p_++ : -1; }

    bool read(std::uint8_t* dst, std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - p_) < n)
            return false;
        std::memcpy(dst, p_, n);
        p_ += n;
        return true;
    }

    bool skip(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - p_) < n)
            return false;
        p_ += n;
        return true;
    }

    // Moves to the next 0xFF byte; false at the end of the data. `skipped`
    // tells whether any byte was passed over.
    bool seek_ff(bool& skipped)
    {
        const void* hit = std::memchr(p_, 0xFF, static_cast<std::size_t>(end_ - p_));
        if (!hit)
            return false;
        const auto* ff = static_cast<const std::uint8_t*>(hit);
        skipped = ff != p_;
        p_ = ff + 1;
        return true;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// A file read through one fixed buffer, so a huge file in the covers folder
// never costs more memory than the buffer. `Input` offers
// read(buffer, capacity) returning the count read, 0 at the end, <0 on error.
template <class Input>
class _FileReader {
public:
    explicit _FileReader(Input& input) : input_(input) {}

    int get()
    {
        if (pos_ == len_ && !fill())
            return -1;
        return buf_.data()[pos_++];
    }

    bool read(std::uint8_t* dst, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const int b = get();
            if (b < 0)
                return false;
            dst[i] = static_cast<std::uint8_t>(b);
        }
        return true;
    }

    bool skip(std::size_t n)
    {
        while (n > 0) {
            if (pos_ == len_ && !fill())
                return false;
            const std::size_t step = std::min(n, len_ - pos_);
            pos_ += step;
            n -= step;
        }
        return true;
    }

    bool seek_ff(bool& skipped)
    {
        skipped = false;
        for (;;) {
            if (pos_ == len_ && !fill())
                return false;
            const void* hit = std::memchr(buf_.data() + pos_, 0xFF, len_ - pos_);
            if (hit) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buf_.data());
                skipped = skipped || at != pos_;
                pos_ = at + 1;
                return true;
            }
            skipped = true;
            pos_ = len_;
        }
    }

private:
    bool fill()
    {
        const qint64 got = input_.read(buf_.data(), buf_.size());
        if (got <= 0)
            return false;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        return true;
    }

    Input& input_;
    // One buffer per thread, reused: neither allocated nor cleared per call.
    static constexpr std::size_t CHUNK = 256 * 1024;
    struct _Buffer {
        std::uint8_t* data() { return bytes.get(); }
        std::size_t size() const { return CHUNK; }
        std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[CHUNK]};
    };
    static _Buffer& shared_buffer()
    {
        thread_local _Buffer buffer;
        return buffer;
    }
    _Buffer& buf_ = shared_buffer();
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

bool _is_frame_marker(int m)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks entropy-coded data up to the marker that ends it. Stuffed 0xFF00
// pairs, restart markers and fill bytes belong to the scan. Returns that
// marker, or -1 when the data ends first.
template <class Reader>
int _skip_scan_data(Reader& r, bool& has_data)
{
    has_data = false;
    for (;;) {
        bool skipped = false;
        if (!r.seek_ff(skipped))
            return -1;
        has_data = has_data || skipped;
        int b = r.get();
        while (b == 0xFF)
            b = r.get();
        if (b < 0)
            return -1;
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
            has_data = true;
            continue;
        }
        return b;
    }
}

template <class Reader>
bool _check(Reader& r, JpegFrameInfo* out)
{
    if (r.get() != 0xFF || r.get() != 0xD8)
        return false;
    JpegFrameInfo frame;
    bool has_frame = false;
    int scans = 0;
    int pending = -1;  // marker already read by the scan walk
    for (;;) {
        int m = pending;
        pending = -1;
        if (m < 0) {
            if (r.get() != 0xFF)
                return false;
            do
                m = r.get();
            while (m == 0xFF);
            if (m < 0)
                return false;
        }
        if (m == 0xD9) {
            if (!has_frame || scans == 0)
                return false;
            if (out)
                *out = frame;
            return true;
        }
        if (m == 0x01)  // TEM stands alone
            continue;
        if (m == 0x00 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7))
            return false;

        std::uint8_t len_bytes[2];
        if (!r.read(len_bytes, 2))
            return false;
        const std::size_t len = (std::size_t(len_bytes[0]) << 8) | len_bytes[1];
        if (len < 2)
            return false;
        const std::size_t body = len - 2;

        if (_is_frame_marker(m)) {
            if (has_frame || body < 6)
                return false;
            std::uint8_t h[6];
            if (!r.read(h, 6))
                return false;
            frame.marker = m;
            frame.precision = h[0];
            frame.height = (h[1] << 8) | h[2];
            frame.width = (h[3] << 8) | h[4];
            frame.components = h[5];
            if (h[0] < 2 || h[0] > 16 || frame.width == 0 || frame.height == 0 || frame.components < 1
                || frame.components > 4 || body != 6 + 3 * std::size_t(frame.components))
                return false;
            if (!r.skip(body - 6))
                return false;
            has_frame = true;
        } else if (m == 0xDA) {
            if (!has_frame || body < 1)
                return false;
            const int ns = r.get();
            if (ns < 1 || ns > 4 || body != 1 + 2 * std::size_t(ns) + 3)
                return false;
            if (!r.skip(body - 1))
                return false;
            bool has_data = false;
            pending = _skip_scan_data(r, has_data);
            if (pending < 0 || !has_data)
                return false;
            ++scans;
        } else if (!r.skip(body)) {
            return false;
        }
    }
}

}  // namespace

bool jpeg_structure_ok(const std::uint8_t* data, std::size_t size, JpegFrameInfo* frame)
{
    if (!data)
        return false;
    _MemoryReader reader(data, size);
    return _check(reader, frame);
}

#ifndef _WIN32
namespace {
// Plain descriptors: on the grid's hot path Qt's file layer costs more than
// the system calls themselves, and one open gives both existence and size.
// O_NONBLOCK keeps a named pipe dropped into the covers folder from blocking
// the open; on regular files it changes nothing.
class _FdInput {
public:
    explicit _FdInput(const QString& path)
    {
        const QByteArray name = native_path(path);
        do
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        while (fd_ < 0 && errno == EINTR);
        error_ = fd_ < 0 ? errno : 0;
    }
    ~_FdInput()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    _FdInput(const _FdInput&) = delete;
    _FdInput& operator=(const _FdInput&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int error() const { return error_; }
    // Size and modification time (ms since the epoch, truncated like
    // QFileInfo's), from one fstat; false when it fails.
    bool stat_times(qint64& size, qint64& modified_ms) const
    {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0)
            return false;
        size = qint64(st.st_size);
        modified_ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        return true;
    }
    qint64 read(std::uint8_t* dst, std::size_t capacity)
    {
        ssize_t got;
        do
            got = ::read(fd_, dst, capacity);
        while (got < 0 && errno == EINTR);
        return got;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};
}  // namespace

JpegFileCheck check_jpeg_file(const QString& path, qint64 check_above, JpegFrameInfo* frame)
{
    JpegFileCheck result;
    _FdInput input(path);
    if (!input.is_open()) {
        result.exists = input.error() != ENOENT && input.error() != ENOTDIR;
        if (result.exists)
            result.size = QFileInfo(path).size();
        return result;
    }
    result.exists = true;
    input.stat_times(result.size, result.modified_ms);
    if (result.size > check_above) {
        _FileReader<_FdInput> reader(input);
        result.ok = _check(reader, frame);
    }
    return result;
}
#else
namespace {
class _QtInput {
public:
    explicit _QtInput(QFile& file) : file_(file) {}
    qint64 read(std::uint8_t* dst, std::size_t capacity)
    {
        return file_.read(reinterpret_cast<char*>(dst), static_cast<qint64>(capacity));
    }

private:
    QFile& file_;
};
}  // namespace

JpegFileCheck check_jpeg_file(const QString& path, qint64 check_above, JpegFrameInfo* frame)
{
    JpegFileCheck result;
    QFile file(path);
    result.exists = file.exists();
    if (!result.exists)
        return result;
    const QFileInfo info(path);
    result.size = info.size();
    result.modified_ms = info.lastModified().toMSecsSinceEpoch();
    if (result.size > check_above && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        _QtInput input(file);
        _FileReader<_QtInput> reader(input);
        result.ok = _check(reader, frame);
    }
    return result;
}
#endif

bool jpeg_file_structure_ok(const QString& path, JpegFrameInfo* frame)
{
    return check_jpeg_file(path, -1, frame).ok;
}
