#pragma once
// Conversion of a PDF into page images (PNG, JPEG), DOCX, plain text, PPTX, XLSX, HTML and
// EPUB. One module per output format (images, docx, txt, pptx, xlsx, html, epub); this
// header holds what they share: the table of formats, the options, the progress callback,
// the text cleaning, and convert_pdf, which runs the converter of a format.
//
// Every converter reads the pages with MuPDF on worker threads, each with its own context and
// document, and puts the results together in page order. Outputs go through the core's file
// writer: a single-file output appears whole or not at all; page images
// appear one by one, each whole.

#include "core/error.h"

#include <QString>

#include <array>
#include <functional>

namespace folvio {

enum class ConvertFormat { Png = 0, Jpg, Docx, Txt, Pptx, Xlsx, Html, Epub };

struct ConvertFormatInfo {
    ConvertFormat format;
    const char* name;        // "png", "docx" … (the command line's --to)
    const char* entry_key;   // the format list's entry
    const char* extension;   // "png", "jpg" (page images) or ".docx" … (a file's extension)
    const char* filter_key;  // the save dialog's filter; null for page images
    const char* done_key;    // the done box's text
    bool images;             // one file per page in a folder
};

// The formats in the order of the format list (index = ConvertFormat).
extern const std::array<ConvertFormatInfo, 8> CONVERT_FORMATS;
const ConvertFormatInfo& format_info(ConvertFormat format);
// The format with that name ("png" …), or false.
bool format_from_name(const QString& name, ConvertFormat* format);

// The resolutions offered for page images, dots per inch.
inline constexpr std::array<int, 3> DPI_VALUES = {72, 150, 300};
inline constexpr int DEFAULT_DPI = 150;
// JPEG pages are written at this quality.
inline constexpr int JPEG_QUALITY = 95;

struct ConvertOptions {
    ConvertFormat format = ConvertFormat::Png;
    int dpi = DEFAULT_DPI;  // page images only
    QString password;       // for an encrypted input
    int jobs = 0;           // pages read at once, each by a worker thread; 0: one per core
};

struct ConvertResult {
    int pages = 0;    // pages in the document
    int written = 0;  // files written (page images: one per page; otherwise 1)
    QString output;   // the folder of the page images, or the file written
    // Pictures that MuPDF could not load or decode were left out; the rest of their pages
    // was converted.
    bool pictures_left_out = false;
};

// Called on the calling thread with (pages done, total): after every page, and at least
// every tenth of a second while page images are made. Returning false cancels the run.
using ConvertProgress = std::function<bool(int done, int total)>;

// A page-image export that stopped before its end (cancelled or failed): the images already
// written stay, and written() says how many. message() is the failure's text, or "cancelled".
class ImagesStoppedError : public Error {
public:
    ImagesStoppedError(const QString& message, int written, bool cancelled) : Error(message), written_(written), cancelled_(cancelled) {}
    int written() const { return written_; }
    bool cancelled() const { return cancelled_; }

private:
    int written_;
    bool cancelled_;
};

// Removes the control characters U+0000–U+0008, U+000B, U+000C, U+000E–U+001F and U+007F
// (tab, line feed and carriage return stay): text taken from a PDF for the XML-based formats.
QString _clean(const QString& text);

// Escapes text for HTML content: "&" as "&amp;", then "<" as "&lt;".
QString escape_html(const QString& text);

// Converts input into output (a folder for page images, created with its parents when
// missing; a file otherwise, replaced when it exists).
// Throws OpenError for an input that cannot be opened (damaged, wrong password …),
// CancelledError when progress says no, ImagesStoppedError for a page-image export that
// stops after it started, and Error for any other failure. A single-file output is written
// only when the whole run succeeds; the destination is never one of the inputs.
ConvertResult convert_pdf(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress = {});

}  // namespace folvio
