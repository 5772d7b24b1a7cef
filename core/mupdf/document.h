#pragma once
// Documents, pages, rendering, text, search, outline, notes, metadata and saving with
// MuPDF, with Qt types at the boundary.
//
// Every function runs on the calling thread and works with the document's own context
// (the context of the thread that opened it, see context.h). Every function throws
// folvio::Error with MuPDF's message when MuPDF fails. Coordinates are MuPDF page
// coordinates: points, origin at the top-left corner of the page as displayed, with the
// page's rotation applied (the space of page_rect).

#include "core/error.h"
#include "core/mupdf/owners.h"
#include "core/open.h"
#include "core/repair.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstring>
#include <memory>

namespace folvio::mu {

// Opens a document of any type MuPDF reads (PDF, XPS, EPUB, images …) with the calling
// thread's context, by the open sequence of core/open.h: the password given or remembered,
// asked again or refused (PasswordError), and a PDF that MuPDF cannot read, or in which it
// finds no page, read from the copy qpdf writes of it when qpdf finds its pages.
Document open(const QString& path, const OpenRequest& request);

// The document as the viewer first opens it: an encrypted PDF opens locked when the empty
// password does not fit (check needs_password and authenticate before reading pages). With
// Repair::Allowed an unlocked PDF is repaired as open() does (a locked one only with the
// password remembered for it, passwords.h).
Document open_document(const QString& path, Repair repair = Repair::Allowed);

// Opens a PDF (or any document MuPDF reads) for use: unlocked with the password (or the one
// remembered for it) and with at least one page. Throws OpenError saying what is wrong in the
// user's words: the file is empty, is not a PDF, is damaged with no page readable (MuPDF's
// reason as detail), has no pages, needs a password, or the password does not open it. A PDF
// in which only qpdf finds the pages is read from qpdf's copy.
Document open_checked(const QString& path, const QString& password = {});

// The PDF view of an open document; throws OpenError (not a PDF) for another kind of
// document MuPDF reads (an image, an e-book).
pdf_document* require_pdf(const Document& doc);

bool needs_password(const Document& doc);
// True when the password opens the document (user or owner password).
bool authenticate(const Document& doc, const QString& password);

int page_count(const Document& doc);
// The length of a PDF's cross-reference table (objects, free ones included); 0 for other
// document types.
int object_count(const Document& doc);
// Throws for an index outside 0 … page_count − 1.
Page load_page(const Document& doc, int index);

// Makes MuPDF find every page of a PDF directly from a map of its page tree, made now and
// kept until the document is closed. Without the map, finding page n reads every page
// object before it in its branch of the tree: in a long document with one flat list of
// pages, reading on becomes slower with every page and holds all the pages before it until
// the next release_parsed_objects (page_view.h). The map is a few bytes a page. For a
// document whose page tree is not changed while it is open (notes may be). Returns false,
// and pages are found by the walk as before, for a document that is not a PDF or whose
// page tree cannot be mapped (a damaged tree).
bool keep_page_map(Document& doc);
// The same, also giving every page's rectangle (page_rect) read from the page objects as the
// walk that makes the map meets them, so that laying out the document reads no page object
// again. rects is left empty when no map is made now (none can be, or the document has one
// already) or a page's rectangle cannot be read.
bool keep_page_map(Document& doc, QList<QRectF>& rects);
// Every page's rectangle of a PDF found by the same walk of its page tree, with no map kept;
// empty for a document or tree keep_page_map would not map, a document that has a map
// already, or a page whose rectangle cannot be read. The objects of the pages are let go of
// as the walk goes (unless the document was changed in memory).
QList<QRectF> walked_page_rects(const Document& doc);

// The page object of page index of a PDF, with a reference of its own.
PdfObject page_object(const Document& doc, int index);

// The page rectangle in points with the page's rotation applied (a portrait page rotated
// by 90 degrees is landscape).
QRectF page_rect(const Page& page);
QRectF page_rect(const Document& doc, int index);
// The same for a page of a PDF from its page object alone (crop box, rotation and user unit,
// with what it inherits from its parents), without loading the page.
QRectF page_rect(const PdfObject& page_object);

// Lets another thread stop a MuPDF job (a render) that runs on its own thread: cancel()
// makes the job give up at MuPDF's next check, and the job then throws CancelledError. One
// Cookie per job; it must outlive the job. The viewer cancels a render whose result is no
// longer wanted this way.
class Cookie {
public:
    Cookie() { std::memset(&cookie_, 0, sizeof cookie_); }
    void cancel() noexcept { cookie_.abort = 1; }
    bool cancelled() const noexcept { return cookie_.abort != 0; }
    fz_cookie* get() noexcept { return &cookie_; }

private:
    fz_cookie cookie_;
};

// No page is drawn into more pixels than this (an 8-bit RGB page of 200 million pixels
// takes 600 MB), and by default none may take longer than RENDER_TIME_LIMIT_MS.
constexpr qint64 MAX_RENDER_PIXELS = 200'000'000;
constexpr int RENDER_TIME_LIMIT_MS = 60'000;

// The page needs more pixels than MAX_RENDER_PIXELS at the asked scale, or did not finish
// drawing within the time limit. The caller words it with the page number (the translation
// key "msg.page_too_large").
class PageTooLargeError : public Error {
public:
    PageTooLargeError() : Error("The page is too large to draw.") {}
};

// Cancels a cookie when a time limit passes, unless stop() comes first (0: no limit). Used
// by the renderers to turn a page that draws too long into PageTooLargeError.
class Watchdog {
public:
    Watchdog(Cookie& cookie, int limit_ms);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // Ends the watch; true when the limit had passed.
    bool stop();
    // After a MuPDF call under the watch: throws PageTooLargeError when the limit passed,
    // CancelledError when the cookie was cancelled otherwise.
    void check();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a drawing of a page shows besides the page contents.
enum class PageLayers {
    Contents,              // the page contents only
    View,                  // with the annotations and form fields a reader shows on screen
    ViewWithoutNoteIcons,  // the same less text notes and popups (the caller draws note icons)
    Print,                 // with the annotations and form fields meant for printing
};

// Runs the page's layers into dev (untransformed, page space); with_contents false runs the
// annotations and form fields of the layers alone. An annotation that cannot be drawn is
// left out (the page still draws); throws Error when the page contents fail,
// CancelledError when cookie was cancelled.
void run_page_layers(const Page& page, fz_device* dev, fz_cookie* cookie, PageLayers layers, bool with_contents = true);

struct RenderOptions {
    double scale = 1.0;                        // pixels per point
    bool annotations = true;                   // false: page contents only, without annotations and form fields
    bool invert = false;                       // every component c becomes 255 − c (night reading)
    Cookie* cookie = nullptr;                  // set to cancel the render from another thread
    int time_limit_ms = RENDER_TIME_LIMIT_MS;  // 0: no limit
    bool print = false;                        // with annotations: those meant for printing, not for the screen
};

// The page as an opaque Format_RGB888 image covering the page rectangle × scale, rounded
// outwards to whole pixels (a 201-point-wide page at scale 1.5 gives 302 pixels, the last
// column partly covered). Throws PageTooLargeError (too many pixels, or over the time
// limit), CancelledError (options.cookie cancelled), or Error.
QImage render_page(const Page& page, const RenderOptions& options = {});
QImage render_page(const Document& doc, int index, const RenderOptions& options = {});
// A pixmap with 3 components (RGB, no alpha) as a QImage; rows are copied one by one
// because QImage pads each row to 4 bytes.
QImage to_image(const Pixmap& pixmap);

// Options of the structured-text device used for words and text.
inline constexpr int default_text_flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;

// Makes the structured text of a page's contents (no annotations, no form fields).
StextPage stext_page(const Page& page, int flags = default_text_flags);

struct Word {
    QString text;
    QRectF box;  // union of the boxes of the word's characters
    int block;   // index of the block on the page (image blocks count too)
    int line;    // index of the line within its block
};

// The words of the page in MuPDF's reading order (block, line, word); words are the runs
// of characters between white space.
QList<Word> page_words(const Page& page, int flags = default_text_flags);
// The words of structured text already made (by stext_page or a device of one's own).
QList<Word> page_words(const StextPage& text);
QList<Word> page_words(const Document& doc, int index, int flags = default_text_flags);

// The plain text of the page (lines end with "\n", blocks are followed by an empty line), each
// line in reading order (right-to-left script in logical order, with its base letters).
QString page_text(const Document& doc, int index, int flags = default_text_flags);

// Case-insensitive (for A–Z) search of the page's text. One rectangle per hit and line: a
// hit that runs over two lines gives two rectangles. At most max_hits rectangles.
QList<QRectF> search_page(const Page& page, const QString& needle, int max_hits = 500);
QList<QRectF> search_page(const Document& doc, int index, const QString& needle, int max_hits = 500);

struct OutlineEntry {
    int level;  // 1 for top-level entries
    QString title;
    int page;  // zero-based page index; −1 when the entry does not lead to a page of the document
};

// The outline flattened in document order (depth first).
QList<OutlineEntry> outline(const Document& doc);

// Document metadata by MuPDF key: "format", "encryption", "info:Title", "info:Author",
// "info:Subject", "info:Keywords", "info:Creator", "info:Producer", "info:CreationDate",
// "info:ModDate". Empty when the key is absent.
QString metadata(const Document& doc, const char* key);

// A text annotation ("sticky note") of a PDF page.
struct TextNote {
    int object_number;  // identifies the annotation for delete_annotation
    QRectF rect;
    QString contents;
    QString author;
};

// The Text annotations of the page in the order of its /Annots array. Empty for non-PDF
// documents.
QList<TextNote> text_notes(const Document& doc, int page_index);

// Removes the annotation with that object number from the page (in memory; save to keep
// it). Returns false when the page has no such annotation. Throws for non-PDF documents.
bool delete_annotation(const Document& doc, int page_index, int object_number);

enum class Encryption {
    Keep,  // as the document was opened
    None,  // write without encryption
    Rc4_40,
    Rc4_128,
    Aes128,
    Aes256,
};

struct SaveOptions {
    int garbage = 0;           // 0 keep all; 1 drop unused objects; 2 and renumber; 3 and merge
                               // duplicate objects; 4 and merge duplicate streams
    bool compress = false;     // deflate streams, fonts and images included
    bool clean = false;        // rewrite content streams
    bool sanitize = false;     // clean and sanitize content streams
    bool incremental = false;  // append the changes to the document's own file; the path
                               // must be the document's path, encryption must be Keep
    Encryption encryption = Encryption::Keep;
    QString user_password;  // with a new encryption
    QString owner_password;
    int permissions = -1;  // PDF permission bits with a new encryption; −1 grants all
    // MuPDF 1.21 cannot write object streams; there is no option for them.
};

// Saves a PDF document to path. A full save writes a new file beside path and then moves
// it over path, so a failed save leaves nothing behind and the document's own file may be
// the target (the document keeps reading its original data). An incremental save appends
// to the document's own file; MuPDF refuses it for a file it had to repair, and so does
// this function for a document read from a repaired copy. Throws for non-PDF documents.
void save(const Document& doc, const QString& path, const SaveOptions& options = {});

}  // namespace folvio::mu
