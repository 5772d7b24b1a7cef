#pragma once
// Extract pages: chosen pages of one PDF copied into a new PDF, in the order written.

#include <QString>

namespace folvio {

// Writes the pages that pages_text selects (parse_pages: "3, 1-2, 1"; order and repetitions
// kept) into a new PDF at output, replacing a file there. Returns the number of pages
// written. Throws Error with parse_pages' message for text it rejects, with the
// tool.extract.specify text when the text selects no page, and for an unreadable input or a
// failed write; nothing is written unless the writing itself failed, and then nothing stays.
int extract_pdf(const QString& input, const QString& pages_text, const QString& output, const QString& password = {});

}  // namespace folvio
