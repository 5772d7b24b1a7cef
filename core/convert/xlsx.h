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

// The rows of one page, a row per block in order: image blocks and empty text blocks leave
// their row empty. A block of one cell taller than XLSX_ROW_LINES lines once wrapped goes on
// in the rows below, split between its lines (spreadsheet programs show and print no row
// taller than about 27 lines).
inline constexpr int XLSX_ROW_LINES = 20;
QList<QStringList> xlsx_rows(const QList<mu::PageBlock>& blocks);

// Column widths in characters, as wide as the longest line of their cells plus a margin of
// 2, at least XLSX_MIN_WIDTH (the usual default) and at most XLSX_MAX_WIDTH.
inline constexpr double XLSX_MIN_WIDTH = 8.43;
inline constexpr double XLSX_MAX_WIDTH = 60;
QList<double> xlsx_column_widths(const QList<QStringList>& rows);
// True for a cell that is wrapped in its column: one with line breaks, or longer than the
// column is wide.
bool xlsx_wraps(const QString& cell, double column_width);
// How many lines a cell takes in a column of that width once wrapped (an estimate: about
// as many characters a line as the column is wide).
int xlsx_wrapped_lines(const QString& cell, double column_width);
// The height in points of a row of that many lines (15 a line, at most 409, the largest a
// row can be).
double xlsx_row_height(int lines);

ConvertResult convert_to_xlsx(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
