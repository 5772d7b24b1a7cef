/*
 * Copies the pages that page text selects from one PDF into a new document, in resolved order,
 * with the source's encryption applied to the result. The source is opened and checked for pages,
 * the text is resolved against its page count, the pages are copied, the result is written and
 * committed, and then both documents are released.
 */
#include "core/ops/extract.h"

#include "core/error.h"
#include "core/output.h"
#include "core/pages.h"
#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

namespace folvio {

int extract_pdf(const QString& input, const QString& pages_text, const QString& output, const QString& password)
{
    const WorkingOn working_on(input);
    qpdf::Document source = qpdf::Document::open(input, password);
    if (source.page_count() == 0)
        throw OpenError(OpenProblem::NoPages, input);
    const QList<int> pages = resolve_pages(pages_text, source.page_count(), BlankText::NoPages);
    // Text such as "," or "3-1" selects nothing; a file without pages is no extract.
    if (pages.isEmpty())
        throw Error(t(QStringLiteral("tool.extract.specify")));
    OutputFile out(output, {input});
    qpdf::Document result = qpdf::Document::create();
    qpdf::copy_pages(result, source, pages);
    qpdf::WriteOptions write;
    write.encryption_of = &source;
    result.write(out, write);
    out.commit();
    qpdf::release(std::move(result));
    qpdf::release(std::move(source));
    return int(pages.size());
}

}  // namespace folvio
