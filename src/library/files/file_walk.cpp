/*
 * Walks a folder tree depth first and gathers its audio files, their stamps and one picture
 * signature per folder. Each folder is listed by a platform's own `_list`, sorted by name, and its
 * entries are then sent to the signature, the recursion or the file list. The result and the set
 * of folder identities already entered are shared by the whole recursion. Stamps for single files
 * are taken separately but by the same conversions, and the order of the walk can be reproduced
 * from two path texts without touching the disk.
 */
#include "library/files/file_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

#include "library/files/scan.h"
#include "library/store/path_text.h"

#ifdef _WIN32
#include "library/files/folder_list_win.h"
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QSet<QString> PICTURE_SUFFIXES = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                        QStringLiteral(".webp")};

// Other is a wanted name that leads to no regular file or folder, such as a dangling link. It
// never reaches the file list, but with a picture's name it still counts in the signature.
enum class Kind { Other, File, Folder };

struct Entry {
    QString name;
    Kind kind = Kind::Other;
    FileStamp stamp;
    // A folder's identity, so a folder met again through a link is entered once.
    quint64 device = 0;
    quint64 node = 0;
};

using Identity = std::pair<quint64, quint64>;

// Audio files and pictures are looked at; every other file is passed over
// without even its status.
bool _wants(const QString& name)
{
    const QString suffix = file_suffix(name);
    return AUDIO_EXTENSIONS.contains(suffix) || PICTURE_SUFFIXES.contains(suffix);
}

#ifdef _WIN32
bool _wants_wide(const std::wstring& name) { return _wants(QString::fromStdWString(name)); }

bool _identity_of(const QString& folder, Identity& identity)
{
    unsigned long long volume = 0, index = 0;
    if (!folder_identity_win(QDir::toNativeSeparators(folder).toStdWString(), volume, index))
        return false;
    identity = {volume, index};
    return true;
}

// any_entry may come back true with `out` empty: it tells of what the folder holds, not of what
// was kept.
bool _list(const QString& folder, std::vector<Entry>& out, bool& any_entry)
{
    std::vector<FolderEntryWin> listed;
    if (!list_folder_win(QDir::toNativeSeparators(folder).toStdWString(), &_wants_wide, listed, any_entry))
        return false;
    out.reserve(listed.size());
    for (const FolderEntryWin& e : listed) {
        Entry entry;
        entry.name = QString::fromStdWString(e.name);
        // An unpaired surrogate has no UTF-8 form, so a stored text could
        // not name the file again.
        if (!entry.name.isValidUtf16())
            continue;
        entry.kind = e.kind == FolderEntryWin::Kind::Folder ? Kind::Folder
                     : e.kind == FolderEntryWin::Kind::File ? Kind::File
                                                            : Kind::Other;
        entry.stamp.size = e.size;
        entry.stamp.mtime_ms = e.mtime_ms;
        entry.stamp.change_ns = e.change_ns;
        entry.device = e.volume;
        entry.node = e.index;
        out.push_back(std::move(entry));
    }
    return true;
}
#else
bool _identity_of(const QString& folder, Identity& identity)
{
    struct stat st;
    if (::stat(native_path(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    identity = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    return true;
}

// One listing and, where needed, one fstatat per entry: no path is built
// for an entry until it is kept.
bool _list(const QString& folder, std::vector<Entry>& out, bool& any_entry)
{
    any_entry = false;
    // O_DIRECTORY makes the open fail on anything but a folder, so a file's path reports false
    // here.
    const int fd = ::open(native_path(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it; only the failure branch may close fd
    // itself.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* raw = e->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        // Set before any filtering, so a folder holding nothing but a text file is not taken for
        // an empty mount point.
        any_entry = true;
        const unsigned char type = e->d_type;
        // A link must be followed to know its kind, and some file systems report no type at all;
        // both are settled by the status below.
        const bool maybe_folder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
        if (!maybe_folder && type != DT_REG)
            continue;  // pipes, sockets, devices: never a file to read
        Entry entry;
        // Bytes that are not UTF-8 are kept in the text, so it opens again.
        entry.name = path_text_of_native(raw);
        const bool wanted = _wants(entry.name);
        if (!maybe_folder && !wanted)
            continue;
        struct stat st;
        // Flag 0 follows links, and the name is resolved against the open folder, so no full path
        // is needed. A wanted name that fails is kept with an empty stamp, which lets the
        // signature change once its target appears.
        if (::fstatat(::dirfd(dir), raw, &st, 0) != 0) {
            if (wanted)
                out.push_back(std::move(entry));  // a dangling link: kind Other
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            entry.kind = Kind::Folder;
            entry.device = static_cast<quint64>(st.st_dev);
            entry.node = static_cast<quint64>(st.st_ino);
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = Kind::File;
        } else if (!wanted) {
            continue;
        }
        entry.stamp = file_stamp_of(st);
        if (entry.kind == Kind::Folder || wanted)
            out.push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}
#endif

// FNV-1a over the pictures' names, kinds, sizes and times: the same pictures
// give the same number on every run and every build.
struct Signature {
    quint64 value = 14695981039346656037ULL;
    bool any = false;
    void add_bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            // Each step depends on the value so far, so the same pictures added in another order
            // give another number. The caller must add them sorted.
            value ^= bytes[i];
            value *= 1099511628211ULL;
        }
    }
    void add(const Entry& entry)
    {
        any = true;
        add_bytes(entry.name.utf16(), size_t(entry.name.size()) * 2);
        // Widened to one array of equal integers, so no padding bytes with chance values enter the
        // hash.
        const qint64 fields[] = {qint64(entry.kind), entry.stamp.size, entry.stamp.mtime_ms, entry.stamp.change_ns};
        add_bytes(fields, sizeof fields);
    }
    // 0 stands for "no picture".
    quint64 result() const { return !any ? 0 : value == 0 ? 1 : value; }
};

QString _join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The caller must have put this folder's identity in `entered` already. A sub-folder that cannot
// be listed adds nothing and the walk goes on; for the root, `found` stays false.
void _walk(const QString& folder, bool recursive, QSet<Identity>& entered, FolderWalk& out,
           const std::atomic<bool>* stop, bool is_root)
{
    // Relaxed is enough, as the flag guards no other data. It is looked at once per folder: after
    // a stop the folders being walked still finish their own files, while sub-folders return at
    // once.
    if (stop && stop->load(std::memory_order_relaxed))
        return;
    std::vector<Entry> entries;
    bool any_entry = false;
    if (!_list(folder, entries, any_entry))
        return;
    if (is_root) {
        out.found = true;
        out.has_entries = any_entry;
    }
    // The system lists in an order of its own; sorting makes both the walk order and the signature
    // repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    Signature pictures;
    bool holds_audio = false;
    for (const Entry& entry : entries) {
        // Tested by name before the kind is looked at, so a folder or a dangling link called
        // "cover.jpg" counts too.
        if (is_picture_name(entry.name))
            pictures.add(entry);
        if (entry.kind == Kind::Folder) {
            if (!recursive)
                continue;
            const Identity identity{entry.device, entry.node};
            // The first way in wins. If "a" is a link to its sibling "b", the files are listed
            // below "a" and "b" is passed over.
            if (entered.contains(identity))
                continue;
            entered.insert(identity);
            _walk(_join(folder, entry.name), true, entered, out, stop, false);
        } else if (entry.kind == Kind::File) {
            const QString suffix = file_suffix(entry.name);
            // A suffix found in both sets counts as video and is left out.
            if (VIDEO_EXTENSIONS.contains(suffix) || !AUDIO_EXTENSIONS.contains(suffix))
                continue;
            out.files.append({QDir::toNativeSeparators(_join(folder, entry.name)), entry.stamp});
            holds_audio = true;
        }
    }
    // Only the folder's own files count: one that holds just pictures and sub-folders gets no
    // entry.
    if (holds_audio)
        out.pictures.insert(QDir::toNativeSeparators(folder), pictures.result());
}

FolderWalk _walk_from(const QString& folder, bool recursive, const std::atomic<bool>* stop)
{
    FolderWalk out;
    // Made absolute and tidied, so the paths in the result do not depend on how the folder was
    // written: "/m/a/../b/" walks as "/m/b".
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    Identity identity;
    if (!_identity_of(root, identity))
        return out;
    // The root goes in first, or a link back to it from below would walk the tree a second time.
    QSet<Identity> entered{identity};
    _walk(root, recursive, entered, out, stop, true);
    return out;
}
}  // namespace

std::optional<FileStamp> read_file_stamp(const QString& path)
{
#ifdef _WIN32
    FileStamp stamp;
    long long size = 0, mtime_ms = 0, change_ns = 0;
    if (!file_stamp_win(QDir::toNativeSeparators(path).toStdWString(), size, mtime_ms, change_ns))
        return std::nullopt;
    stamp.size = size;
    stamp.mtime_ms = mtime_ms;
    stamp.change_ns = change_ns;
    return stamp;
#else
    // The walk's own reading of the status, so both agree to the nanosecond.
    struct stat st;
    if (::stat(native_path(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return file_stamp_of(st);
#endif
}

#ifndef _WIN32
FileStamp file_stamp_of(const struct stat& st)
{
    FileStamp stamp;
    stamp.size = static_cast<qint64>(st.st_size);
    // The part below a millisecond is cut off: 5 s and 1999999 ns give 5001. The change time below
    // keeps its nanoseconds, so it can tell apart two changes within one millisecond.
    stamp.mtime_ms = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + static_cast<qint64>(st.st_mtim.tv_nsec) / 1000000;
    stamp.change_ns = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + static_cast<qint64>(st.st_ctim.tv_nsec);
    return stamp;
}
#endif

bool is_picture_name(const QString& file_name) { return PICTURE_SUFFIXES.contains(file_suffix(file_name)); }

FolderWalk walk_audio_tree(const QString& folder, const std::atomic<bool>* stop)
{
    return _walk_from(folder, true, stop);
}

FolderWalk walk_audio_folder(const QString& folder) { return _walk_from(folder, false, nullptr); }

bool walk_order_less(const QString& a, const QString& b)
{
    const auto is_separator = [](QChar c) { return c == QLatin1Char('/') || c == QDir::separator(); };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        qsizetype end_a = i;
        while (end_a < a.size() && !is_separator(a.at(end_a)))
            ++end_a;
        qsizetype end_b = j;
        while (end_b < b.size() && !is_separator(b.at(end_b)))
            ++end_b;
        // Whole names are compared, not the raw text: "a/x" comes before "a b/x" because "a" is a
        // prefix of "a b", although a space sorts before "/" as a character.
        const int order = QStringView(a).mid(i, end_a - i).compare(QStringView(b).mid(j, end_b - j));
        if (order != 0)
            return order < 0;
        // Steps over the separator, and one past the end after the last name; hence the >= below.
        // Equal paths run out together and give false, as a strict order needs for sorting.
        i = end_a + 1;
        j = end_b + 1;
    }
    // One path ran out first: it is the shorter one, which comes first.
    return i >= a.size() && j < b.size();
}
