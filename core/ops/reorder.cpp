#include "core/ops/reorder.h"

#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <QSet>

namespace folvio {

void reorder_pdf(const qpdf::Document& source, const QList<int>& order, const QString& output)
{
    const int total = source.page_count();
    if (total == 0)
        throw OpenError(OpenProblem::NoPages, source.path());
    // An order that keeps no page would write a document without pages.
    if (order.isEmpty())
        throw Error(t(QStringLiteral("tool.reorder.empty_order")));
    QSet<int> seen;
    for (const int index : order) {
        if (index < 0 || index >= total)
            throw Error(QStringLiteral("Page %1 is not in the document (%2 pages).").arg(index + 1).arg(total));
        if (seen.contains(index))
            throw Error(QStringLiteral("Page %1 is listed more than once.").arg(index + 1));
        seen.insert(index);
    }
    OutputFile out(output, {source.path()});
    qpdf::Document result = qpdf::Document::create();
    qpdf::copy_pages(result, source, order);
    result.write(out.temp_path());
    out.commit();
}

void reorder_pdf(const QString& input, const QList<int>& order, const QString& output, const QString& password)
{
    reorder_pdf(qpdf::Document::open(input, password), order, output);
}

}  // namespace folvio
