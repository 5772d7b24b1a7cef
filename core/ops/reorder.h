#pragma once
// Reorder: the pages of one PDF in a new order, pages left out being dropped.

#include <QList>
#include <QString>

namespace folvio {

namespace qpdf {
class Document;
}

// Writes the pages of source with the given zero-based indices, in that order, into a new
// PDF at output (replacing a file there). An empty order writes a document without pages.
// turns, when not empty, holds one angle per entry of order (0, 90, 180 or 270, clockwise,
// negative multiples of 90 too) added to that copy's display rotation; the source is not
// changed. Throws Error for an index outside the document or listed twice (a page occurs at
// most once), for turns of another length than order or an angle that is no multiple of 90,
// for an output that is the source's file, or when writing fails.
void reorder_pdf(const qpdf::Document& source, const QList<int>& order, const QString& output, const QList<int>& turns = {});

// The same for a file, opened with the password when one is given.
void reorder_pdf(const QString& input, const QList<int>& order, const QString& output, const QString& password = {},
                 const QList<int>& turns = {});

}  // namespace folvio
