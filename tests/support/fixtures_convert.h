#pragma once
// Fixtures and readers for the conversion outputs: PDFs with styled text blocks and
// pictures, and a runner of tests/support/read_outputs.py, which reads DOCX, XLSX, PPTX,
// EPUB and HTML files with readers that are not this project's (python-docx, openpyxl,
// Python's zipfile, XML and HTML parsers, epubcheck) and prints what it found as JSON.

#include <QColor>
#include <QJsonDocument>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace folvio::testing {

// One run of text in one of the four Helvetica faces.
struct RunPlan {
    QString text;  // Latin-1
    double size = 12;
    bool bold = false;
    bool italic = false;
    QColor color = Qt::black;
};

// A text block (lines of runs set close together) or a small picture; blocks are set far
// apart from top to bottom, so that MuPDF sees each as a block of its own, in order.
struct BlockPlan {
    std::vector<std::vector<RunPlan>> lines;
    bool picture = false;             // a 40 × 20 pixel RGB picture drawn 200 × 100 points
    QSizeF picture_points{200, 100};  // the size it is drawn at
    // Instead of the RGB picture: a black 40 × 20 picture with a soft mask that makes its
    // right half transparent, so that only its left half shows (black on white).
    bool soft_mask = false;
};

struct StyledPagePlan {
    QSizeF size{595, 842};
    std::vector<BlockPlan> blocks;
};

// A block of one line of one run.
BlockPlan text_block(const QString& text, double size = 12, bool bold = false, bool italic = false, QColor color = Qt::black);

QString make_styled_pdf(const QString& path, const std::vector<StyledPagePlan>& pages);

// Two pages. Page 1: the line "Above the pictures", a picture whose /Height is 0 (MuPDF
// refuses to load it, and with it the whole page), a good 2 × 2 pixel picture and the line
// "Below the pictures". Page 2: the line "Second page".
QString make_broken_picture_pdf(const QString& path);

// The reader's answer for `kind` (docx, xlsx, pptx, epub, html) on path; a null document
// when the reader failed (its message goes to *error).
QJsonDocument read_output(const QString& kind, const QString& path, QString* error = nullptr);

// Why the readers cannot run here, or an empty string when they can.
QString readers_missing();
// epubcheck's verdict: empty when it reports no error and no warning, otherwise its report.
// readers_missing() tells whether it can run.
QString epubcheck(const QString& path);

}  // namespace folvio::testing
