#pragma once
// Watermark: the first page of a second PDF stamped beneath or over chosen pages.

#include <QString>

namespace folvio {

// Writes a copy of input to output (replacing a file there) in which every page that
// pages_text selects (parse_pages; empty or blank text: every page; the selection is a set)
// draws the first page of the stamp file beneath its own content, or over it when above is
// true. The stamp is neither moved, scaled nor rotated: its content lands at the same
// coordinates in the target page's space, clipped to the stamp page's box, and whatever
// falls outside the target page is cut off. Everything else of the document stays as it was.
// Throws Error for an unreadable input or stamp, a stamp file without pages, text parse_pages
// rejects, an output that is one of the two inputs, or a failed write.
void watermark_pdf(const QString& input, const QString& stamp, const QString& pages_text, bool above, const QString& output,
                   const QString& password = {});

}  // namespace folvio
