#pragma once
// Merge: several PDFs joined into one, in the order given.

#include <QString>
#include <QStringList>

namespace folvio {

// Writes every page of every input, input by input in list order, into one new PDF at
// output (replacing a file there). The same input may be listed more than once. Pages keep
// their annotations, links and form fields; nothing else of the inputs is copied. The result
// is protected as the first protected input is (same method, passwords and permissions);
// protected_as, when given, receives that input's path (empty when none is protected). Returns
// the number of pages written. Throws Error when the list is empty, an input cannot be
// read (a missing password included), the output is one of the inputs, or writing fails;
// nothing is written then.
int merge_pdfs(const QStringList& inputs, const QString& output, QString* protected_as = nullptr);

}  // namespace folvio
