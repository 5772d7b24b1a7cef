#pragma once
// An XLSX workbook (libxlsxwriter): one sheet per page, one row per block of the page,
// columns sized to their texts and long texts wrapped.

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

// Column widths in characters, as wide as the longest line of their cells plus a margin of
// 2, at least XLSX_MIN_WIDTH (the usual default) and at most XLSX_MAX_WIDTH.
inline constexpr double XLSX_MIN_WIDTH = 8.43;
inline constexpr double XLSX_MAX_WIDTH = 60;
QList<double> xlsx_column_widths(const QList<QStringList>& rows);
// True for a cell that is wrapped in its column: one with line breaks, or longer than the
// column is wide.
bool xlsx_wraps(const QString& cell, double column_width);

ConvertResult convert_to_xlsx(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
