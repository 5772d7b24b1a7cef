#pragma once
// Text search over a whole document, page by page, with MuPDF's page search (search_page:
// the letters A–Z match regardless of case; a hit that runs over two lines gives one
// rectangle per line).
//
// Runs on the calling thread with the document's context. Throws folvio::Error when MuPDF
// fails on a page.

#include "core/mupdf/document.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

namespace folvio::mu {

struct PageHits {
    int page;             // zero-based
    QList<QRectF> rects;  // in page coordinates, as search_page gives them; never empty
};

// Searches pages first … page_count − 1 in order and calls on_hits for every page with at
// least one hit, in page order. Before each page, cancelled (when given) is asked; when it
// answers true the search stops and returns false. Returns true when every page was
// searched. A blank needle finds nothing.
bool search_document(const Document& doc, const QString& needle, const std::function<void(const PageHits&)>& on_hits,
                     const std::function<bool()>& cancelled = {}, int first = 0);

// Searches the given pages in the order given, as search_document does.
bool search_pages(const Document& doc, const QString& needle, const QList<int>& pages, const std::function<void(const PageHits&)>& on_hits,
                  const std::function<bool()>& cancelled = {});

// The share of one of `workers` searches over page_count pages that starts from the page
// start: the pages from start to the end and then from the beginning up to start, dealt
// out in turn, so that every worker moves outward from start and the first hits after it
// come first.
QList<int> search_share(int page_count, int start, int worker, int workers);

// Every page's hits, in page order.
QList<PageHits> search_document(const Document& doc, const QString& needle);

}  // namespace folvio::mu
