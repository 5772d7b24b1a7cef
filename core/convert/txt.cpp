#include "core/convert/txt.h"

#include "core/convert/source.h"
#include "core/mupdf/document.h"
#include "core/output.h"

namespace folvio {

QString txt_separator(int page_number)
{
    return page_number <= 1 ? QString() : QStringLiteral("\n\n--- Page %1 ---\n\n").arg(page_number);
}

ConvertResult convert_to_txt(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    QByteArray text;
    for (int i = 0; i < source.pages; ++i) {
        text += txt_separator(i + 1).toUtf8();
        text += mu::page_text(source.doc, i).toUtf8();
        convert_detail::step(progress, i + 1, source.pages);
    }
    convert_detail::write_output(input, output, text);
    return ConvertResult{source.pages, 1, output};
}

}  // namespace folvio
