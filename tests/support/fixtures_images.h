#pragma once
// PDFs with raster images, drawn with Qt's PDF writer: scanned-style pages for the
// compression and conversion tests.

#include <QColor>
#include <QString>
#include <QStringList>

namespace folvio::testing {

// A PDF of `pages` A4 pages, each filled edge to edge by a photo-like colour image of
// dpi × A4 pixels (noise over gradients, so it does not compress away).
QString make_scanned_pdf(const QString& path, int pages = 1, int dpi = 300);

// The colour of the pixel at a point (in page points, top-left origin) of a page rendered
// with pdftoppm at 72 dpi.
QColor rendered_pixel(const QString& pdf, int page_index, int x, int y);

// A page of right-to-left lines: Arabic, Hebrew, and Arabic with a number and a Latin word.
// Without visual_order Qt shapes and writes each line. With visual_order each glyph is drawn
// on its own from left to right, already in its shaped (presentation) form, as many programs
// write such text. Returns the lines as a reader reads them, with base letters.
QStringList make_right_to_left_pdf(const QString& path, bool visual_order);

}  // namespace folvio::testing
