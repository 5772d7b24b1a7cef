/*
 * Turns each page's text blocks into HTML, one element per line, and writes them as a single HTML
 * document. convert_to_html fills one slot per page through for_each_page, and html_line picks
 * each line's tag and inline markup. html_document joins the slots in page order once all pages
 * are done, so the result does not depend on the order the workers ran in.
 */
#include "core/convert/html.h"

#include "core/convert/source.h"
#include "core/mupdf/document.h"
#include "core/output.h"

#include <QFileInfo>

namespace folvio {

QString html_line(const mu::BlockLine& line)
{
    QString content;
    double s = 0;
    bool any = false;
    // Blank spans add no markup. Each kept span is cleaned and escaped before tags are added, so a
    // bold italic span becomes <em><strong>text</strong></em>.
    for (const mu::BlockSpan& span : line.spans) {
        if (span.text.trimmed().isEmpty())
            continue;
        QString piece = escape_html(_clean(span.text));
        if (span.flags & mu::SPAN_BOLD)
            piece = QStringLiteral("<strong>") + piece + QStringLiteral("</strong>");
        if (span.flags & mu::SPAN_ITALIC)
            piece = QStringLiteral("<em>") + piece + QStringLiteral("</em>");
        content += piece;
    }
    // The size is the largest over every span, blank ones included, and a span with no positive
    // size counts as 12; a line of 10 pt text beside a 20 pt space therefore becomes h1.
    for (const mu::BlockSpan& span : line.spans) {
        s = std::max(s, span.size > 0 ? span.size : 12.0);
        any = true;
    }
    if (content.isEmpty())
        return QString();
    if (!any)
        s = 12;
    // For example, a largest size of 16 gives h2, 13 gives h3 and 12.9 gives p.
    const char* tag = s >= 18 ? "h1" : s >= 15 ? "h2" : s >= 13 ? "h3" : "p";
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), content);
}

QString html_document(const QString& title, const QList<QStringList>& pages)
{
    // The title goes in unescaped, so callers pass it already escaped.
    QStringList parts = {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html lang=\"en\"><head><meta charset=\"UTF-8\">"),
        QStringLiteral("<title>") + title + QStringLiteral("</title>"),
        QStringLiteral("<style>body{font-family:sans-serif;max-width:800px;margin:0 auto;padding:20px;}.page{margin-bottom:40px;"
                       "padding-bottom:20px;border-bottom:1px solid #ccc;}</style>"),
        QStringLiteral("</head><body>"),
    };
    for (const QStringList& lines : pages) {
        // A page with no lines still gets its empty div.
        parts << QStringLiteral("<div class=\"page\">");
        parts += lines;
        parts << QStringLiteral("</div>");
    }
    parts << QStringLiteral("</body></html>");
    return parts.join(QLatin1Char('\n'));
}

ConvertResult convert_to_html(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    // One slot per page, so workers never write to the same list.
    std::vector<QStringList> page_lines(size_t(source.pages));
    const bool left_out = convert_detail::for_each_page(
        input, password_for(input, options.password), source, options.jobs,
        [&page_lines](const mu::Document& doc, int i, bool& pictures_left_out) {
            QStringList& lines = page_lines[size_t(i)];
            // Emptied first because a page that failed over a picture is run again, and that
            // second pass must not add to the lines of the first.
            lines.clear();
            for (const mu::PageBlock& block : mu::styled_blocks(mu::load_page(doc, i), false, &pictures_left_out)) {
                if (block.type != mu::PageBlock::Type::Text)
                    continue;
                for (const mu::BlockLine& line : block.lines) {
                    const QString element = html_line(line);
                    if (!element.isEmpty())
                        lines << element;
                }
            }
        },
        progress);
    QList<QStringList> pages;
    for (QStringList& lines : page_lines)
        pages << lines;
    // The title is the input's file name, escaped like the text.
    const QString title = escape_html(_clean(QFileInfo(input).fileName()));
    convert_detail::write_output(input, output, html_document(title, pages).toUtf8());
    return ConvertResult{source.pages, 1, output, left_out};
}

}  // namespace folvio
