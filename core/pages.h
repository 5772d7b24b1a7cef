#pragma once
// Page-range text and output names: pure functions shared by the pages, the command line
// and the tests.

#include <QList>
#include <QString>

namespace folvio {

constexpr int MAX_PAGES = 100000;

// Zero-based page indices for text such as "1-3, 5", in the order written, duplicates kept;
// a reversed range adds nothing. Throws Error with a fixed English message for a range
// over MAX_PAGES, more than MAX_PAGES indices, a piece that is no integer, or pages outside
// 1..total.
QList<int> parse_pages(const QString& text, int total);

// The extension of a file name: from its last dot on, a dot at the very start not counting.
// Empty when there is none.
QString name_extension(const QString& name);

// The default output name for an input: "report.pdf" and "compressed.pdf" give
// "report_compressed.pdf". An empty default stands for "result.pdf"; a default without an
// extension, or an empty input path, leaves the default unchanged.
QString default_output_name(const QString& default_name, const QString& input_path);

}  // namespace folvio
