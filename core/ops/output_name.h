#pragma once
// The output path a page proposes next to its input.

#include <QString>

namespace folvio {

// The input path with its extension cut off, the suffix, and the extension again:
// "docs/report.pdf" and "_rotated" give "docs/report_rotated.pdf"; "docs/a.b.pdf" gives
// "docs/a.b_rotated.pdf"; a name without an extension just gets the suffix.
QString suffixed_path(const QString& input_path, const QString& suffix);

}  // namespace folvio
