#pragma once
// What the converters share inside the core: the input opened for reading, and the
// progress step that turns a "no" into CancelledError.

#include "core/convert/convert.h"
#include "core/mupdf/owners.h"

#include <QString>

namespace folvio::convert_detail {

struct Source {
    mu::Document doc;
    int pages = 0;
};

// Opens the input on the calling thread with the password (or the one remembered for the
// file). Throws OpenError in the user's words.
Source open_source(const QString& input, const QString& password);
// The password that opens the input: the given one, or else the one remembered for it.
QString source_password(const QString& input, const QString& password);

// Reports progress; throws CancelledError when the callback says no.
void step(const ConvertProgress& progress, int done, int total);

// Writes bytes to output through the core's file writer, refusing to replace the input.
void write_output(const QString& input, const QString& output, const QByteArray& bytes);

}  // namespace folvio::convert_detail
