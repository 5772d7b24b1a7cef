#include "core/ops/merge.h"
#include "core/settings/i18n.h"

#include "core/big_stack.h"
#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/copy_pages.h"
#include "core/qpdf/document.h"

#include <optional>

namespace folvio {

int merge_pdfs(const QStringList& inputs, const QString& output, QString* protected_as)
{
    if (inputs.isEmpty())
        throw Error(t(QStringLiteral("tool.merge.no_files")));
    OutputFile out(output, inputs);
    int pages = 0;
    QString protection_from;
    // Every copy and the write run on one big-stack thread for the whole merge, not one
    // thread per input.
    run_on_big_stack([&] {
        qpdf::Document merged = qpdf::Document::create();
        // The result is protected as the first protected input is.
        std::optional<qpdf::Document> protection;
        for (const QString& input : inputs) {
            const WorkingOn working_on(input);
            // The merged document keeps each source open until it is written.
            qpdf::Document source = qpdf::Document::open(input);
            QList<int> all;
            for (int i = 0, n = source.page_count(); i < n; ++i)
                all << i;
            qpdf::copy_pages(merged, source, all);
            if (!protection && source.is_encrypted()) {
                protection.emplace(std::move(source));
                protection_from = input;
            }
        }
        pages = merged.page_count();
        // Files that hold no page between them make no document.
        if (pages == 0)
            throw OpenError(OpenProblem::NoPages, inputs.first());
        qpdf::WriteOptions write;
        write.encryption_of = protection ? &*protection : nullptr;
        merged.write(out, write);
        out.commit();
        qpdf::release(std::move(merged));
        if (protection)
            qpdf::release(std::move(*protection));
    });
    if (protected_as)
        *protected_as = protection_from;
    return pages;
}

}  // namespace folvio
