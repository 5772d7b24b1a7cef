#pragma once
// Text lines of MuPDF's structured text in the order a reader reads them.
//
// MuPDF keeps characters in the order the page draws them. Most programs draw right-to-left
// scripts (Arabic, Hebrew) glyph by glyph from left to right, already shaped, so that the
// characters come out in visual order and, for Arabic, as presentation forms; and MuPDF ends
// a line where the writing direction turns, so a line mixing Arabic and Latin words falls
// apart into pieces. Text written out from a page goes through here: pieces of one row are
// joined again, right-to-left runs are put in logical order (numbers and Latin words inside
// them keep reading left to right), and presentation forms become the base letters that
// a search or a reader expects. Lines without right-to-left letters are left as they are.

#include <mupdf/fitz.h>

#include <QString>
#include <vector>

namespace folvio::mu {

// One row of text: one line, or the pieces of a row MuPDF cut where the direction turns.
struct TextRow {
    std::vector<fz_stext_line*> lines;
    fz_rect bbox = fz_empty_rect;
};

// The rows of a text block, top to bottom as MuPDF gives its lines.
std::vector<TextRow> block_rows(fz_stext_block* block);

// The characters of a row in reading order.
std::vector<const fz_stext_char*> reading_order(const TextRow& row);

// Appends one character as a reader expects it: Arabic and Hebrew presentation forms as their
// base letters (a lam-alef ligature as lam and alef), anything else as it is.
void append_reading_char(QString& text, int code);

// The row's text in reading order.
QString row_text(const TextRow& row);

}  // namespace folvio::mu
