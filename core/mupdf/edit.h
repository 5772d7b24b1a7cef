#pragma once
// Changing page content with MuPDF: text runs in an area, redaction, painted rectangles and
// inserted text. Coordinates are MuPDF page coordinates (points, top-left origin, rotation
// applied), whatever the page's own rotation and boxes.

#include "core/mupdf/owners.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace folvio::mu {

class Document;

// A run of characters on one line in one font and size.
struct TextSpan {
    QString text;
    QRectF box;
};

// The text spans of a page whose characters lie in the clip (a character counts when the
// centre of its box does). Throws Error.
QList<TextSpan> text_spans(const Page& page, const QRectF& clip);

// Removes everything under the rectangles (text, image pixels) with MuPDF's redaction and
// paints them with the fill colour. Throws Error.
void redact_areas(const Document& doc, int page_index, const QList<QRectF>& rects, const QColor& fill);

// Writes one line of text in Helvetica with its baseline starting at the point, upright as
// the page is displayed. Throws Error.
void insert_text(const Document& doc, int page_index, const QPointF& baseline, const QString& text, double size,
                 const QColor& color);

}  // namespace folvio::mu
