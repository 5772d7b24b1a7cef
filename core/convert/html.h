#pragma once
// An HTML page: one element per PDF line (h1–h3 by size, otherwise p), bold and italic as
// strong and em, every page in a div of class "page".

#include "core/convert/convert.h"
#include "core/mupdf/styled_text.h"

#include <QString>
#include <QStringList>

namespace folvio {

// The element of one line, or an empty string when the line has no visible text.
QString html_line(const mu::BlockLine& line);
// The whole document: the fixed head with the title, then the pages' lines.
QString html_document(const QString& title, const QList<QStringList>& pages);

ConvertResult convert_to_html(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
