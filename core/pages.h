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

// What blank selection text stands for.
enum class BlankText { AllPages, NoPages };

// The one way an operation turns selection text into page indices of a document of total
// pages: blank text gives every page (or none), other text follows parse_pages. The result
// keeps the order written and repetitions. Every index is checked against total here, not
// only by the parser, so callers may index a page list with them. Throws Error with
// parse_pages' wording for an index outside the document.
QList<int> resolve_pages(const QString& text, int total, BlankText blank = BlankText::AllPages);

// The same pages each once, in page order (work proportional to total and the list).
QList<int> distinct_pages(const QList<int>& pages, int total);

// Selection text for zero-based page indices, in the order given, runs of consecutive
// ascending pages written as ranges: {0, 1, 2, 6} gives "1-3, 7" and {4, 3} gives "5, 4".
// parse_pages reads the result back as the same list. An empty list gives empty text.
QString pages_text(const QList<int>& pages);

// The extension of a file name: from its last dot on, a dot at the very start not counting.
// Empty when there is none.
QString name_extension(const QString& name);

// The default output name for an input: "report.pdf" and "compressed.pdf" give
// "report_compressed.pdf". An empty default stands for "result.pdf"; a default without an
// extension, or an empty input path, leaves the default unchanged.
QString default_output_name(const QString& default_name, const QString& input_path);

}  // namespace folvio
