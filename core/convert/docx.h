#pragma once
// A DOCX document rebuilt from the pages' structured text: headings by size and boldness,
// runs with size, bold, italic and colour, pictures at their size on the page (at most the
// text area); page-number and dot-leader blocks, rules and dots drawn as pictures left out. Written by a small package writer (ZIP + XML).

#include "core/convert/convert.h"
#include "core/mupdf/styled_text.h"

#include <QByteArray>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace folvio {

struct DocxRun {
    QString text;
    double size = 12;  // points
    bool bold = false;
    bool italic = false;
    std::optional<quint32> color;  // RGB; unset: the style's colour
};

struct DocxParagraph {
    int heading = 0;  // 1–4, or 0 for a normal paragraph
    QList<DocxRun> runs;
    QByteArray picture_png;  // a paragraph holding one picture instead of runs
    QSize picture_pixels;
    QSizeF picture_points;  // its size in the document
};

// The pages of the document, in points: their size and the margins around the text.
struct DocxPageLayout {
    QSizeF size{612, 792};  // Letter
    QMarginsF margins{72, 72, 72, 72};
    QSizeF text_area() const;
};
// The layout of the converted document from a PDF page: the page's size, and margins where
// the page's content stands (each between half an inch and an inch and a half; an inch when
// the page is empty), so that the text flows over as many pages as in the PDF.
DocxPageLayout docx_page_layout(const QRectF& page, const QRectF& content);

// The heading level of a block from its largest span size and whether any span is bold
// (0: a normal paragraph).
int docx_heading_level(double max_size, bool bold);
// True for a block text that is left out: empty, at most 4 digits (a page number), or a
// dot leader (four dots with only white space or dots between them).
bool docx_skips_block(const QString& text);
// The size in points a picture drawn at `on_page` gets in the document: the same, made
// smaller in proportion to fit the text area; empty for a picture under 3 points wide or
// high (a rule or a dot), which is left out.
QSizeF docx_picture_size(const QSizeF& on_page, const QSizeF& text_area = DocxPageLayout().text_area());
// The paragraphs of one page's blocks, pictures fitted to the text area.
QList<DocxParagraph> docx_paragraphs(const QList<mu::PageBlock>& blocks, const QSizeF& text_area = DocxPageLayout().text_area());
// The DOCX package of the paragraphs (pages as the layout says, single-spaced Normal and
// Heading 1–4 styles).
QByteArray write_docx(const QList<DocxParagraph>& paragraphs, const DocxPageLayout& layout = {});

ConvertResult convert_to_docx(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
