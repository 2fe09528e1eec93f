/*
 * Turns a list of member descriptions into a ZIP file on disk and loads a file's bytes back into
 * memory. Members are written in list order, with no check here for duplicate or unusual names.
 */
#pragma once
// ZIP archives written member by member with libarchive, so a test can put
// any name or link it wants into one.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <archive.h>
#include <archive_entry.h>
#include <vector>

// A non-empty symlink_target wins over directory. Leave data empty for links and directories,
// whose entries declare size 0.
struct ZipMember {
    QByteArray name;
    QByteArray data;            // file content
    bool directory = false;
    QByteArray symlink_target;  // non-empty: a symbolic link
};

inline bool write_zip(const QString& path, const std::vector<ZipMember>& members)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const ZipMember& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        if (!m.symlink_target.isEmpty()) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.symlink_target.constData());
            archive_entry_set_perm(e, 0777);
            archive_entry_set_size(e, 0);
        } else if (m.directory) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, m.data.size());
        }
        // After the first failure the short-circuit skips further writes, and the loop only frees
        // entries. A libarchive warning counts as failure too.
        ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
        if (ok && !m.data.isEmpty())
            ok = archive_write_data(a, m.data.constData(), static_cast<size_t>(m.data.size())) == m.data.size();
        archive_entry_free(e);
    }
    // Close comes first in the expression so that it runs even after a failed member; it writes
    // the ZIP's central directory.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// An unopenable file and an empty one both give an empty array.
inline QByteArray read_zip(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
