#include "core/ops/merge.h"

#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"

namespace folvio {

int merge_pdfs(const QStringList& inputs, const QString& output)
{
    if (inputs.isEmpty())
        throw Error(QStringLiteral("No files to merge."));
    OutputFile out(output, inputs);
    qpdf::Document merged = qpdf::Document::create();
    for (const QString& input : inputs) {
        // The merged document keeps each source open until it is written.
        const qpdf::Document source = qpdf::Document::open(input);
        QList<int> all;
        for (int i = 0, n = source.page_count(); i < n; ++i)
            all << i;
        qpdf::copy_pages(merged, source, all);
    }
    const int pages = merged.page_count();
    // Files that hold no page between them make no document.
    if (pages == 0)
        throw OpenError(OpenProblem::NoPages, inputs.first());
    merged.write(out.temp_path());
    out.commit();
    return pages;
}

}  // namespace folvio
