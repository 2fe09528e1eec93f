#pragma once
// How the grid compares texts, in memory and in SQL alike: one folding, so
// that case and accents never matter to the search or the orders, and one
// natural order over folded texts ("Morceau 2" before "Morceau 10").
#include <QCollatorSortKey>
#include <QString>
#include <QStringList>
#include <QStringView>

class Database;

// Unicode case folding, "ß" and the ligatures included ("ss", "fi"), then
// canonical decomposition without its non-spacing and enclosing marks:
// "Été", "ÉTÉ" and "ete" all give "ete", "Straße" gives "strasse". Spacing
// marks stay, as they are letters of their scripts. The text may grow or
// shrink; a lone surrogate is kept as it is.
QString fold_search_text(QStringView text);
// The same, appended to `out`; gives the number of units appended.
qsizetype append_folded_search_text(QString& out, QStringView text);

// The words of a search text, each folded: the text split at white space,
// empty parts dropped. A word may fold to nothing (a mark alone); it stays.
QStringList search_words(QStringView text);

// Three-way natural comparison of two folded texts (-1, 0, 1): French
// collation, runs of digits by their value. Different texts may compare
// equal ("02" and "2").
int compare_natural(QStringView a, QStringView b);
// The key of a folded text in that order: keys compare as the texts do.
QCollatorSortKey natural_sort_key(const QString& folded);

// Makes the two available to SQL on this connection, for the grid statement:
// velora_fold(x), fold_search_text of a text (NULL stays NULL),
// velora_folder(path), folder_name_of a path text (NULL stays NULL), and the
// collation VELORA_NATURAL, compare_natural of the folded texts. Throws
// DbError when SQLite refuses them.
void register_text_functions(Database& db);
