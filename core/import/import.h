#pragma once
// Building one new PDF from files of one type: plain text, images, Markdown, DOCX, PPTX,
// XLSX, HTML or EPUB. Images become one page each at their own size; plain text is set in a
// page layout of its own; the other types are read into styled lines (sources.h) and set on
// A4 pages in Helvetica and Helvetica Bold.

#include "core/error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace folvio {

// In the order of the import page's type list.
enum class ImportType { Text = 0, Images = 1, Markdown = 2, Docx = 3, Pptx = 4, Xlsx = 5, Html = 6, Epub = 7 };
inline constexpr int IMPORT_TYPE_COUNT = 8;

// The command-line name of a type: txt, images, md, docx, pptx, xlsx, html, epub.
QString import_type_name(ImportType type);
// The type of a command-line name; none for an unknown name.
std::optional<ImportType> import_type_from_name(const QString& name);
// The type a file's extension suggests (case-insensitive): .txt, .text; the image
// extensions; .md, .markdown; .docx; .pptx; .xlsx; .html, .htm, .xhtml; .epub. None
// otherwise.
std::optional<ImportType> import_type_for_file(const QString& path);

struct ImportResult {
    int pages = 0;
};

// Called on the calling thread with (sources done, source count) before each source and
// after it, and between the images, slides and chunks of a long source; returning false
// cancels the run.
using ImportProgress = std::function<bool(int done, int total)>;

// Reads the sources in order and writes one PDF to output, replacing a file there. Throws
// CancelledError when the progress callback says no, and Error when a source cannot be read
// (the message starts with the source's path), when the output would be one of the sources,
// when nothing gives a page, or when the output cannot be written. Nothing is written
// unless the whole run succeeds. Blocks the calling thread; any thread.
ImportResult import_files(ImportType type, const QStringList& sources, const QString& output, const ImportProgress& progress = {});

}  // namespace folvio
