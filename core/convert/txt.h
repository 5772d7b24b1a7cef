#pragma once
// Plain text: the text of every page, UTF-8 without a byte-order mark, with a separator
// line before every page but the first.

#include "core/convert/convert.h"

#include <QString>

namespace folvio {

// What goes before page page_number (1-based): nothing for page 1, otherwise two line
// breaks, "--- Page N ---" and two line breaks.
QString txt_separator(int page_number);

// The pages' plain text as MuPDF gives it (lines end with a line feed, blocks are followed
// by an empty line), unchanged.
ConvertResult convert_to_txt(const QString& input, const QString& output, const ConvertOptions& options,
                             const ConvertProgress& progress = {});

}  // namespace folvio
