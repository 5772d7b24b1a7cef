#pragma once
// Helpers of the ZIP-and-XML readers (DOCX, PPTX, XLSX, EPUB).

#include "core/office/zip_reader.h"

#include <QHash>
#include <QString>
#include <QXmlStreamReader>

namespace folvio {

// The relationships of a package member ("word/document.xml" → "word/_rels/document.xml.rels"):
// id → target member path, resolved against the member's folder. Empty when there are none.
QHash<QString, QString> package_relationships(const ZipReader& zip, const QString& member);
// The target of the package's first relationship whose type ends with type_suffix
// ("/officeDocument"), from "_rels/.rels"; fallback when there is none.
QString package_main_part(const ZipReader& zip, const QString& type_suffix, const QString& fallback);

// Throws Error naming the member when the reader stopped on malformed XML.
void check_xml(const QXmlStreamReader& xml, const QString& member);

// The attribute by local name, whatever its namespace prefix.
QString attribute(const QXmlStreamReader& xml, QLatin1StringView local_name);

// The relationship id of an element (r:id), told apart from a plain id attribute by its
// namespace.
QString relationship_id(const QXmlStreamReader& xml);

// True for "1", "true" and "on" (OOXML on/off values); an absent value counts as true.
bool ooxml_on(const QString& value, bool present);

// Walks the elements inside the one whose start the reader has just read, up to its end.
// visit(depth) is called at each start element (depth 0 for its children): it either reads
// that element to its end (readElementText, skipCurrentElement, a nested reader) and
// returns true, or returns false to have the walk go into it.
template <class Visit>
void walk_element(QXmlStreamReader& xml, Visit visit)
{
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (depth == 0)
                break;
            --depth;
            continue;
        }
        if (xml.isStartElement() && !visit(depth))
            ++depth;
    }
}

}  // namespace folvio
