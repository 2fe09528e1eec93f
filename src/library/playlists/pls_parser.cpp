/*
 * Collects the numbered keys of a PLS text into one item per number, whatever order the lines come
 * in, then hands the items that name a file to the base class in number order. The base class
 * decodes the text, splits the lines and resolves each location.
 */
#include "library/playlists/pls_parser.h"

#include <map>

void PlsParser::parse(const QByteArray& data)
{
    const QString text = decode_text(data, false);
    if (out_.error != PlaylistError::None)
        return;
    struct Item {
        QString file;
        QString title;
        int duration_ms = -1;
    };
    // Sorted by number, so File2 comes before File10.
    std::map<qint64, Item> items;
    bool over = false;
    for_each_line(text, [&](QStringView line) {
        // Splits at the first "=" only, so a path may hold others. A line without one, such as
        // "[playlist]", is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.startsWith(u';') || line.startsWith(u'#'))
            return;
        const QStringView key = line.left(eq).trimmed();
        const QStringView value = line.mid(eq + 1).trimmed();
        // Walks back over the trailing digits: "File12" stops at 4, giving the name "File" and the
        // number 12.
        qsizetype digits = key.size();
        while (digits > 0 && key[digits - 1].isDigit())
            --digits;
        bool ok = false;
        const qint64 n = key.mid(digits).toLongLong(&ok);
        if (!ok || digits == key.size())
            return;  // NumberOfEntries, Version: the FileN lines are the truth
        const QStringView name = key.left(digits);
        // The bound counts distinct numbers. Past it, a number already known can still receive its
        // title or length.
        if (!items.contains(n) && items.size() >= size_t(PLAYLIST_MAX_ENTRIES)) {
            over = true;
            return;
        }
        if (name.compare(QLatin1String("File"), Qt::CaseInsensitive) == 0) {
            items[n].file = value.toString();
        } else if (name.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0) {
            items[n].title = value.toString();
        } else if (name.compare(QLatin1String("Length"), Qt::CaseInsensitive) == 0) {
            const qint64 seconds = value.toLongLong(&ok);
            // The upper bound keeps the product within an int: 999999 s is 999999000 ms. A
            // negative or unreadable length counts as unknown.
            items[n].duration_ms = ok && seconds >= 0 && seconds < 1000000 ? int(seconds * 1000) : -1;
        }
    });
    for (const auto& [n, item] : items)
        if (!item.file.isEmpty())
            add_display(item.file, item.title, item.duration_ms);
    // Set only after all lines are read, because for_each_line stops once `truncated` is true and
    // later lines may still complete known items.
    if (over)
        out_.truncated = true;
}
