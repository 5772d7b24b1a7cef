// HTML and EPUB: the text of headings, paragraphs, list items, preformatted blocks, table
// cells and quotations, read with the lenient HTML5 parser gumbo.

#include "core/import/package.h"
#include "core/import/sources.h"
#include "core/settings/i18n.h"

#include "core/error.h"

#include <QStringConverter>
#include <QStringDecoder>

#include <gumbo.h>

#include <memory>

namespace folvio {

namespace {

bool is_block(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_ADDRESS:
        return true;
    default:
        return false;
    }
}

// The element's text as it reads: text pieces joined with the white space between them in
// the source, line breaks and block boundaries counting as white space.
void gather(const GumboNode* node, QString& out, bool keep_lines)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out += QString::fromUtf8(node->v.text.text);
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboTag tag = node->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_NOSCRIPT)
            return;
        if (tag == GUMBO_TAG_BR) {
            out += QLatin1Char('\n');
            return;
        }
        const bool block = is_block(tag) && !keep_lines;
        if (block)
            out += QLatin1Char(' ');
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            gather(static_cast<const GumboNode*>(children.data[i]), out, keep_lines);
        if (block)
            out += QLatin1Char(' ');
        return;
    }
    default:
        return;
    }
}

QString element_text(const GumboNode* node)
{
    QString raw;
    gather(node, raw, false);
    return raw.simplified();
}

void visit(const GumboNode* node, Lines& lines)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return;
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboTag tag = node->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE)
            return;
        auto heading = [&](double size) {
            const QString text = element_text(node);
            if (text.isEmpty())
                return;
            lines.append({text, size, true});
            lines.append({QString(), 10, false});
        };
        auto plain = [&](const QString& before, const QString& after, bool bold) {
            const QString text = element_text(node);
            if (!text.isEmpty())
                lines.append({before + text + after, 10, bold});
        };
        switch (tag) {
        case GUMBO_TAG_H1:
            heading(18);
            break;
        case GUMBO_TAG_H2:
            heading(15);
            break;
        case GUMBO_TAG_H3:
            heading(13);
            break;
        case GUMBO_TAG_H4:
            heading(12);
            break;
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            heading(11);
            break;
        case GUMBO_TAG_LI:
            plain(QStringLiteral("  •  "), QString(), false);
            break;
        case GUMBO_TAG_BLOCKQUOTE:
            plain(QStringLiteral("  “ "), QStringLiteral(" ”"), false);
            break;
        case GUMBO_TAG_TH:
            plain(QString(), QString(), true);
            break;
        case GUMBO_TAG_P:
        case GUMBO_TAG_TD:
            plain(QString(), QString(), false);
            break;
        case GUMBO_TAG_PRE: {
            QString raw;
            gather(node, raw, true);
            if (raw.trimmed().isEmpty())
                break;
            raw.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            while (raw.startsWith(QLatin1Char('\n')))
                raw.remove(0, 1);
            while (raw.endsWith(QLatin1Char('\n')))
                raw.chop(1);
            for (const QString& line : raw.split(QLatin1Char('\n')))
                lines.append({line.trimmed().isEmpty() ? QString() : line, 9, false});
            break;
        }
        default:
            break;
        }
    }
    for (unsigned i = 0; i < children.length; ++i)
        visit(static_cast<const GumboNode*>(children.data[i]), lines);
}

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

}  // namespace

Lines _html_to_lines(const QByteArray& html)
{
    // gumbo reads UTF-8: other encodings that the document declares are converted first.
    // Documents that declare no encoding Qt knows and are not valid UTF-8 are read as
    // Latin-1, the most common other encoding of older pages.
    QByteArray utf8 = html;
    const auto encoding = QStringConverter::encodingForHtml(html);
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decode(*encoding);
        utf8 = QString(decode(html)).toUtf8();
    } else {
        QStringDecoder strict(QStringConverter::Utf8);
        const QString text = strict(html);
        if (strict.hasError())
            utf8 = QString::fromLatin1(html).toUtf8();
    }
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size())));
    if (!output)
        throw Error(t(QStringLiteral("tool.import.bad_html")));
    Lines lines;
    visit(output->document, lines);
    return lines;
}

QList<Lines> epub_to_sections(const QString& path)
{
    const ZipReader zip(path);
    // The container names the package document.
    QString opf;
    {
        QXmlStreamReader xml(zip.read(QStringLiteral("META-INF/container.xml")));
        while (!xml.atEnd() && opf.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("rootfile"))
                opf = zip_resolve(QString(), attribute(xml, QLatin1String("full-path")));
        }
        check_xml(xml, QStringLiteral("META-INF/container.xml"));
        if (opf.isEmpty())
            throw Error(QStringLiteral("the book names no package document"));
    }
    QStringList documents;
    {
        QXmlStreamReader xml(zip.read(opf));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != QLatin1String("item"))
                continue;
            const QString type = attribute(xml, QLatin1String("media-type"));
            const QStringList properties = attribute(xml, QLatin1String("properties")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (type == QLatin1String("application/xhtml+xml") && !properties.contains(QStringLiteral("nav")))
                documents << zip_resolve(opf, attribute(xml, QLatin1String("href")));
        }
        check_xml(xml, opf);
    }
    QList<Lines> sections;
    for (const QString& member : documents) {
        const Lines lines = _html_to_lines(zip.read(member));
        if (!lines.isEmpty())
            sections.append(lines);
    }
    return sections;
}

}  // namespace folvio
