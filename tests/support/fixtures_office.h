#pragma once
// Office and e-book files for the import tests, made by other programs: report.docx
// (python-docx), book.xlsx (openpyxl), deck.pptx and book.epub (plain ZIP packages written
// by Python's zipfile). See office_fixtures.py for their contents.

#include <QString>

namespace folvio::testing {

// Writes the files into dir (once per folder) and returns dir. Throws std::runtime_error
// when Debian's python3 with python3-docx and python3-openpyxl is missing.
QString make_office_fixtures(const QString& dir);

// A JPEG, PNG or WebP image of the given pixel size and resolution (dots per inch; 0 leaves
// it unset), written with Qt. Returns path.
QString make_image(const QString& path, int width, int height, int dpi = 0);

}  // namespace folvio::testing
