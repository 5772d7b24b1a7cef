#pragma once
// Split: each row (first page, last page, file name) becomes one new PDF in one folder.

#include <QList>
#include <QString>
#include <QStringList>

namespace folvio {

struct SplitRow {
    int start = 1;  // one-based, inclusive
    int end = 1;
    QString name;  // as typed; cleaned by split_file_name
};

struct SplitResult {
    QStringList written;  // cleaned names in row order (a repeated name is listed again)
    QStringList invalid;  // "Row 2: 3–2 invalid" lines
};

// The file name a row writes: the typed text trimmed (or "part_<row+1>.pdf" when empty),
// only its last path component, every character other than a letter, digit, underscore,
// "-", "." or space replaced by "_", "part_<row+1>.pdf" again when that is empty or starts
// with ".", and ".pdf" appended when it does not end so (any letter case).
QString split_file_name(const QString& typed, int row);

// The page count of a PDF, for the page's information line. Throws Error.
int pdf_page_count(const QString& path, const QString& password = {});

// Writes the valid rows into out_dir (created when missing), replacing files of the same
// name. Invalid rows (start < 1, end < start, end > page count) are reported, not written.
// Throws Error when the input cannot be read or a part cannot be written (the parts already
// written stay); a part never replaces the input file.
SplitResult split_pdf(const QString& input, const QString& out_dir, const QList<SplitRow>& rows, const QString& password = {});

}  // namespace folvio
