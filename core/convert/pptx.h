#pragma once
// A PPTX presentation: one slide per page, each holding the page rendered at 144 dpi as one
// picture filling the slide; every slide has the size of the first page.

#include "core/convert/convert.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>

namespace folvio {

// The slide size in English Metric Units of a page size in points (× 12700, truncated),
// kept within the sizes a presentation may declare (1 to 56 inches a side).
QSize pptx_slide_size(QSizeF page_points);

// The package of slides, each a PNG picture stretched to the slide size.
QByteArray write_pptx(QSize slide_emu, const QList<QByteArray>& slide_pngs);

ConvertResult convert_to_pptx(const QString& input, const QString& output, const ConvertOptions& options,
                              const ConvertProgress& progress = {});

}  // namespace folvio
