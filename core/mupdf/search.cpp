#include "core/mupdf/search.h"

namespace folvio::mu {

bool search_document(const Document& doc, const QString& needle, const std::function<void(const PageHits&)>& on_hits,
                     const std::function<bool()>& cancelled, int first)
{
    if (needle.trimmed().isEmpty())
        return true;
    const int count = page_count(doc);
    for (int index = qMax(0, first); index < count; ++index) {
        if (cancelled && cancelled())
            return false;
        QList<QRectF> rects = search_page(doc, index, needle);
        if (!rects.isEmpty())
            on_hits(PageHits{index, std::move(rects)});
    }
    return true;
}

QList<PageHits> search_document(const Document& doc, const QString& needle)
{
    QList<PageHits> all;
    search_document(doc, needle, [&all](const PageHits& hits) { all.append(hits); });
    return all;
}

}  // namespace folvio::mu
