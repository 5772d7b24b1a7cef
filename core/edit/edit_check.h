#pragma once
// After a redaction: where in a written file the removed words still are, and removing them
// from the document's metadata when the user asks for it.

#include <QString>
#include <QStringList>

class QPDF;

namespace folvio {

// Removes from the document every entry of its information dictionary, its XMP metadata
// stream, every outline item (with its children) and every alternate or actual text of its
// structure tree that holds one of the words (case ignored). Returns how many went. Throws
// Error.
int clean_metadata(QPDF& pdf, const QStringList& words);

// Each word still in the written file, with where, as lines in the user's words: the text of
// every page (MuPDF), and every text and stream of the file (qpdf: content streams,
// annotations, form values, outline, document information, XMP metadata, structure tree,
// embedded page information …). Throws Error.
QStringList words_remaining(const QString& path, const QString& password, const QStringList& words);

}  // namespace folvio
