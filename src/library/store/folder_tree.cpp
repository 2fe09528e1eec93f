/*
 * Turns a flat list of track paths into folders that can be opened level by level. build() makes a
 * node for each folder holding tracks and links it upwards to its root; nodes refer to one another
 * by position in nodes_, and index_ finds that position from a path. Sorting waits until level()
 * or tracks_below() reaches a node, so these const methods do change the nodes, and calls on one
 * tree from several threads need a lock around them.
 */
#include "library/store/folder_tree.h"

#include <algorithm>
#include <numeric>

#include "library/store/text_fold.h"

// When case does not count, "C:\Music" and "c:\music" share one key and so one node, which shows
// the spelling met first.
QString FolderTree::_key(const QString& path) const
{
    return style_.name_case == Qt::CaseSensitive ? path : path.toCaseFolded();
}

int FolderTree::_find(const QString& folder) const
{
    return index_.value(_key(folder), -1);
}

FolderTree FolderTree::build(const QVector<QPair<qint64, QString>>& tracks, const QStringList& roots,
                             PathStyle style)
{
    FolderTree tree;
    tree.style_ = style;
    QStringList root_paths;
    for (const QString& root : roots) {
        QString r = root;
        // Trailing separators go, so "/music//" becomes "/music" and can match a track's folder. A
        // bare "/" or "C:\" keeps its own, being no folder without it.
        while (r.size() > 1 && r.endsWith(QChar(style.separator)) && !r.endsWith(QStringLiteral(":\\")))
            r.chop(1);
        root_paths.append(r);
    }
    // Gives a position, not a reference: adding a node may move the whole vector.
    const auto node_of = [&tree](const QString& path, bool* created) {
        const QString key = tree._key(path);
        const auto it = tree.index_.constFind(key);
        if (it != tree.index_.cend()) {
            *created = false;
            return it.value();
        }
        *created = true;
        const int n = static_cast<int>(tree.nodes_.size());
        Node node;
        node.path = path;
        const qsizetype cut = path.lastIndexOf(QChar(tree.style_.separator));
        // "/music/Jazz" is named "Jazz"; a path that ends in a separator, such as "/", keeps its
        // full text.
        node.name = cut >= 0 && cut + 1 < path.size() ? path.mid(cut + 1) : path;
        tree.nodes_.push_back(std::move(node));
        tree.index_.insert(key, n);
        return n;
    };
    QHash<QString, bool> is_root;  // by key
    for (const QString& r : root_paths)
        is_root.insert(tree._key(r), true);

    for (const auto& [id, path] : tracks) {
        const QString folder = parent_folder(path, style);
        // A track whose path gives no folder is left out, and out of track_count() too.
        if (folder.isEmpty())
            continue;
        bool created = false;
        int at = node_of(folder, &created);
        tree.nodes_[at].tracks.append(id);
        // Skips the folder and one separator: for "/music/a.mp3" that is 6 + 1 characters, for
        // "/a.mp3" just the 1 of "/". Names are appended in step with the ids, which _sort()
        // relies on.
        tree.nodes_[at].file_names.append(fold_search_text(QStringView(path).mid(folder.size() + (folder.endsWith(QChar(style.separator)) ? 0 : 1))));
        ++tree.track_count_;
        // A folder already known was linked when it was made, by its own track or as a parent of
        // another.
        if (!created)
            continue;
        // A new folder: linked upwards until a known folder or a root.
        bool below_root = false;
        for (const QString& r : root_paths)
            if (is_below_or_at(folder, r, style)) {
                below_root = true;
                break;
            }
        if (!below_root) {
            // Each such folder stands alone: tracks in "/x" and "/x/y" with no remembered folder
            // above give two roots side by side.
            is_root.insert(tree._key(folder), true);
            tree.roots_.push_back(at);
            continue;
        }
        QString current = folder;
        // With root "/music", a first track in "/music/Jazz/Live" adds "/music/Jazz", then
        // "/music", and stops there. A remembered folder inside another also stops the climb, so
        // it shows as a root of its own.
        while (!is_root.contains(tree._key(current))) {
            const QString up = parent_folder(current, style);
            if (up.isEmpty() || up == current)
                break;
            bool up_created = false;
            const int parent = node_of(up, &up_created);
            tree.nodes_[at].parent = parent;
            tree.nodes_[parent].children.push_back(at);
            // The parent was known, so the rest of the chain up to its root is already linked.
            if (!up_created)
                break;
            at = parent;
            current = up;
        }
        // Reached with a root in hand only if the climb ended on one just made, or the new folder
        // is itself a root; it is listed once.
        if (is_root.contains(tree._key(current)) && tree.nodes_[at].parent < 0 &&
            std::find(tree.roots_.begin(), tree.roots_.end(), at) == tree.roots_.end())
            tree.roots_.push_back(at);
    }
    // A root is shown by its whole path text.
    for (int r : tree.roots_)
        tree.nodes_[r].name = tree.nodes_[r].path;
    std::sort(tree.roots_.begin(), tree.roots_.end(), [&tree](int a, int b) {
        return compare_natural(fold_search_text(tree.nodes_[a].path), fold_search_text(tree.nodes_[b].path)) < 0;
    });
    return tree;
}

void FolderTree::_sort(Node& node) const
{
    // The flag does more than save time: file_names is emptied below, and a second run would find
    // no keys and leave the node without tracks.
    if (node.sorted)
        return;
    node.sorted = true;
    // Keys once per entry: a level of thousands of files sorts in a blink.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(node.file_names.size());
    for (const QString& name : std::as_const(node.file_names))
        keys.push_back(natural_sort_key(name));
    // Positions are sorted, not the keys, so the ids can follow: names "10", "2" with ids 7, 9
    // give the order 1, 0 and the ids 9, 7.
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so files with equal names keep the order in which build() received them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    QVector<qint64> tracks;
    tracks.reserve(node.tracks.size());
    for (int i : order)
        tracks.append(node.tracks[i]);
    node.tracks = std::move(tracks);
    node.file_names.clear();

    std::vector<QCollatorSortKey> folder_keys;
    for (int c : node.children)
        folder_keys.push_back(natural_sort_key(fold_search_text(nodes_[c].name)));
    std::vector<int> folder_order(node.children.size());
    std::iota(folder_order.begin(), folder_order.end(), 0);
    std::stable_sort(folder_order.begin(), folder_order.end(),
                     [&](int a, int b) { return folder_keys[a].compare(folder_keys[b]) < 0; });
    std::vector<int> children;
    for (int i : folder_order)
        children.push_back(node.children[i]);
    // Only this list changes order; the nodes stay in place, so the positions held elsewhere
    // remain valid.
    node.children = std::move(children);
}

FolderTree::Level FolderTree::top() const
{
    Level out;
    for (int r : roots_)
        out.folders.append(nodes_[r].path);
    return out;
}

bool FolderTree::contains(const QString& folder) const { return _find(folder) >= 0; }

FolderTree::Level FolderTree::level(const QString& folder) const
{
    Level out;
    const int at = _find(folder);
    if (at < 0)
        return out;
    Node& node = nodes_[at];
    _sort(node);
    for (int c : node.children)
        out.folders.append(nodes_[c].path);
    out.tracks = node.tracks;
    return out;
}

QVector<qint64> FolderTree::tracks_below(const QString& folder) const
{
    QVector<qint64> out;
    const int start = _find(folder);
    if (start < 0)
        return out;
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    struct Step {
        int node;
        size_t next_child;
    };
    std::vector<Step> stack{{start, 0}};
    while (!stack.empty()) {
        Step& step = stack.back();
        Node& node = nodes_[step.node];
        _sort(node);
        // next_child moves on before the push, because push_back may move the stack and leave
        // `step` dangling; the loop fetches it again.
        if (step.next_child < node.children.size()) {
            const int child = node.children[step.next_child++];
            stack.push_back({child, 0});
            continue;
        }
        // Reached once all the subfolders are done, which puts the folder's own tracks last.
        out += node.tracks;
        stack.pop_back();
    }
    return out;
}

QStringList FolderTree::trail(const QString& folder) const
{
    QStringList out;
    // Climbs by parent and prepends, so "/music/Jazz" under the root "/music" gives "/music",
    // "/music/Jazz". An unknown folder starts at -1 and gives an empty list.
    for (int at = _find(folder); at >= 0; at = nodes_[at].parent)
        out.prepend(nodes_[at].path);
    return out;
}

QString FolderTree::name_of(const QString& folder) const
{
    const int at = _find(folder);
    return at < 0 ? QString() : nodes_[at].name;
}
