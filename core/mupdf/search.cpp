/*
 * Page-by-page text search built on search_page. search_document walks pages in order from a
 * starting index, and search_pages walks a caller's list, skipping indices outside the document.
 * Both ask cancelled before every page and report each page that has hits through on_hits.
 * search_share deals pages out to parallel workers whose lists feed search_pages.
 */
#include "core/mupdf/search.h"

namespace folvio::mu {

bool search_document(const Document& doc, const QString& needle, const std::function<void(const PageHits&)>& on_hits,
                     const std::function<bool()>& cancelled, int first)
{
    // A whitespace-only needle returns true at once, without calling on_hits.
    if (needle.trimmed().isEmpty())
        return true;
    const int count = page_count(doc);
    // A negative first starts at 0, and a first at or past the end searches nothing and returns
    // true.
    for (int index = qMax(0, first); index < count; ++index) {
        if (cancelled && cancelled())
            return false;
        QList<QRectF> rects = search_page(doc, index, needle);
        if (!rects.isEmpty())
            on_hits(PageHits{index, std::move(rects)});
    }
    return true;
}

bool search_pages(const Document& doc, const QString& needle, const QList<int>& pages, const std::function<void(const PageHits&)>& on_hits,
                  const std::function<bool()>& cancelled)
{
    if (needle.trimmed().isEmpty())
        return true;
    const int count = page_count(doc);
    for (const int index : pages) {
        if (cancelled && cancelled())
            return false;
        if (index < 0 || index >= count)
            continue;
        QList<QRectF> rects = search_page(doc, index, needle);
        if (!rects.isEmpty())
            on_hits(PageHits{index, std::move(rects)});
    }
    return true;
}

// For example, 10 pages, start 7 and 3 workers give worker 1 positions 1, 4 and 7, that is pages
// 8, 1 and 4. An out-of-range start is clamped, and invalid worker arguments give an empty list.
QList<int> search_share(int page_count, int start, int worker, int workers)
{
    QList<int> pages;
    if (page_count <= 0 || workers <= 0 || worker < 0 || worker >= workers)
        return pages;
    start = qBound(0, start, page_count - 1);
    pages.reserve(page_count / workers + 1);
    for (int position = worker; position < page_count; position += workers)
        pages.append((start + position) % page_count);
    return pages;
}

QList<PageHits> search_document(const Document& doc, const QString& needle)
{
    QList<PageHits> all;
    // Each page's hits are copied into the list in the order they arrive.
    search_document(doc, needle, [&all](const PageHits& hits) { all.append(hits); });
    return all;
}

}  // namespace folvio::mu
