#pragma once
// The walk of a music folder: every audio file below it, in walk order, with
// the size, modification and change times that tell a later walk whether it changed,
// and for each folder holding audio a signature of its pictures (a folder's
// picture is its tracks' cover, so a new or replaced one changes them).
//
// Walk order: the entries of a folder in name order (UTF-16 code units, case
// counted), a sub-folder entered where it appears. Links to files count as
// files; a link to a folder is entered unless that folder was already
// entered (link cycles end). A Linux name that is not UTF-8 keeps its bytes
// in its text (path_text_of_native); a Windows name with an unpaired
// surrogate is left out. An unchanged pass reads no file: one directory
// listing per folder and one status per audio file or picture.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "library/loudness/loudness.h"  // FileStamp

struct WalkedFile {
    QString path;  // path text
    FileStamp stamp;
    bool operator==(const WalkedFile&) const = default;
};

struct FolderWalk {
    QVector<WalkedFile> files;  // walk order
    // Each folder that holds an audio file (path text) and the signature of
    // its pictures; 0 when it has none.
    QHash<QString, quint64> pictures;
    bool found = false;  // the folder exists and could be listed
    bool has_entries = false;  // it holds anything at all (not an empty mount point)
};

// Every audio file below `folder`. Safe on any thread; when `stop` turns
// true the walk ends early with what it has found so far.
FolderWalk walk_audio_tree(const QString& folder, const std::atomic<bool>* stop = nullptr);
// The audio files of `folder` itself, without its sub-folders.
FolderWalk walk_audio_folder(const QString& folder);

// Whether `a` comes before `b` in walk order, for two path texts below one
// root: component by component, each in name order.
bool walk_order_less(const QString& a, const QString& b);

#ifndef _WIN32
// A file's stamp from its status, as the walk and read_file_stamp take it.
FileStamp file_stamp_of(const struct stat& st);
#endif

// Whether a file of this name can be a folder's picture.
bool is_picture_name(const QString& file_name);
