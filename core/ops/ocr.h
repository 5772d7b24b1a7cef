#pragma once
// Text recognition with Tesseract: a searchable PDF (each original page kept as it is, with
// Tesseract's invisible text layer laid over it) or a plain UTF-8 text file.
//
// Pages are rendered with MuPDF at 300 dpi and each is recognised by a Tesseract child
// process (arguments as a list, the image handed over losslessly on standard input, the
// result read from standard output, so no temporary file is made). Several pages are
// recognised at once, one process per worker thread, each process limited to one thread;
// the results are put together in page order.

#include "core/error.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace folvio {

// The resolution pages are rendered at for recognition.
inline constexpr int OCR_DPI = 300;

// The platform's usual places of the Tesseract program, in the order they are tried.
QStringList tesseract_candidates();

// The path of the Tesseract program: "tesseract" on the executable search path wins,
// otherwise the first existing file among the candidates; empty when there is none.
QString _find_tesseract(const QStringList& candidates = tesseract_candidates());

// The install command (or download page) shown when Tesseract is missing.
QString tesseract_install_hint();

// The first step of preparing a run: the program found by _find_tesseract (or the bare name
// "tesseract" when nothing was found). When the program's folder holds a "tessdata" folder,
// TESSDATA_PREFIX of this process is set to it (child processes inherit it). Any thread.
QString prepare_tesseract(const QStringList& candidates = tesseract_candidates());

// The version query: the version the program reports ("5.3.0"). Throws Error when the
// program cannot be run or reports no version.
QString tesseract_version(const QString& program);

// The installed-languages query: the codes one per line after Tesseract's header line, in
// Tesseract's order. Throws Error when the query fails.
QStringList tesseract_languages(const QString& program);
// The codes of an answer to the installed-languages query (the header line skipped).
QStringList parse_tesseract_languages(const QString& answer);

enum class OcrFormat { Pdf = 0, Text = 1 };

struct OcrOptions {
    QString language = QStringLiteral("eng");  // Tesseract codes, "+" between several
    OcrFormat format = OcrFormat::Pdf;
    int jobs = 0;                  // Tesseract processes at once; 0: one per core
    QString password;              // for an encrypted input
    QString tesseract;             // the program; empty: prepare_tesseract()
    int page_timeout_ms = 300000;  // one page's recognition may take this long
};

struct OcrResult {
    int pages = 0;           // pages in the document
    int recognised = 0;      // pages recognised by Tesseract
    int kept = 0;            // pages that already carried text, kept without a second layer
    bool text_found = true;  // Text: false when no page gave any text (the file holds only
                             // the page separators)
};

// Called on the calling thread with (pages done, total) at least every tenth of a second
// while the run lasts; returning false cancels it.
using OcrProgress = std::function<bool(int done, int total)>;

// Recognises input and writes output, replacing a file there.
//
// Pdf: the input's pages, outline, links, forms and metadata stay as they are; every page
// without extractable text gets Tesseract's invisible text layer, scaled to the page as it
// is shown (crop box and rotation); pages that already carry text get none, so a search
// never finds a word twice. An encrypted input keeps its encryption.
// Text: the text of every page as Tesseract returns it, a form feed (U+000C) between
// consecutive pages, UTF-8 (line feeds become CR LF on Windows).
//
// Throws CancelledError when the progress callback says no (the running Tesseract processes
// are stopped at once), qpdf::PasswordError for a missing or wrong password, and Error for
// an unreadable input, a language Tesseract cannot load (naming it), a Tesseract
// failure or time-out, and a failed write. Nothing is written unless the run succeeds, and
// no temporary file remains. Blocks the calling thread until the run ends.
OcrResult ocr_pdf(const QString& input, const QString& output, const OcrOptions& options = {}, const OcrProgress& progress = {});

}  // namespace folvio
