#pragma once
// Page images: one PNG or JPEG file per page in a folder.

#include "core/convert/convert.h"

#include <QString>

namespace folvio {

// "page_" + the 1-based page number padded with zeros to 3 digits + "." + extension
// (page_001.png … page_999.png, page_1000.png).
QString page_image_name(int page_number, const QString& extension);

// Renders every page at options.dpi (annotations included, RGB without alpha) and writes
// page_NNN.png (by MuPDF) or page_NNN.jpg (quality JPEG_QUALITY) into the folder, replacing
// files of those names. The pages are rendered by options.jobs worker threads, each with
// its own MuPDF context and document, and every page is written as soon as it is done.
// Throws OpenError (unreadable input), Error (the folder cannot be made), and
// ImagesStoppedError once pages are under way (cancel or failure; the files already
// written stay).
ConvertResult convert_to_images(const QString& input, const QString& folder, const ConvertOptions& options,
                                const ConvertProgress& progress = {});

}  // namespace folvio
