#pragma once
// An XLSX workbook (libxlsxwriter): one sheet per page, one row per block of the page.

#include "core/convert/convert.h"
#include "core/mupdf/styled_text.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace folvio {

// The cells of one text block: the cleaned, trimmed text, tabs read as "|", split at "|",
// pieces trimmed and empty ones dropped; when nothing remains, the whole text is the one
// cell. An empty text gives no cells.
QStringList xlsx_cells(const QString& block_text);

// The rows of one page: row r (0-based) holds the cells of block r; image blocks and empty
// text blocks leave their row empty.
QList<QStringList> xlsx_rows(const QList<mu::PageBlock>& blocks);

ConvertResult convert_to_xlsx(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
