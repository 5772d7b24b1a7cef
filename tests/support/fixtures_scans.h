#pragma once
// Scanned-text PDFs for the recognition tests: lines of text drawn into a picture at a
// known resolution and placed on a page as an image only (no text a reader could extract),
// optionally turned (/Rotate) and cropped (/CropBox), beside pages of real text and an
// outline.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace folvio::testing {

struct ScanPage {
    QStringList lines;           // drawn in a 30-point sans-serif font
    QSizeF size{595, 842};       // the page as shown, in points
    int rotation = 0;            // /Rotate; the picture is turned so that the text reads upright
    bool real_text = false;      // draw the lines as PDF text instead of a picture
    std::optional<QRectF> crop;  // /CropBox (points, top-left origin of the page as shown)
};

// Where line `index` of a ScanPage lands on the page as shown: its left edge and the top
// and bottom of its text (points, top-left origin).
QRectF scan_line_box(int index);

// Writes the pages (each picture at dpi) to path with one outline entry "Chapter N" for
// each page N (from 1). Returns path.
QString make_scan_pdf(const QString& path, const std::vector<ScanPage>& pages, int dpi = 300);

}  // namespace folvio::testing
