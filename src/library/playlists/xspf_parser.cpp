/*
 * Reads the XML in one pass, counting element depth by hand, and hands each finished track element
 * to add() with its location, creator, title and duration. The fields are collected between a
 * track's opening and closing tags and reset at the next opening one. The loop ends with the data,
 * on an XML error or once full() is true; a broken limit returns at once with out_.error set,
 * without taking back tracks added before.
 */
#include "library/playlists/xspf_parser.h"

#include <QXmlStreamReader>

void XspfParser::parse(const QByteArray& data)
{
    QXmlStreamReader xml(data);
    xml.setEntityExpansionLimit(XSPF_MAX_ENTITY_EXPANSION);
    int depth = 0;
    bool in_track = false;
    int track_depth = 0;
    QString location, title, creator;
    int duration_ms = -1;
    while (!xml.atEnd() && !full()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            if (!xml.entityDeclarations().isEmpty()) {
                out_.error = PlaylistError::XmlEntities;
                return;
            }
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not resolve: one that was never
            // declared, or an external one it must not fetch.
            out_.error = PlaylistError::XmlEntities;
            return;
        case QXmlStreamReader::StartElement: {
            if (++depth > XSPF_MAX_DEPTH) {
                out_.error = PlaylistError::XmlTooDeep;
                return;
            }
            const QStringView name = xml.name();
            if (!in_track) {
                if (name == u"track") {
                    in_track = true;
                    // Kept so that only direct children count: with the track at depth 3, a title
                    // at depth 5 inside some other child is passed over.
                    track_depth = depth;
                    location.clear();
                    title.clear();
                    creator.clear();
                    duration_ms = -1;
                }
            } else if (depth == track_depth + 1) {
                // The first of each wins: XSPF allows several locations.
                if (name == u"location" && location.isEmpty()) {
                    location = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    // readElementText has consumed the closing tag, so the EndElement case will
                    // not lower the depth for this element.
                    --depth;
                } else if (name == u"title") {
                    title = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    --depth;
                } else if (name == u"creator") {
                    creator = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    --depth;
                } else if (name == u"duration") {
                    bool ok = false;
                    const qint64 ms = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed().toLongLong(&ok);
                    // Unreadable, negative, or 1000000000 and up becomes -1; what is kept fits an
                    // int.
                    duration_ms = ok && ms >= 0 && ms < 1000000000 ? int(ms) : -1;
                    --depth;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (in_track && depth == track_depth) {
                in_track = false;
                if (location.size() > PLAYLIST_MAX_LINE)
                    ++out_.long_lines;
                else
                    add(location, true, creator, title, duration_ms);
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (xml.hasError() && !full())
        out_.error = PlaylistError::BadXml;
}
