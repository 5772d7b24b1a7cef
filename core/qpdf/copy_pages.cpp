#include "core/qpdf/copy_pages.h"
#include "core/settings/i18n.h"

#include "core/big_stack.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace folvio::qpdf {

namespace {

// Takes /Annots off pages for the time it lives and puts every array back when it ends.
class AnnotationsAside {
public:
    void take(QPDFObjectHandle page)
    {
        if (!page.hasKey("/Annots"))
            return;
        held_.emplace_back(page, page.getKey("/Annots"));
        page.removeKey("/Annots");
    }
    void restore() noexcept
    {
        for (auto& [page, annots] : held_) {
            try {
                page.replaceKey("/Annots", annots);
            } catch (...) {
                // replaceKey on a dictionary does not fail; nothing sensible is left to do.
            }
        }
        held_.clear();
    }
    ~AnnotationsAside() { restore(); }
    bool empty() const { return held_.empty(); }

private:
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> held_;
};

}  // namespace

void copy_pages(Document& target, const Document& source, const QList<int>& indices)
{
    // The copy follows every reference of the pages, as deep as the file's chains go.
    run_on_big_stack([&] {
        guard([&] {
            // The chosen pages from QPDF's cached list (copied out: adding pages may change
            // it), not a helper for every page of the source at each call.
            std::map<int, QPDFObjectHandle> pages;
            {
                const std::vector<QPDFObjectHandle>& all = source.qpdf().getAllPages();
                for (const int index : indices) {
                    if (index < 0 || index >= int(all.size()))
                        throw Error(t(QStringLiteral("msg.no_such_page"),
                                      {{QStringLiteral("page"), index + 1}, {QStringLiteral("count"), int(all.size())}}));
                    pages.emplace(index, all[size_t(index)]);
                }
            }

            // First the pages without their annotations, so that each of them is known to the
            // target before any link that points at it is copied.
            AnnotationsAside aside;
            for (auto& [index, page] : pages)
                aside.take(page);
            const bool any_annotations = !aside.empty();
            // QPDF::getAllPages hands out its cached list; the page helpers would be built anew
            // for every page of a target that grows with each merged file.
            const size_t first = target.qpdf().getAllPages().size();
            target.append_pages(source, indices);
            aside.restore();
            if (!any_annotations)
                return;

            // Then each copy gets its own annotations, and the fields of its widgets join the
            // target's form.
            QPDFAcroFormDocumentHelper from_form(source.qpdf());
            QPDFAcroFormDocumentHelper to_form(target.qpdf());
            const std::vector<QPDFObjectHandle>& copies = target.qpdf().getAllPages();
            for (qsizetype k = 0; k < indices.size(); ++k) {
                QPDFObjectHandle original = pages.at(indices[k]);
                if (original.hasKey("/Annots"))
                    to_form.fixCopiedAnnotations(copies[first + size_t(k)], original, from_form);
            }
        });
    });
}

}  // namespace folvio::qpdf
