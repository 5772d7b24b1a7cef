/*
 * Writes one worksheet per page with libxlsxwriter. Each page's blocks become rows of cells, long
 * single-cell paragraphs are split over several rows, and columns and rows are sized from
 * estimated character counts. Pages are read first, possibly by several jobs, into per-page slots.
 * The workbook is then built at the file writer's temporary path and committed only after it
 * closes without error.
 */
#include "core/convert/xlsx.h"
#include "core/settings/i18n.h"

#include "core/convert/source.h"
#include "core/fileio.h"
#include "core/mupdf/document.h"
#include "core/output.h"

#include <xlsxwriter.h>

#include <QDir>

#include <algorithm>
#include <cmath>

namespace folvio {

QStringList xlsx_cells(const QString& block_text)
{
    const QString text = _clean(block_text).trimmed();
    if (text.isEmpty())
        return {};
    QString piped = text;
    // Tabs and pipes both separate cells: "a\tb||c" becomes "a|b||c" and gives the cells a, b and
    // c.
    piped.replace(QLatin1Char('\t'), QLatin1Char('|'));
    QStringList cells;
    for (const QString& piece : piped.split(QLatin1Char('|'))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            cells << trimmed;
    }
    // A text made only of separators, such as "| |", gives no pieces and so stays whole as its one
    // cell.
    if (cells.isEmpty())
        cells << text;
    return cells;
}

QList<QStringList> xlsx_rows(const QList<mu::PageBlock>& blocks)
{
    QList<QStringList> rows;
    for (const mu::PageBlock& block : blocks) {
        const QStringList cells = block.type == mu::PageBlock::Type::Text ? xlsx_cells(mu::block_text(block)) : QStringList();
        // Only a single-cell block taller than XLSX_ROW_LINES is split; empty, multi-cell and
        // short rows pass unchanged.
        if (cells.size() != 1 || xlsx_wrapped_lines(cells[0], XLSX_MAX_WIDTH) <= XLSX_ROW_LINES) {
            rows << cells;
            continue;
        }
        // A long paragraph: as many of its lines a row as a row shows.
        QStringList chunk;
        int chunk_lines = 0;
        for (const QString& line : cells[0].split(QLatin1Char('\n'))) {
            const int lines = xlsx_wrapped_lines(line, XLSX_MAX_WIDTH);
            // A line always joins an empty chunk, so one line taller than XLSX_ROW_LINES still
            // gets its own row. At width 60, lines taking 10, 15 and 3 wrapped lines give the
            // chunks [10] and [15, 3].
            if (!chunk.isEmpty() && chunk_lines + lines > XLSX_ROW_LINES) {
                rows << QStringList{chunk.join(QLatin1Char('\n'))};
                chunk.clear();
                chunk_lines = 0;
            }
            chunk << line;
            chunk_lines += lines;
        }
        if (!chunk.isEmpty())
            rows << QStringList{chunk.join(QLatin1Char('\n'))};
    }
    return rows;
}

int xlsx_wrapped_lines(const QString& cell, double column_width)
{
    // Two characters of the width are margin, and at least 1 keeps the division valid. At width 60
    // a 130-character line takes ceil(130/58) = 3 lines; an empty line still counts as 1.
    const double per_line = std::max(1.0, column_width - 2);
    int lines = 0;
    for (const QStringView line : QStringView(cell).split(QLatin1Char('\n')))
        lines += std::max(1, int(std::ceil(double(line.size()) / per_line)));
    return lines;
}

double xlsx_row_height(int lines)
{
    // One line or fewer gives 15 points; 28 lines or more hit the 409 cap.
    return std::min(409.0, 15.0 * std::max(1, lines));
}

QList<double> xlsx_column_widths(const QList<QStringList>& rows)
{
    QList<double> widths;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            qsizetype longest = 0;
            for (const QStringView line : QStringView(row[c]).split(QLatin1Char('\n')))
                longest = std::max(longest, line.size());
            if (widths.size() <= c)
                widths.resize(c + 1, XLSX_MIN_WIDTH);
            // The lower bound is the current width, so a width only grows. Longest lines of 3, 20
            // and 100 characters give 8.43, 22 and 60.
            widths[c] = std::clamp(double(longest) + 2, widths[c], XLSX_MAX_WIDTH);
        }
    }
    return widths;
}

bool xlsx_wraps(const QString& cell, double column_width)
{
    // Because column widths are longest + 2, a single-line cell wraps only in a column held at
    // XLSX_MAX_WIDTH.
    return cell.contains(QLatin1Char('\n')) || double(cell.size()) + 2 > column_width;
}

namespace {

// A cell holds at most this many characters.
constexpr qsizetype MAX_CELL_CHARS = 32767;

// Closes the workbook if the conversion ends early (the temporary file is removed by the
// file writer).
struct Workbook {
    lxw_workbook* book = nullptr;
    // Runs when an exception leaves convert_to_xlsx before the book is detached for its final
    // close.
    ~Workbook()
    {
        if (book) {
            // Nothing is kept of an abandoned workbook; close it to free it.
            workbook_close(book);
        }
    }
};

void check(lxw_error error, const QString& output, const QString& what)
{
    // Turns a libxlsxwriter error into an Error naming the output, with the step and library
    // message as detail.
    if (error != LXW_NO_ERROR)
        throw Error(t(QStringLiteral("convert.workbook_failed"), {{QStringLiteral("path"), QDir::toNativeSeparators(output)}}),
                    QStringLiteral("%1: %2").arg(what, QString::fromUtf8(lxw_strerror(error))));
}

}  // namespace

ConvertResult convert_to_xlsx(const QString& input, const QString& output, const ConvertOptions& options, const ConvertProgress& progress)
{
    check_not_input(output, {input});
    convert_detail::Source source = convert_detail::open_source(input, options.password);
    // The pages are read first; the workbook is written only when all of them are there.
    std::vector<QList<QStringList>> page_rows(size_t(source.pages));
    const bool left_out = convert_detail::for_each_page(
        input, password_for(input, options.password), source, options.jobs,
        [&page_rows](const mu::Document& doc, int i, bool& pictures_left_out) {
            page_rows[size_t(i)] = xlsx_rows(mu::styled_blocks(mu::load_page(doc, i), false, &pictures_left_out));
        },
        progress);
    QList<QList<QStringList>> pages;
    for (QList<QStringList>& rows : page_rows)
        pages << rows;

    FileWriter writer(output);
    Workbook workbook;
    // The workbook is written to the writer's temporary file, so the output appears only on
    // commit.
    const QByteArray temp = QFile::encodeName(writer.temp_path());
    lxw_workbook_options book_options{};
    const QByteArray temp_dir = QFile::encodeName(QDir::tempPath());
    // libxlsxwriter keeps its own working files in the system temporary folder; temp_dir stays
    // alive until the function returns.
    book_options.tmpdir = const_cast<char*>(temp_dir.constData());
    workbook.book = workbook_new_opt(temp.constData(), &book_options);
    if (!workbook.book)
        throw Error(t(QStringLiteral("convert.workbook_failed"), {{QStringLiteral("path"), QDir::toNativeSeparators(output)}}));
    // Long texts wrap inside their column instead of running over the next ones.
    lxw_format* wrap = workbook_add_format(workbook.book);
    if (!wrap)
        throw Error(t(QStringLiteral("convert.workbook_failed"), {{QStringLiteral("path"), QDir::toNativeSeparators(output)}}));
    format_set_text_wrap(wrap);
    format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
    for (int p = 0; p < pages.size(); ++p) {
        const QByteArray name = QStringLiteral("Page %1").arg(p + 1).toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(workbook.book, name.constData());
        if (!sheet)
            throw Error(t(QStringLiteral("convert.workbook_failed"), {{QStringLiteral("path"), QDir::toNativeSeparators(output)}}),
                        QStringLiteral("the sheet %1 cannot be added").arg(QString::fromUtf8(name)));
        const QList<QStringList>& rows = pages[p];
        const QList<double> widths = xlsx_column_widths(rows);
        for (int c = 0; c < widths.size(); ++c)
            check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr), output,
                  QStringLiteral("A column cannot be sized"));
        for (int r = 0; r < rows.size(); ++r) {
            // A row as tall as its longest wrapped cell: spreadsheet programs do not all
            // size rows to their texts when they open a file, nor when they print it.
            int lines = 1;
            // Only wrapping cells can raise the row above one line, and a row is resized only when
            // that happens.
            for (int c = 0; c < rows[r].size(); ++c)
                if (xlsx_wraps(rows[r][c], widths[c]))
                    lines = std::max(lines, xlsx_wrapped_lines(rows[r][c], widths[c]));
            if (lines > 1)
                check(worksheet_set_row(sheet, lxw_row_t(r), xlsx_row_height(lines), nullptr), output,
                      QStringLiteral("A row cannot be sized"));
            for (int c = 0; c < rows[r].size(); ++c) {
                // Truncated to the cell limit first; the wrap decision then uses the truncated
                // text.
                const QString text = rows[r][c].left(MAX_CELL_CHARS);
                const QByteArray cell = text.toUtf8();
                check(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cell.constData(),
                                             xlsx_wraps(text, widths[c]) ? wrap : nullptr),
                      output, QStringLiteral("A cell cannot be written"));
            }
        }
    }
    lxw_workbook* book = workbook.book;
    // Detached before closing, so the destructor cannot close it again even if this close fails
    // and check throws.
    workbook.book = nullptr;
    check(workbook_close(book), output, QStringLiteral("The workbook cannot be written"));
    // Committed only after a successful close, so a failed write leaves no output.
    writer.commit();
    return ConvertResult{source.pages, 1, output, left_out};
}

}  // namespace folvio
