#pragma once
// One job per page of a document, run on worker threads: what conversion, page images and
// text recognition share. Each worker opens the document for itself (and so works with its
// own MuPDF context), takes the next page from a shared counter, and runs the job; a page's
// result goes to a slot of its own, which the caller reads in page order once the run ends.

#include "core/mupdf/document.h"

#include <QString>

#include <atomic>
#include <functional>

namespace folvio {

// What a job has besides its document and page: a cookie that cancels its render the moment
// the run stops, and the run's stop flag for work of its own (a child program to end).
class PageJob {
public:
    explicit PageJob(const std::atomic<bool>& stop) : stop_(stop) {}
    mu::Cookie& cookie() { return cookie_; }
    bool stopping() const { return stop_; }

private:
    mu::Cookie cookie_;
    const std::atomic<bool>& stop_;
};

struct PageRun {
    QString input;  // the file the pages come from: named in failures that name no file
    int pages = 0;
    int jobs = 0;  // worker threads; 0: one per core; never more than there are pages
    // Opens a worker's own document; called on the worker's thread.
    std::function<mu::Document()> open;
    // With one job, the pages run on the calling thread with this document (already open
    // there) instead of a worker's.
    const mu::Document* calling_thread_document = nullptr;
    // Called on the calling thread with every count of finished pages, in order, and again
    // with the last count every tick while pages take long; false stops the run.
    std::function<bool(int done, int total)> progress;
};

// Runs job(document, page index, page job) once for every page. Returns when every page is
// done; throws CancelledError when progress said no, and rethrows the first failure of a
// job. Either way every worker has stopped when it returns: the others at their next page,
// a render in progress at once (through its cookie).
using PageJobFn = std::function<void(const mu::Document& doc, int index, PageJob& job)>;
void run_pages(const PageRun& run, const PageJobFn& job);

}  // namespace folvio
