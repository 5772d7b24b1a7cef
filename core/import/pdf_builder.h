#pragma once
// A new PDF built page by page in memory with MuPDF: text set in the built-in Helvetica and
// Helvetica Bold (font resources "helv" and "hebo"), characters outside their encoding taken
// from a font that has them, and images placed over whole pages or in the text. Coordinates are points from
// the top-left corner of the page. One PdfBuilder belongs to the thread that made it (it
// uses that thread's MuPDF context). Every function throws Error with MuPDF's message.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

namespace folvio {

// A4 portrait in points.
inline constexpr double A4_WIDTH = 595;
inline constexpr double A4_HEIGHT = 842;

class PdfBuilder {
public:
    // Once the pages and pictures added since the document was last written out pass this
    // many bytes, the document so far goes to a temporary file and is read back from there
    // as it is needed, so that a document of many pages is not held in memory whole.
    static constexpr qint64 SPILL_BYTES = 4 * 1024 * 1024;

    explicit PdfBuilder(qint64 spill_bytes = SPILL_BYTES);
    ~PdfBuilder();
    PdfBuilder(const PdfBuilder&) = delete;
    PdfBuilder& operator=(const PdfBuilder&) = delete;

    // Starts a new page of that size; the text drawn next goes on it.
    void new_page(double width, double height);
    // Pages started so far.
    int page_count() const;

    // Draws text as one line with its baseline starting at (x, y) on the current page
    // (starting an A4 page when there is none).
    void text(double x, double y, const QString& text, double size, bool bold);
    // The advance width of the text in points as text() sets it.
    double text_width(const QString& text, double size, bool bold);
    // The text broken into lines no wider than width: breaks after white space where it can,
    // inside a word only when the word alone is wider than width. Spaces at a break are
    // dropped. An empty or blank text gives one empty line.
    QStringList wrap(const QString& text, double size, bool bold, double width);

    // A page of the image's own size with the image over all of it. The file's bytes are
    // placed as they are where the PDF format allows it (JPEG); other types MuPDF reads
    // are stored losslessly; types only Qt reads (WebP) are decoded by Qt and stored
    // losslessly. Throws Error when neither reads the file.
    QSizeF image_page(const QByteArray& file_data);

    // Places the image of the file with its top-left corner at (x, top), width × height
    // points, on the current page (starting an A4 page when there is none). Read as
    // image_page reads it; throws Error when it cannot be read, drawing nothing.
    void image(double x, double top, double width, double height, const QByteArray& file_data);

    // Writes the document to path (compressed). Throws Error when there is no page.
    void save(const QString& path);

    // Times the document went out to its temporary file so far.
    int spills() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace folvio
