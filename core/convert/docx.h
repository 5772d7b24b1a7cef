#pragma once
// A DOCX document rebuilt from the pages' structured text: headings by size and boldness,
// runs with size, bold, italic and colour, pictures at their size on the page (at most the
// text area); page-number and dot-leader blocks, rules and dots drawn as pictures left out. Written by a small package writer (ZIP + XML).

#include "core/convert/convert.h"
#include "core/mupdf/styled_text.h"

#include <QByteArray>
#include <QList>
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

// The heading level of a block from its largest span size and whether any span is bold
// (0: a normal paragraph).
int docx_heading_level(double max_size, bool bold);
// True for a block text that is left out: empty, at most 4 digits (a page number), or a
// dot leader (four dots with only white space or dots between them).
bool docx_skips_block(const QString& text);
// The size in points a picture drawn at `on_page` gets in the document: the same, made
// smaller in proportion to fit the text area (6.5 × 9 inches); empty for a picture under
// 3 points wide or high (a rule or a dot), which is left out.
QSizeF docx_picture_size(const QSizeF& on_page);
// The paragraphs of one page's blocks.
QList<DocxParagraph> docx_paragraphs(const QList<mu::PageBlock>& blocks);
// The DOCX package of the paragraphs (Letter pages, 1-inch margins, Normal and Heading 1–4
// styles).
QByteArray write_docx(const QList<DocxParagraph>& paragraphs);

ConvertResult convert_to_docx(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
