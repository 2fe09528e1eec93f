#pragma once
// The remembered folders as a tree, built from every track's path text in
// one pass: each folder knows its subfolders and the tracks directly in it.
// A level's order (subfolders, then tracks, each by name in natural order)
// is sorted the first time the level is asked for, so building stays one
// pass over the paths however large the catalogue.
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

#include "library/store/path_text.h"

class FolderTree {
public:
    // `tracks`: id and path text of every track; `roots`: the remembered
    // folders. A track below none of them is shown under its own folder,
    // which then counts as a root.
    static FolderTree build(const QVector<QPair<qint64, QString>>& tracks, const QStringList& roots,
                            PathStyle style = NATIVE_PATHS);

    struct Level {
        QStringList folders;    // path texts of the subfolders, by name
        QVector<qint64> tracks;  // the tracks directly inside, by file name
    };
    // The top level: the roots that hold tracks, by name (no tracks).
    Level top() const;
    // One folder's level; empty for a folder the tree does not know.
    Level level(const QString& folder) const;
    bool contains(const QString& folder) const;
    // Every track at and below `folder`, in the order the levels show them:
    // each subfolder's in turn, then the folder's own.
    QVector<qint64> tracks_below(const QString& folder) const;
    // The folders from the root that holds `folder` down to it.
    QStringList trail(const QString& folder) const;
    // The name a folder shows: its last component (a root shows its path text).
    QString name_of(const QString& folder) const;
    qsizetype track_count() const { return track_count_; }

private:
    struct Node {
        QString path;
        QString name;
        int parent = -1;  // -1 for a root
        std::vector<int> children;
        QVector<qint64> tracks;
        QStringList file_names;  // folded, beside `tracks` until sorted
        bool sorted = false;
    };
    void _sort(Node& node) const;
    int _find(const QString& folder) const;
    QString _key(const QString& path) const;

    PathStyle style_ = NATIVE_PATHS;
    mutable std::vector<Node> nodes_;
    QHash<QString, int> index_;  // by _key of the path
    std::vector<int> roots_;
    qsizetype track_count_ = 0;
};
