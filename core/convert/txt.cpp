/*
 * Converts a document into a single UTF-8 text file. Each page's text goes into its own slot,
 * indexed by page, with that page's separator in front. Several jobs may do this at once. The
 * slots are then joined in page order and written in one go.
 */
#include "core/convert/txt.h"

#include "core/convert/source.h"
#include "core/mupdf/document.h"
#include "core/output.h"

namespace folvio {

QString txt_separator(int page_number)
{
    // Page 3 gets "\n\n--- Page 3 ---\n\n"; page 1, zero and negative numbers get nothing.
    return page_number <= 1 ? QString() : QStringLiteral("\n\n--- Page %1 ---\n\n").arg(page_number);
}

ConvertResult convert_to_txt(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    std::vector<QByteArray> pages(size_t(source.pages));
    const bool left_out = convert_detail::for_each_page(
        input, password_for(input, options.password), source, options.jobs,
        [&pages](const mu::Document& doc, int i, bool&) {
            // Each call writes only its own index, so pages finished out of order still join in
            // page order.
            pages[size_t(i)] = (txt_separator(i + 1) + mu::page_text(doc, i, convert_detail::TEXT_FLAGS)).toUtf8();
        },
        progress);
    QByteArray text;
    for (const QByteArray& page : pages)
        text += page;
    convert_detail::write_output(input, output, text);
    return ConvertResult{source.pages, 1, output, left_out};
}

}  // namespace folvio
