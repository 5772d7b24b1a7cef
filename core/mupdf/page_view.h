#pragma once
// A page as the viewer shows it: its image at a scale, and optionally its words, made from
// one pass over the page's contents.
//
// Runs on the calling thread with the document's context; throws folvio::Error with
// MuPDF's message when MuPDF fails.

#include "core/mupdf/document.h"

#include <QImage>
#include <QList>
#include <QRectF>

namespace folvio::mu {

struct PageViewOptions {
    double scale = 1.0;                        // pixels per point
    bool annotations = false;                  // true: annotations and form fields are drawn too
    bool invert = false;                       // every colour component c becomes 255 − c (night reading)
    bool words = true;                         // also extract the page's words (page contents only)
    Cookie* cookie = nullptr;                  // set to cancel the job from another thread (CancelledError)
    int time_limit_ms = RENDER_TIME_LIMIT_MS;  // over it: PageTooLargeError; 0: no limit
    bool note_icons = true;                    // with annotations: false leaves text notes out (the caller draws them)
};

struct PageView {
    // Opaque, Format_RGB32, covering the page rectangle × scale rounded outwards to whole
    // pixels (the same size render_page gives).
    QImage image;
    // The words of the page contents in MuPDF's reading order (page_words with the default
    // flags); empty unless asked for.
    QList<Word> words;
};

// Every page's rectangle (page_rect) in page order. For a PDF the rectangles are read from
// the page objects without loading the pages (annotations, links and resources stay
// unread), which makes laying out a long document quick; the page objects are found by one
// walk of the page tree and let go of as it goes (see walked_page_rects), or from the map
// of a document that keeps one.
QList<QRectF> page_rects(const Document& doc);

// The layout of a document the viewer opens: keeps its page map (keep_page_map) and gives
// page_rects, both from one reading of the page tree in which every page object is read once.
QList<QRectF> page_layout(Document& doc);

// The page is interpreted once into a display list, which is then drawn straight into the
// image's memory and, for the words, run through a structured-text device.
// Throws PageTooLargeError for a page of more than MAX_RENDER_PIXELS at the scale or one
// that draws longer than the time limit, CancelledError when options.cookie is cancelled.
PageView render_page_view(const Document& doc, int index, const PageViewOptions& options = {});

// Page images of a megabyte and more take their memory from a small store of the last ones
// dropped, as pages of one document at one zoom are mostly of one size: a new block would
// cost the system's zeroing of every page of it (large blocks are mappings of their own, see
// core/allocator.h). At most KEPT_IMAGE_BUFFERS dropped images wait there.
inline constexpr int KEPT_IMAGE_BUFFERS = 4;
// How many dropped page images wait in the store now.
int kept_image_buffers();

// Lets go of the objects the document parsed for pages no longer loaded. A PDF keeps every
// object it reads until it is closed, so reading a long document through would otherwise
// hold the objects of all its pages. Documents changed in memory keep theirs.
void release_parsed_objects(const Document& doc);

// The same after every PAGES_PER_RELEASE pages a thread has read (call it after each page):
// the objects of the pages read next are parsed again after a release, which costs more than
// drawing a simple page.
inline constexpr int PAGES_PER_RELEASE = 64;
void page_read(const Document& doc);

}  // namespace folvio::mu
