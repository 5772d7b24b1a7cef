#pragma once
// The source readers and page layouts behind import_files (import.h). Readers turn a file
// into styled lines; layouts set them on the pages of a PdfBuilder. Readers throw Error with
// the reason a file cannot be read (without its path: import_files adds it).

#include "core/import/pdf_builder.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace folvio {

// One line of the line model: an empty text is a vertical gap, unless the line holds a
// picture (the bytes of an image file, shown at picture_size points in the flow).
struct Line {
    QString text;
    double size = 10;
    bool bold = false;
    QByteArray picture;
    QSizeF picture_size;
    bool operator==(const Line&) const = default;
};
using Lines = QList<Line>;

// Asked between items of a long layout; throws CancelledError to stop.
using CancelCheck = std::function<void()>;

// --- plain text and Markdown -------------------------------------------------------------

// The file's text as strict UTF-8 (a leading byte-order mark dropped). Throws Error when the
// file cannot be read or is not UTF-8 text.
QString read_utf8_file(const QString& path);
// The text's lines; a line ends at LF, CR LF or CR, and a final line end makes no empty line.
QStringList split_lines(const QString& text);

// Plain-text layout: Helvetica 10 on A4, a text box from x = 50 to 545 down to 792, wrapped
// at its width; each line advances by 14 × max(1, characters × 5 / 495 + 1) points (or by
// the height it really took when that is more), blank lines by 14. In every layout a page
// break takes effect only when text follows it: trailing gaps leave no empty page.
void layout_plain_text(PdfBuilder& pdf, const QStringList& lines, const CancelCheck& check = {});

// The plain-text layout fed one line at a time, so that a long text is set as it is read:
// layout_plain_text is add() for every line, then finish(). check is asked every few
// hundred lines and at every page a long line runs onto.
class PlainTextLayout {
public:
    explicit PlainTextLayout(PdfBuilder& pdf, const CancelCheck& check = {});
    ~PlainTextLayout();
    void add(const QString& line);
    // Makes a page when nothing was drawn (only blank lines, or no line at all).
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
    CancelCheck check_;
};

// The size of the pieces read_utf8_lines reads.
inline constexpr qint64 TEXT_PIECE_BYTES = 1 << 20;
// Reads a text file a piece at a time and hands each line of it to line (split as
// split_lines splits; strict UTF-8, a leading byte-order mark dropped), so that a long file
// is never held whole. Throws Error when the file cannot be read or is not UTF-8 text.
void read_utf8_lines(const QString& path, const std::function<void(const QString&)>& line);

// Markdown lines, one per line of the text (headings, bullets, rules, fences, emphasis).
Lines _md_to_lines(const QString& text);
// Markdown pages: chunks of 55 lines, each on a new A4 page from y = 50, advancing by
// size × 1.5, continuing on a further page past y = 780; at least one page.
void layout_markdown(PdfBuilder& pdf, const Lines& lines, const CancelCheck& check = {});

// The shared layout: a new A4 page, then each line at x = 50 (wrapped at 495 points),
// advancing by size × 1.5, gaps by size × 0.8, a new page when y + size passes 780.
// check is asked at every page and every few hundred lines.
void _render_lines_to_doc(PdfBuilder& pdf, const Lines& lines, const CancelCheck& check = {});

// The shared layout fed one line at a time, so that a long document is set as it is read:
// _render_lines_to_doc is add() for every line, then finish().
class LineLayout {
public:
    explicit LineLayout(PdfBuilder& pdf, const CancelCheck& check = {});
    ~LineLayout();
    void add(const Line& line);
    // Makes a page when lines came but none drew anything; nothing when no line came.
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
    CancelCheck check_;
};

// --- office documents and the web ---------------------------------------------------------

// The body's paragraphs (heading styles, explicit bold), then the body's tables.
Lines docx_to_lines(const QString& path);
// The same lines handed to line one at a time as the document is read: the document part
// is inflated and parsed as a stream, so only the tables wait for its end.
void read_docx_lines(const QString& path, const std::function<void(const Line&)>& line);

struct PptxSlide {
    QList<Lines> shapes;  // per shape with a text frame: its non-empty paragraphs
};
struct PptxDeck {
    double width = 960, height = 540;  // points
    QList<PptxSlide> slides;
};
PptxDeck read_pptx(const QString& path);
// One page per slide of the deck's size; paragraphs from (40, 40) down, each line advancing
// by 1.4 × the larger of its size and the size of the line above it, wrapped at the slide width less 80; a shape's paragraphs stop where the next
// would pass 20 points above the bottom edge.
void layout_pptx(PdfBuilder& pdf, const PptxDeck& deck, const CancelCheck& check = {});

// One section per worksheet in workbook order: a "— title —" header, a gap, one line per
// row (cached values, "  |  " between cells), a gap. check is asked every thousand cells
// read and every thousand rows written out.
QList<Lines> xlsx_to_sections(const QString& path, const CancelCheck& check = {});
// The same sections handed out as they are read: section() before each sheet's lines, then
// line() for each of them. A worksheet part is read as it inflates (twice: once for its
// used range), so only the shared strings are held whole.
void read_xlsx_lines(const QString& path, const std::function<void()>& section, const std::function<void(const Line&)>& line,
                     const CancelCheck& check = {});
// The text of a number cell as the sheet stores it ("42", "3.0", "0.25", "1e-05").
QString xlsx_number_text(const QString& stored);
// The text of a date serial ("2024-01-05 00:00:00"; a time below one day as "12:30:00").
QString xlsx_date_text(double serial, bool date1904);
// True when a number format shows a date or a time.
bool xlsx_is_date_format(const QString& format_code);

// The lines of an HTML document (h1–h6, p, li, pre, td, th, blockquote in document order).
Lines _html_to_lines(const QByteArray& html);

// The lines of each XHTML content document in manifest order, the navigation document left
// out; documents that give no lines are left out too.
QList<Lines> epub_to_sections(const QString& path);
// The same sections handed to section one document at a time as the book is read, so that
// only one document of a long book is held at a time (each is still parsed whole).
void read_epub_sections(const QString& path, const std::function<void(const Lines&)>& section);

}  // namespace folvio
