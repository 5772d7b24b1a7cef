#pragma once
// What the converters share inside the core: the input opened for reading, and the page
// loop that runs on worker threads.

#include "core/convert/convert.h"
#include "core/mupdf/owners.h"
#include "core/passwords.h"

#include <QString>

#include <functional>

namespace folvio::convert_detail {

// Page text for the outputs: ligatures spelt out as their letters.
inline constexpr int TEXT_FLAGS = FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;

struct Source {
    mu::Document doc;
    int pages = 0;
};

// Opens the input on the calling thread with the password (or the one remembered for the
// file). Throws OpenError in the user's words.
Source open_source(const QString& input, const QString& password);

// Runs work(document, page index) once for every page of the source, in page order on the
// calling thread with the source's document when jobs is 1, otherwise on `jobs` worker
// threads (0: one per core), each with a document of its own opened from input (and so the
// thread's own MuPDF context). A page's result must go to a slot of its own. Progress is
// reported on the calling thread for every page count in order. Throws CancelledError when
// progress says no, and rethrows the first failure of a page; either way every worker has
// stopped when it returns.
// A page on which MuPDF fails over a picture is run again without it (see
// run_page_without_broken_pictures); work may also set its third argument when it left a
// picture out itself. Returns whether any page left pictures out.
using PageWork = std::function<void(const mu::Document&, int, bool& pictures_left_out)>;
bool for_each_page(const QString& input, const QString& password, const Source& source, int jobs, const PageWork& work,
                   const ConvertProgress& progress);

// Runs work() on one page; when MuPDF fails on it, removes the page's pictures that cannot be
// read (drop_unreadable_images on the document in hand, which is never saved) and runs it
// once more. Returns whether pictures were removed. Rethrows the first failure when no
// picture was to blame, and cancellation and pages too large to draw at once.
bool run_page_without_broken_pictures(const mu::Document& doc, int index, const std::function<void()>& work);

// Writes bytes to output through the core's file writer, refusing to replace the input.
void write_output(const QString& input, const QString& output, const QByteArray& bytes);

}  // namespace folvio::convert_detail
