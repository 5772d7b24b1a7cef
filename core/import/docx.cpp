// DOCX: the body's paragraphs with their heading styles, explicit bold and pictures, then its
// tables.

#include "core/import/package.h"
#include "core/import/sources.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QSizeF>
#include <QStringList>

namespace folvio {

namespace {

struct Picture {
    QString relationship;  // of the image part
    QSizeF size;           // points
};

struct Paragraph {
    QString text;
    QString style_id;
    bool bold = false;  // some run sets bold explicitly
    QList<Picture> pictures;
};

constexpr double EMU_PER_POINT = 12700;

// Reads the paragraph the reader stands on (a w:p start) up to its end.
Paragraph read_paragraph(QXmlStreamReader& xml)
{
    Paragraph p;
    QStringList stack;  // open elements inside the paragraph
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (stack.isEmpty())
                break;  // the paragraph's own end
            stack.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        // Text boxes hold paragraphs of their own; deleted text is not part of the text.
        if (name == QLatin1String("txbxContent") || name == QLatin1String("del") || name == QLatin1String("Fallback")) {
            xml.skipCurrentElement();
            continue;
        }
        const bool in_run = stack.contains(QLatin1String("r"));
        const QString parent = stack.isEmpty() ? QString() : stack.last();
        if (name == QLatin1String("t") && in_run) {
            p.text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            continue;
        }
        if (in_run && name == QLatin1String("tab") && parent == QLatin1String("r"))
            p.text += QLatin1Char('\t');
        else if (in_run && (name == QLatin1String("br") || name == QLatin1String("cr")) && parent == QLatin1String("r"))
            p.text += QLatin1Char('\n');
        else if (name == QLatin1String("drawing"))
            p.pictures.append(Picture());
        else if (name == QLatin1String("extent") && !p.pictures.isEmpty() &&
                 (parent == QLatin1String("inline") || parent == QLatin1String("anchor")))
            p.pictures.last().size = QSizeF(attribute(xml, QLatin1String("cx")).toDouble() / EMU_PER_POINT,
                                            attribute(xml, QLatin1String("cy")).toDouble() / EMU_PER_POINT);
        else if (name == QLatin1String("blip") && !p.pictures.isEmpty() && p.pictures.last().relationship.isEmpty())
            p.pictures.last().relationship = attribute(xml, QLatin1String("embed"));
        else if (name == QLatin1String("pStyle") && parent == QLatin1String("pPr"))
            p.style_id = attribute(xml, QLatin1String("val"));
        else if (name == QLatin1String("b") && parent == QLatin1String("rPr") && stack.size() >= 2 &&
                 stack.at(stack.size() - 2) == QLatin1String("r"))
            p.bold = p.bold || ooxml_on(attribute(xml, QLatin1String("val")), true);
        stack << name.toString();
    }
    return p;
}

// Reads the table the reader stands on (a w:tbl start): per row, the cells' texts. A table
// inside a cell becomes part of that cell's text where it stands, its rows one after the
// other with " | " between their cells, at any depth. The nesting is kept on a list of its
// own rather than the call stack, so that no depth of tables can exhaust the stack.
QList<QStringList> read_table(QXmlStreamReader& xml)
{
    struct Table {
        QList<QStringList> rows;
        QStringList cell;  // the pieces of the open cell: paragraphs and tables
    };
    QList<Table> open = {Table()};
    const auto finish_cell = [](Table& table) {
        if (table.rows.isEmpty())
            table.rows.append(QStringList());
        table.rows.last() << table.cell.join(QLatin1Char('\n'));
        table.cell.clear();
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("tc")) {
                finish_cell(open.last());
            } else if (xml.name() == QLatin1String("tbl")) {
                const Table done = open.takeLast();
                if (open.isEmpty())
                    return done.rows;
                QStringList rows;
                for (const QStringList& row : done.rows) {
                    QStringList cells;
                    for (const QString& cell : row)
                        cells << cell.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
                    rows << cells.join(QStringLiteral(" | "));
                }
                open.last().cell << rows.join(QLatin1Char('\n'));
            }
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("tr"))
            open.last().rows.append(QStringList());
        else if (name == QLatin1String("tc"))
            open.last().cell.clear();
        else if (name == QLatin1String("tbl"))
            open.append(Table());
        else if (name == QLatin1String("p"))
            open.last().cell << read_paragraph(xml).text;  // reads up to the paragraph's end
        else if (name.endsWith(QLatin1String("Pr")))
            xml.skipCurrentElement();  // properties
        // Anything else (content controls, custom XML, smart tags) is gone into.
    }
    return open.first().rows;
}

// Style id → lower-case name, and the default paragraph style's id.
QHash<QString, QString> read_style_names(const ZipReader& zip, const QString& member, QString* default_id)
{
    QHash<QString, QString> names;
    if (member.isEmpty() || !zip.contains(member))
        return names;
    QXmlStreamReader xml(zip.read(member));
    QString current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("style")) {
            current = attribute(xml, QLatin1String("styleId"));
            if (attribute(xml, QLatin1String("type")) == QLatin1String("paragraph") &&
                ooxml_on(attribute(xml, QLatin1String("default")), !attribute(xml, QLatin1String("default")).isNull()))
                *default_id = current;
        } else if (xml.name() == QLatin1String("name") && !current.isEmpty()) {
            names.insert(current, attribute(xml, QLatin1String("val")).toLower());
        }
    }
    check_xml(xml, member);
    return names;
}

}  // namespace

Lines docx_to_lines(const QString& path)
{
    Lines lines;
    read_docx_lines(path, [&](const Line& line) { lines.append(line); });
    return lines;
}

void read_docx_lines(const QString& path, const std::function<void(const Line&)>& out)
{
    const ZipReader zip(path);
    const QString main = package_main_part(zip, QStringLiteral("/officeDocument"), QStringLiteral("word/document.xml"));
    QString styles_member;
    const QHash<QString, QString> rels = package_relationships(zip, main);
    for (auto it = rels.constBegin(); it != rels.constEnd(); ++it)
        if (it.value().endsWith(QLatin1String("styles.xml")) && !it.value().endsWith(QLatin1String("stylesWithEffects.xml")))
            styles_member = it.value();
    QString default_style;
    const QHash<QString, QString> style_names = read_style_names(zip, styles_member, &default_style);

    QList<QList<QStringList>> tables;
    // The document part is read as it inflates: its paragraphs go out as they are read.
    const std::unique_ptr<ZipReader::Stream> document = zip.open(main);
    QXmlStreamReader xml(document.get());
    bool in_body = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (!in_body) {
            in_body = xml.name() == QLatin1String("body");
            continue;
        }
        // Children of the body.
        if (xml.name() == QLatin1String("p")) {
            const Paragraph p = read_paragraph(xml);
            const QString text = p.text.trimmed();
            const QString id = p.style_id.isEmpty() ? default_style : p.style_id;
            const QString style = style_names.value(id, id.toLower());
            if (style.contains(QLatin1String("heading 1")))
                out(Line{text, 18, true, {}, {}});
            else if (style.contains(QLatin1String("heading 2")))
                out(Line{text, 15, true, {}, {}});
            else if (style.contains(QLatin1String("heading 3")))
                out(Line{text, 13, true, {}, {}});
            else if (style.contains(QLatin1String("heading")))
                out(Line{text, 12, true, {}, {}});
            else if (!text.isEmpty())
                out(Line{text, 10, p.bold, {}, {}});
            else if (p.pictures.isEmpty())
                out(Line{QString(), 10, false, {}, {}});
            // Its pictures, in the flow after its text, at their size in the document.
            for (const Picture& picture : p.pictures) {
                const QString member = rels.value(picture.relationship);
                if (member.isEmpty() || !zip.contains(member) || picture.size.isEmpty())
                    continue;
                QByteArray data;
                try {
                    data = zip.read(member);
                } catch (const Error&) {
                    continue;  // a picture too large to read is left out; the text goes on
                }
                out({QString(), 10, false, data, picture.size});
            }
        } else if (xml.name() == QLatin1String("tbl")) {
            tables.append(read_table(xml));
        } else {
            xml.skipCurrentElement();
        }
    }
    document->check();
    check_xml(xml, main);
    if (!in_body)
        throw Error(t(QStringLiteral("tool.import.not_docx")));

    for (const QList<QStringList>& table : tables) {
        out(Line{QString(), 10, false, {}, {}});
        for (const QStringList& row : table) {
            QStringList cells;
            for (const QString& cell : row)
                cells << cell.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
            out(Line{cells.join(QStringLiteral("  |  ")), 9, false, {}, {}});
        }
        out(Line{QString(), 10, false, {}, {}});
    }
}

}  // namespace folvio
