#pragma once
// Rotate: chosen pages, or all, turned clockwise by a quarter, half or three quarters.

#include <QString>

namespace folvio {

// Writes a copy of input to output (replacing a file there) in which every page that
// pages_text selects (parse_pages; empty or blank text: every page; a page listed twice is
// turned once) has angle added to its display rotation; the page contents are not
// rewritten. Everything else of the document (outline, form, metadata) stays as it was.
// angle is 90, 180 or 270. Throws Error for another angle, text parse_pages rejects, an
// unreadable input or a failed write.
void rotate_pdf(const QString& input, const QString& pages_text, int angle, const QString& output, const QString& password = {});

}  // namespace folvio
