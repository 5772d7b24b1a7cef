#pragma once
// Size reduction of an open PDF with MuPDF: removing data nobody sees, and downsampling
// images shown at more than a target resolution.

#include "core/mupdf/owners.h"

namespace folvio::mu {

class Document;

// Removes the document information dictionary, the XMP metadata stream, page thumbnails
// and embedded files. Throws Error for a non-PDF document.
void strip_metadata(const Document& doc);

struct ImageRewriteOptions {
    int threshold_dpi = 160;  // images shown above this resolution are resampled …
    int target_dpi = 150;     // … down to this one
    int jpeg_quality = 65;
    bool to_gray = false;  // colour images become grey (resampled or not)
};

// Resamples the colour and grey images whose effective resolution (the highest of their
// uses on any page) exceeds the threshold, and stores them as JPEG at the quality; with
// to_gray, other colour images become grey JPEGs where that makes them smaller. Image masks,
// images with fewer than 8 bits per component and images that decode with an alpha channel
// are left alone (a soft mask stays attached to its image). Returns the number of images
// rewritten. Throws Error.
int rewrite_images(const Document& doc, const ImageRewriteOptions& options);

}  // namespace folvio::mu
