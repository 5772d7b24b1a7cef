/*
 * Shrinks an open PDF by deleting metadata entries and by re-encoding image XObjects as JPEG.
 * rewrite_images first runs each page through a collecting device whose callbacks record every
 * drawn image with the resolution it is shown at. It then finds the page's image objects through
 * its resources and nested forms, and matches them to the drawn images by the pointer
 * pdf_load_image returns. The lowest resolution seen for each object number across all pages
 * decides whether the image is resampled. A second pass decodes, converts, scales and encodes each
 * qualifying image and replaces its stream and dictionary entries.
 */
#include "core/mupdf/optimize.h"

#include "core/mupdf/call.h"
#include "core/mupdf/document.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QSet>
#include <cmath>
#include <vector>

namespace folvio::mu {

namespace {

// A device that records, for every image drawn, the image and the resolution at which it is
// shown. Its callbacks run inside MuPDF and keep to plain C data.
struct ImageUse {
    fz_image* image;  // one reference kept
    float dpi;
};

// super must stay the first member so that MuPDF's fz_device pointer can be cast back to the
// collector. uses is an array grown with fz_realloc, holding count entries in capacity slots.
struct UseCollector {
    fz_device super;
    ImageUse* uses;
    int count;
    int capacity;
};

void record_use(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm)
{
    auto* col = reinterpret_cast<UseCollector*>(dev);
    // The image fills the unit square mapped by ctm, so these are its shown width and height in
    // points. For example, a 1200×900 image with a=288 and d=216 (4×3 inches) gives
    // max(1200·72/288, 900·72/216) = 300 dpi.
    const float shown_w = std::sqrt(ctm.a * ctm.a + ctm.b * ctm.b);
    const float shown_h = std::sqrt(ctm.c * ctm.c + ctm.d * ctm.d);
    // Skips near-degenerate placements, whose dpi would be huge or infinite.
    if (shown_w <= 0.01f || shown_h <= 0.01f)
        return;
    // The resolution the image carries where it is shown: pixels per inch of page.
    const float dpi = std::max(image->w * 72.0f / shown_w, image->h * 72.0f / shown_h);
    // Capacity doubles from 16 (16, 32, 64 and so on).
    if (col->count == col->capacity) {
        const int grown = col->capacity ? col->capacity * 2 : 16;
        col->uses = static_cast<ImageUse*>(fz_realloc(ctx, col->uses, sizeof(ImageUse) * size_t(grown)));
        col->capacity = grown;
    }
    // The kept reference keeps the image alive while the device lives, so the pointer comparison
    // in rewrite_images matches the object MuPDF handed out.
    col->uses[col->count].image = fz_keep_image(ctx, image);
    col->uses[col->count].dpi = dpi;
    ++col->count;
}

void collect_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params)
{
    record_use(ctx, dev, image, ctm);
}

void collect_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*, const float*, float,
                             fz_color_params)
{
    record_use(ctx, dev, image, ctm);
}

void collect_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect)
{
    record_use(ctx, dev, image, ctm);
}

// Runs from fz_drop_device when the Device owner goes. It releases every kept image and the array,
// and zeroes the fields so that a second call does nothing.
void drop_collector(fz_context* ctx, fz_device* dev)
{
    auto* col = reinterpret_cast<UseCollector*>(dev);
    for (int i = 0; i < col->count; ++i)
        fz_drop_image(ctx, col->uses[i].image);
    fz_free(ctx, col->uses);
    col->uses = nullptr;
    col->count = col->capacity = 0;
}

// The image XObjects reachable from a resource dictionary, through nested forms. The
// containers are filled outside the guarded calls: only the MuPDF reads run inside them.
void find_image_objects(fz_context* ctx, pdf_obj* resources, std::vector<pdf_obj*>& images, QSet<int>& seen)
{
    if (!resources)
        return;
    pdf_obj* xobjects = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, PDF_NAME(XObject)); });
    const int n = call(ctx, [&](fz_context* c) { return pdf_dict_len(c, xobjects); });
    struct Entry {
        pdf_obj* obj;
        int num;
        int is_image;
        pdf_obj* form_resources;  // non-null for a form XObject
    };
    for (int i = 0; i < n; ++i) {
        const Entry e = call(ctx, [&](fz_context* c) {
            Entry out{pdf_dict_get_val(c, xobjects, i), 0, 0, nullptr};
            out.num = pdf_to_num(c, out.obj);
            pdf_obj* subtype = pdf_dict_get(c, out.obj, PDF_NAME(Subtype));
            out.is_image = pdf_name_eq(c, subtype, PDF_NAME(Image));
            if (pdf_name_eq(c, subtype, PDF_NAME(Form)))
                out.form_resources = pdf_dict_get(c, out.obj, PDF_NAME(Resources));
            return out;
        });
        // seen is keyed by object number and shared across images and forms. This stops repeat
        // visits and forms that reach themselves. Direct objects have number 0 and are skipped.
        if (e.num <= 0 || seen.contains(e.num))
            continue;
        seen.insert(e.num);
        if (e.is_image)
            images.push_back(e.obj);
        else if (e.form_resources)
            find_image_objects(ctx, e.form_resources, images, seen);
    }
}

struct Candidate {
    // Stays 0 with used false until the first use sets it; only entries that were drawn are
    // created.
    int dpi_needed = 0;  // the lowest resolution among its uses, as a whole number
    bool used = false;
};

}  // namespace

// Thumb entries are removed page by page. EmbeddedFiles is only reached when the catalog has a
// Names dictionary.
void strip_metadata(const Document& doc)
{
    pdf_document* pdf = require_pdf(doc);
    fz_context* ctx = doc.ctx();
    const int pages = page_count(doc);
    call(ctx, [&](fz_context* c) {
        pdf_obj* trailer = pdf_trailer(c, pdf);
        pdf_dict_del(c, trailer, PDF_NAME(Info));
        pdf_obj* root = pdf_dict_get(c, trailer, PDF_NAME(Root));
        pdf_dict_del(c, root, PDF_NAME(Metadata));
        pdf_obj* names = pdf_dict_get(c, root, PDF_NAME(Names));
        if (names)
            pdf_dict_del(c, names, PDF_NAME(EmbeddedFiles));
        for (int i = 0; i < pages; ++i)
            pdf_dict_dels(c, pdf_lookup_page_obj(c, pdf, i), "Thumb");
    });
}

int rewrite_images(const Document& doc, const ImageRewriteOptions& options)
{
    pdf_document* pdf = require_pdf(doc);
    fz_context* ctx = doc.ctx();
    const int pages = page_count(doc);

    // 1. How each image XObject is shown: run every page through the collecting device, then
    //    match the drawn images to their objects (MuPDF's store hands back the same image
    //    object for the same dictionary while it is alive).
    QHash<int, Candidate> candidates;
    // Object number to dictionary, kept for the second pass, which has no page at hand.
    QHash<int, pdf_obj*> objects;
    for (int p = 0; p < pages; ++p) {
        Page page = load_page(doc, p);
        auto* dev = reinterpret_cast<UseCollector*>(call(ctx, [&](fz_context* c) {
            auto* d = reinterpret_cast<UseCollector*>(fz_new_device_of_size(c, sizeof(UseCollector)));
            d->super.fill_image = collect_fill_image;
            d->super.fill_image_mask = collect_fill_image_mask;
            d->super.clip_image_mask = collect_clip_image_mask;
            d->super.drop_device = drop_collector;
            return d;
        }));
        // Drops the device at the end of each iteration, including when a call throws, which runs
        // drop_collector.
        Device owner(ctx, &dev->super);
        call(ctx, [&](fz_context* c) {
            fz_run_page(c, page.get(), &dev->super, fz_identity, nullptr);
            fz_close_device(c, &dev->super);
        });
        std::vector<pdf_obj*> images;
        QSet<int> seen;
        pdf_obj* resources = call(
            ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, pdf_lookup_page_obj(c, pdf, p), PDF_NAME(Resources)); });
        find_image_objects(ctx, resources, images, seen);
        for (pdf_obj* obj : images) {
            const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, obj); });
            // Loaded only to get the same fz_image pointer the device saw; the reference is
            // dropped once matching is done.
            fz_image* image = call(ctx, [&](fz_context* c) { return pdf_load_image(c, pdf, obj); });
            float lowest = -1;
            for (int i = 0; i < dev->count; ++i)
                if (dev->uses[i].image == image && (lowest < 0 || dev->uses[i].dpi < lowest))
                    lowest = dev->uses[i].dpi;
            call(ctx, [&](fz_context* c) { fz_drop_image(c, image); });
            // An image listed in the resources but not drawn on this page adds nothing for this
            // page.
            if (lowest < 0)
                continue;
            Candidate& cand = candidates[num];
            const int dpi = int(std::floor(lowest));
            // Across pages the smallest whole value wins: 300.7 on one page and 150.2 on another
            // give 150.
            cand.dpi_needed = cand.used ? std::min(cand.dpi_needed, dpi) : dpi;
            cand.used = true;
            objects[num] = obj;
        }
    }

    // 2. Rewrite the images that qualify.
    int rewritten = 0;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        pdf_obj* obj = objects.value(it.key());
        // With the defaults, 300 > 160 resamples, while 150 is left at its size.
        const bool above = it->dpi_needed > options.threshold_dpi;
        struct Info {
            int is_mask, bpc, w, h;
        };
        const Info info = call(ctx, [&](fz_context* c) {
            Info i{};
            i.is_mask = pdf_dict_get_bool(c, obj, PDF_NAME(ImageMask));
            i.bpc = pdf_dict_get_int(c, obj, PDF_NAME(BitsPerComponent));
            i.w = pdf_dict_get_int(c, obj, PDF_NAME(Width));
            i.h = pdf_dict_get_int(c, obj, PDF_NAME(Height));
            return i;
        });
        // Masks, images under 8 bits per component and images without a positive size are never
        // touched.
        if (info.is_mask || info.bpc < 8 || info.w <= 0 || info.h <= 0)
            continue;
        // An image that is not resampled is only worth rewriting as grey.
        if (!above && !options.to_gray)
            continue;

        // Decode through MuPDF into grey or RGB samples.
        fz_image* image = call(ctx, [&](fz_context* c) { return pdf_load_image(c, pdf, obj); });
        Pixmap decoded;
        try {
            decoded = Pixmap(
                ctx, call(ctx, [&](fz_context* c) { return fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr); }));
        } catch (const Error&) {
            call(ctx, [&](fz_context* c) { fz_drop_image(c, image); });
            continue;
        }
        call(ctx, [&](fz_context* c) { fz_drop_image(c, image); });
        // Output is grey when asked for, or when the decoded source already has one component.
        const bool gray_out = options.to_gray || fz_colorspace_n(ctx, decoded.get()->colorspace) == 1;
        fz_colorspace* target = gray_out ? fz_device_gray(ctx) : fz_device_rgb(ctx);
        Pixmap converted(ctx, call(ctx, [&](fz_context* c) {
                             fz_pixmap* src = decoded.get();
                             // A pixmap with alpha yields no converted pixmap, and the image is
                             // skipped below.
                             if (src->alpha)
                                 return static_cast<fz_pixmap*>(nullptr);
                             return fz_convert_pixmap(c, src, target, nullptr, nullptr, fz_default_color_params, 0);
                         }));
        if (!converted)
            continue;
        const fz_pixmap* px = converted.get();
        // frame only borrows the pixmap's samples at its stride; copy() and scaled() give images
        // that own their pixels.
        QImage frame(px->samples, px->w, px->h, int(px->stride), gray_out ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        QImage scaled = frame.copy();
        if (above) {
            // For a needed 300 dpi and a target of 150, the factor is 0.5, so 1200×900 becomes
            // 600×450; each side is at least 1.
            const double factor = double(options.target_dpi) / it->dpi_needed;
            const int w = std::max(1, int(std::lround(px->w * factor)));
            const int h = std::max(1, int(std::lround(px->h * factor)));
            scaled = frame.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(options.jpeg_quality);
            // On a write failure the image is skipped, and the buffer closes as the block is left.
            if (!writer.write(scaled))
                continue;
        }
        // Length is the stored stream's size in bytes; a missing Length reads as 0, and then a
        // grey conversion is kept whatever its size.
        const int original_size = call(ctx, [&](fz_context* c) {
            pdf_obj* len = pdf_dict_get(c, obj, PDF_NAME(Length));
            return pdf_to_int(c, len);
        });
        // A resampled image is always replaced; a grey conversion only when it is smaller.
        if (!above && original_size > 0 && jpeg.size() >= original_size)
            continue;
        const int out_w = scaled.width();
        const int out_h = scaled.height();
        const char* data = jpeg.constData();
        const size_t size = size_t(jpeg.size());
        Buffer buffer(ctx, call(ctx, [&](fz_context* c) {
                          return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
                      }));
        fz_buffer* buf = buffer.get();
        call(ctx, [&](fz_context* c) {
            // The JPEG bytes are stored as given, already compressed. Filter then names their
            // encoding, and DecodeParms and Decode, which described the old data, go.
            pdf_update_stream(c, pdf, obj, buf, 1);
            pdf_dict_put(c, obj, PDF_NAME(Filter), PDF_NAME(DCTDecode));
            pdf_dict_del(c, obj, PDF_NAME(DecodeParms));
            pdf_dict_del(c, obj, PDF_NAME(Decode));
            // Width and Height must match the scaled JPEG, not the original sample grid.
            pdf_dict_put_int(c, obj, PDF_NAME(Width), out_w);
            pdf_dict_put_int(c, obj, PDF_NAME(Height), out_h);
            pdf_dict_put_int(c, obj, PDF_NAME(BitsPerComponent), 8);
            pdf_dict_put(c, obj, PDF_NAME(ColorSpace), gray_out ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
            // A colour-key mask names sample values the lossy image no longer has.
            if (pdf_is_array(c, pdf_dict_get(c, obj, PDF_NAME(Mask))))
                pdf_dict_del(c, obj, PDF_NAME(Mask));
        });
        ++rewritten;
    }
    // Counts only images whose stream was replaced.
    return rewritten;
}

}  // namespace folvio::mu
