// HTML and EPUB: the text of headings, paragraphs, list items, preformatted blocks, table
// cells and quotations, read with the lenient HTML5 parser gumbo.

#include "core/import/package.h"
#include "core/import/sources.h"
#include "core/settings/i18n.h"

#include "core/big_stack.h"
#include "core/error.h"

#include <QStringConverter>
#include <QStringDecoder>

#include <gumbo.h>

#include <memory>
#include <vector>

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

bool skipped(GumboTag tag)
{
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_NOSCRIPT;
}

const GumboVector* children_of(const GumboNode* node)
{
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    return nullptr;
}

// Elements nested deeper than this are read as part of the element at this depth, as
// browsers do: a hostile page cannot make the walks below slow or deep.
constexpr int MAX_ELEMENT_DEPTH = 512;

// Walks the tree under root in document order without recursion: enter(node, depth) is
// called for every node (a false answer skips its children), leave(node) after its
// children for every element entered.
template <class Enter, class Leave>
void walk(const GumboNode* root, Enter enter, Leave leave)
{
    struct Frame {
        const GumboNode* node;
        unsigned next;
    };
    std::vector<Frame> stack;
    if (!enter(root, 0))
        return;
    stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector* children = children_of(top.node);
        if (!children || top.next >= children->length) {
            const GumboNode* done = top.node;
            stack.pop_back();
            leave(done);
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children->data[top.next++]);
        if (enter(child, int(stack.size())))
            stack.push_back({child, 0});
    }
}

// The element's text as it reads: text pieces joined with the white space between them in
// the source, line breaks and block boundaries counting as white space.
void gather(const GumboNode* node, QString& out, bool keep_lines)
{
    walk(
        node,
        [&](const GumboNode* n, int) {
            switch (n->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                out += QString::fromUtf8(n->v.text.text);
                return false;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboTag tag = n->v.element.tag;
                if (skipped(tag))
                    return false;
                if (tag == GUMBO_TAG_BR) {
                    out += QLatin1Char('\n');
                    return false;
                }
                if (is_block(tag) && !keep_lines)
                    out += QLatin1Char(' ');
                return true;
            }
            default:
                return false;
            }
        },
        [&](const GumboNode* n) {
            if (n->type == GUMBO_NODE_ELEMENT && is_block(n->v.element.tag) && !keep_lines)
                out += QLatin1Char(' ');
        });
}

QString element_text(const GumboNode* node)
{
    QString raw;
    gather(node, raw, false);
    return raw.simplified();
}

// True for the elements that make lines of their own (their whole text, nested ones
// included).
bool makes_line(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_P:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_PRE:
        return true;
    default:
        return false;
    }
}

void element_lines(const GumboNode* node, Lines& lines)
{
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
    switch (node->v.element.tag) {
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

// Every element that makes a line gives its line, in document order, nested ones too (a
// p inside an li gives a line for each). Text that lies in no such element (directly in
// the body, a div, a dd, a span of its own) is not lost: it becomes plain lines, broken
// where a block element starts or ends.
Lines document_lines(const GumboNode* document)
{
    Lines lines;
    QString loose;       // text outside any element that makes a line
    int line_depth = 0;  // elements that make a line around the current node
    auto flush = [&] {
        const QString text = loose.simplified();
        loose.clear();
        if (!text.isEmpty())
            lines.append({text, 10, false});
    };
    walk(
        document,
        [&](const GumboNode* node, int depth) {
            switch (node->type) {
            case GUMBO_NODE_DOCUMENT:
                return true;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (line_depth == 0)
                    loose += QString::fromUtf8(node->v.text.text);
                return false;
            case GUMBO_NODE_ELEMENT: {
                const GumboTag tag = node->v.element.tag;
                if (skipped(tag) || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_TITLE)
                    return false;
                if (tag == GUMBO_TAG_BR) {
                    if (line_depth == 0)
                        loose += QLatin1Char(' ');
                    return false;
                }
                if (depth > MAX_ELEMENT_DEPTH) {
                    // Read as text of the element above.
                    if (line_depth == 0)
                        gather(node, loose, false);
                    return false;
                }
                if (makes_line(tag)) {
                    if (line_depth == 0)
                        flush();
                    element_lines(node, lines);
                    ++line_depth;
                } else if (is_block(tag) && line_depth == 0) {
                    flush();
                }
                return true;
            }
            default:
                return false;
            }
        },
        [&](const GumboNode* node) {
            if (node->type != GUMBO_NODE_ELEMENT)
                return;
            const GumboTag tag = node->v.element.tag;
            if (makes_line(tag))
                --line_depth;
            else if (is_block(tag) && line_depth == 0)
                flush();
        });
    flush();
    return lines;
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
    // gumbo builds and frees its tree recursively, as deep as the page nests its elements:
    // that runs on the big-stack thread.
    Lines lines;
    run_on_big_stack([&] {
        std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
            gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size())));
        if (!output)
            throw Error(t(QStringLiteral("tool.import.bad_html")));
        lines = document_lines(output->document);
    });
    return lines;
}

QList<Lines> epub_to_sections(const QString& path)
{
    QList<Lines> sections;
    read_epub_sections(path, [&](const Lines& lines) { sections.append(lines); });
    return sections;
}

void read_epub_sections(const QString& path, const std::function<void(const Lines&)>& section)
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
            throw Error(t(QStringLiteral("tool.import.damaged_part")), QStringLiteral("the book names no package document"));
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
    for (const QString& member : documents) {
        const Lines lines = _html_to_lines(zip.read(member));
        if (!lines.isEmpty())
            section(lines);
    }
}

}  // namespace folvio
