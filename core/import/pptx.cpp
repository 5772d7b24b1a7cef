// PPTX: slide size, then per slide the paragraphs of the shapes that have a text frame and
// the pictures.

#include "core/import/package.h"
#include "core/import/sources.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QSizeF>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace folvio {

namespace {

constexpr double EMU_PER_POINT = 12700;

// Reads the paragraph the reader stands on (an a:p start): its text (runs, fields, line
// breaks as vertical tabs) with the size and bold of its first run.
Line read_paragraph(QXmlStreamReader& xml)
{
    Line line;
    int runs = 0;
    QStringList stack;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (stack.isEmpty())
                break;
            stack.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("t")) {
            line.text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            continue;
        }
        if (stack.isEmpty() && name == QLatin1String("br"))
            line.text += QLatin1Char('\v');
        if (stack.isEmpty() && name == QLatin1String("r"))
            ++runs;
        if (runs == 1 && name == QLatin1String("rPr") && stack.size() == 1 && stack.first() == QLatin1String("r")) {
            bool ok = false;
            const double hundredths = attribute(xml, QLatin1String("sz")).toDouble(&ok);
            if (ok && hundredths > 0)
                line.size = std::min(36.0, hundredths / 100);
            const QString b = attribute(xml, QLatin1String("b"));
            line.bold = ooxml_on(b, !b.isNull());
        }
        stack << name.toString();
    }
    return line;
}

// Reads the picture the reader stands on (a p:pic start): a line holding its image at its
// size on the slide, or nothing when its image cannot be found.
Lines read_picture(QXmlStreamReader& xml, const ZipReader& zip, const QHash<QString, QString>& rels)
{
    QString embed;
    QSizeF size;
    walk_element(xml, [&](int) {
        if (xml.name() == QLatin1String("blip") && embed.isEmpty())
            embed = attribute(xml, QLatin1String("embed"));
        else if (xml.name() == QLatin1String("ext") && size.isEmpty() && !attribute(xml, QLatin1String("cx")).isEmpty())
            size = QSizeF(attribute(xml, QLatin1String("cx")).toDouble() / EMU_PER_POINT,
                          attribute(xml, QLatin1String("cy")).toDouble() / EMU_PER_POINT);
        return false;
    });
    const QString member = rels.value(embed);
    if (member.isEmpty() || !zip.contains(member) || size.isEmpty())
        return {};
    try {
        return {Line{QString(), 10, false, zip.read(member), size}};
    } catch (const Error&) {
        return {};  // too large to read: left out, the text goes on
    }
}

// Reads the shape tree of a slide: per text frame its non-empty paragraphs, per picture a
// line holding it.
QList<Lines> read_slide(const ZipReader& zip, const QString& member)
{
    const QByteArray data = zip.read(member);
    const QHash<QString, QString> rels = package_relationships(zip, member);
    QList<Lines> shapes;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("spTree")) {
            // The tree's direct children are the shapes.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("pic")) {
                    const Lines picture = read_picture(xml, zip, rels);
                    if (!picture.isEmpty())
                        shapes.append(picture);
                    continue;
                }
                if (xml.name() != QLatin1String("sp")) {
                    xml.skipCurrentElement();  // tables, charts, groups, connectors
                    continue;
                }
                bool has_frame = false;
                Lines paragraphs;
                while (xml.readNextStartElement()) {
                    if (xml.name() != QLatin1String("txBody")) {
                        xml.skipCurrentElement();
                        continue;
                    }
                    has_frame = true;
                    while (xml.readNextStartElement()) {
                        if (xml.name() != QLatin1String("p")) {
                            xml.skipCurrentElement();
                            continue;
                        }
                        Line p = read_paragraph(xml);
                        p.text = p.text.trimmed();
                        if (!p.text.isEmpty())
                            paragraphs.append(p);
                    }
                }
                if (has_frame)
                    shapes.append(paragraphs);
            }
        }
    }
    check_xml(xml, member);
    return shapes;
}

}  // namespace

PptxDeck read_pptx(const QString& path)
{
    const ZipReader zip(path);
    const QString main = package_main_part(zip, QStringLiteral("/officeDocument"), QStringLiteral("ppt/presentation.xml"));
    const QByteArray presentation = zip.read(main);
    const QHash<QString, QString> rels = package_relationships(zip, main);
    PptxDeck deck;
    QStringList slide_members;
    QXmlStreamReader xml(presentation);
    bool root = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (std::exchange(root, false) && xml.name() != QLatin1String("presentation"))
            throw Error(t(QStringLiteral("tool.import.not_pptx")));
        if (xml.name() == QLatin1String("sldSz")) {
            const double cx = attribute(xml, QLatin1String("cx")).toDouble();
            const double cy = attribute(xml, QLatin1String("cy")).toDouble();
            if (cx > 0 && cy > 0) {
                deck.width = cx / EMU_PER_POINT;
                deck.height = cy / EMU_PER_POINT;
            }
        } else if (xml.name() == QLatin1String("sldId")) {
            const QString target = rels.value(relationship_id(xml));
            if (target.isEmpty())
                throw Error(t(QStringLiteral("tool.import.damaged_part")));
            slide_members << target;
        }
    }
    check_xml(xml, main);
    for (const QString& member : slide_members)
        deck.slides.append(PptxSlide{read_slide(zip, member)});
    return deck;
}

}  // namespace folvio
