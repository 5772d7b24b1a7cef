#include "core/mupdf/page_view.h"
#include "core/settings/i18n.h"

#include "core/error.h"
#include "core/mupdf/call.h"

#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace folvio::mu {

namespace {

using DisplayList = Owner<fz_display_list, fz_drop_display_list>;

// Below this a page image is an ordinary allocation.
constexpr size_t POOLED_MIN_BYTES = size_t(1) << 20;

// The store of page image memory (see KEPT_IMAGE_BUFFERS). Images are dropped on the GUI
// thread and made on the render threads, hence the lock. Never destroyed: an image may be
// dropped after static objects are gone.
class ImageMemory {
public:
    static ImageMemory& shared()
    {
        static ImageMemory* memory = new ImageMemory;
        return *memory;
    }

    // An opaque 32-bit image of the size, null when there is no memory for it.
    QImage image(int width, int height)
    {
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (bytes < POOLED_MIN_BYTES)
            return QImage(width, height, QImage::Format_RGB32);
        Block* block = take(bytes);
        if (!block)
            return {};
        return QImage(block->data, width, height, qsizetype(width) * 4, QImage::Format_RGB32, &ImageMemory::release, block);
    }

    int kept()
    {
        const std::lock_guard lock(_mutex);
        return int(_kept.size());
    }

private:
    struct Block {
        unsigned char* data;
        size_t capacity;
    };

    static void release(void* info) { shared().give(static_cast<Block*>(info)); }

    Block* take(size_t bytes)
    {
        {
            const std::lock_guard lock(_mutex);
            // A block a little larger serves too; a much larger one stays for its own size.
            for (auto it = _kept.begin(); it != _kept.end(); ++it)
                if ((*it)->capacity >= bytes && (*it)->capacity - bytes <= bytes / 8) {
                    Block* block = *it;
                    _kept.erase(it);
                    return block;
                }
        }
        auto* data = static_cast<unsigned char*>(std::malloc(bytes));
        return data ? new Block{data, bytes} : nullptr;
    }

    void give(Block* block)
    {
        Block* dropped = block;
        {
            const std::lock_guard lock(_mutex);
            // The newest is kept, the oldest goes.
            _kept.push_back(block);
            dropped = nullptr;
            if (int(_kept.size()) > KEPT_IMAGE_BUFFERS) {
                dropped = _kept.front();
                _kept.erase(_kept.begin());
            }
        }
        if (dropped) {
            std::free(dropped->data);
            delete dropped;
        }
    }

    std::mutex _mutex;
    std::vector<Block*> _kept;
};

}  // namespace

int kept_image_buffers()
{
    return ImageMemory::shared().kept();
}

namespace {

// Every page's rectangle of a PDF, each page found by MuPDF's page lookup.
QList<QRectF> looked_up_page_rects(const Document& doc, pdf_document* pdf, int count)
{
    QList<QRectF> rects;
    rects.reserve(count);
    fz_context* ctx = doc.ctx();
    // The page tree map makes every lookup direct; without it each lookup walks the tree
    // from its root. It is dropped again here (unless the document keeps its own, see
    // keep_page_map), so no later change of the tree can meet it.
    call(ctx, [&](fz_context* c) { pdf_load_page_tree(c, pdf); });
    struct TreeMap {
        fz_context* ctx;
        pdf_document* pdf;
        ~TreeMap()
        {
            try {
                call(ctx, [this](fz_context* c) { pdf_drop_page_tree(c, pdf); });
            } catch (...) {
            }
        }
    } map{ctx, pdf};
    // The page object is given back at once, so that a release can let go of it.
    for (int i = 0; i < count; ++i)
        rects.append(page_rect(page_object(doc, i)));
    return rects;
}

}  // namespace

QList<QRectF> page_rects(const Document& doc)
{
    const int count = page_count(doc);
    pdf_document* pdf = doc.pdf();
    if (!pdf) {
        QList<QRectF> rects;
        rects.reserve(count);
        for (int i = 0; i < count; ++i)
            rects.append(page_rect(doc, i));
        return rects;
    }
    // One walk of the tree reads each page object once and lets go of it again; a map
    // made before finds every page directly.
    if (pdf->page_map_nesting == 0) {
        QList<QRectF> rects = walked_page_rects(doc);
        if (rects.size() == count)
            return rects;
    }
    return looked_up_page_rects(doc, pdf, count);
}

QList<QRectF> page_layout(Document& doc)
{
    QList<QRectF> rects;
    const bool mapped = keep_page_map(doc, rects);
    if (!rects.isEmpty())
        return rects;
    pdf_document* pdf = doc.pdf();
    if (!pdf || mapped)
        return page_rects(doc);
    // A tree the walk cannot describe: each page as MuPDF's lookup finds it.
    return looked_up_page_rects(doc, pdf, page_count(doc));
}

PageView render_page_view(const Document& doc, int index, const PageViewOptions& options)
{
    const Page page = load_page(doc, index);
    fz_context* ctx = page.ctx();
    const PageLayers layers = !options.annotations ? PageLayers::Contents
                              : options.note_icons ? PageLayers::View
                                                   : PageLayers::ViewWithoutNoteIcons;
    const fz_rect bounds = call(ctx, [&](fz_context* c) { return fz_bound_page(c, page.get()); });
    const fz_matrix ctm = fz_scale(float(options.scale), float(options.scale));
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, ctm));
    const qint64 area = (qint64(box.x1) - box.x0) * (qint64(box.y1) - box.y0);
    if (area > MAX_RENDER_PIXELS)
        throw PageTooLargeError();
    const int width = box.x1 - box.x0, height = box.y1 - box.y0;
    if (width <= 0 || height <= 0)
        throw Error(t(QStringLiteral("msg.page_no_area"), {{QStringLiteral("page"), index + 1}}));

    // Every stage runs under the cookie: cancelled from another thread, or by the watchdog
    // when the page takes too long.
    Cookie own_cookie;
    Cookie& cookie = options.cookie ? *options.cookie : own_cookie;
    fz_cookie* raw_cookie = cookie.get();
    Watchdog watchdog(cookie, options.time_limit_ms);
    auto guarded = [&](auto&& body) {
        try {
            body();
        } catch (const Error&) {
            watchdog.check();
            throw;
        }
        watchdog.check();
    };
    // The page contents and the annotations are recorded apart: the words come from the
    // contents alone, and a page without annotations costs nothing more.
    const DisplayList list(ctx, call(ctx, [&](fz_context* c) { return fz_new_display_list(c, bounds); }));
    guarded([&] {
        const Device recorder(ctx, call(ctx, [&](fz_context* c) { return fz_new_list_device(c, list.get()); }));
        run_page_layers(page, recorder.get(), raw_cookie, PageLayers::Contents);
        call(ctx, [&](fz_context* c) { fz_close_device(c, recorder.get()); });
    });
    DisplayList annotations;
    if (layers != PageLayers::Contents) {
        annotations = DisplayList(ctx, call(ctx, [&](fz_context* c) { return fz_new_display_list(c, bounds); }));
        guarded([&] {
            const Device recorder(ctx, call(ctx, [&](fz_context* c) { return fz_new_list_device(c, annotations.get()); }));
            run_page_layers(page, recorder.get(), raw_cookie, layers, false);
            call(ctx, [&](fz_context* c) { fz_close_device(c, recorder.get()); });
        });
    }
    fz_display_list* annotation_list = annotations.get();
    auto draw_into = [&](fz_pixmap* target) {
        call(ctx, [&](fz_context* c) { fz_clear_pixmap_with_value(c, target, 0xff); });
        const Device draw(ctx, call(ctx, [&](fz_context* c) { return fz_new_draw_device(c, ctm, target); }));
        guarded([&] {
            call(ctx, [&](fz_context* c) {
                fz_run_display_list(c, list.get(), draw.get(), fz_identity, fz_infinite_rect, raw_cookie);
                if (annotation_list)
                    fz_run_display_list(c, annotation_list, draw.get(), fz_identity, fz_infinite_rect, raw_cookie);
                fz_close_device(c, draw.get());
            });
        });
        if (options.invert)
            call(ctx, [&](fz_context* c) { fz_invert_pixmap(c, target); });
    };

    PageView view;
    // MuPDF draws straight into the image: blue, green, red, alpha bytes are the layout of
    // an opaque QImage::Format_RGB32 pixel on a little-endian machine. A big-endian machine
    // takes the plain RGB route.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        view.image = ImageMemory::shared().image(width, height);
        if (view.image.isNull())
            throw EngineError(QStringLiteral("not enough memory for the page image"), EngineError::Kind::Memory);
        if (view.image.bytesPerLine() != qsizetype(width) * 4)
            throw Error("unexpected image row length");
        unsigned char* samples = view.image.bits();
        // The pixmap only borrows the image's memory, and is dropped before the image.
        const Pixmap target(
            ctx, call(ctx, [&](fz_context* c) { return fz_new_pixmap_with_bbox_and_data(c, fz_device_bgr(c), box, nullptr, 1, samples); }));
        draw_into(target.get());
    } else {
        const Pixmap pixmap(ctx, call(ctx, [&](fz_context* c) { return fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, 0); }));
        draw_into(pixmap.get());
        view.image = to_image(pixmap).convertToFormat(QImage::Format_RGB32);
    }

    if (options.words) {
        // Words come from the page contents alone, as page_words gives them.
        fz_display_list* source = list.get();
        const StextPage text(ctx, call(ctx, [&](fz_context* c) { return fz_new_stext_page(c, bounds); }));
        fz_stext_options opts;
        std::memset(&opts, 0, sizeof opts);
        opts.flags = default_text_flags;
        const fz_stext_options* popts = &opts;
        {
            const Device device(ctx, call(ctx, [&](fz_context* c) { return fz_new_stext_device(c, text.get(), popts); }));
            guarded([&] {
                call(ctx, [&](fz_context* c) {
                    fz_run_display_list(c, source, device.get(), fz_identity, fz_infinite_rect, raw_cookie);
                    fz_close_device(c, device.get());
                });
            });
        }
        view.words = page_words(text);
    }
    return view;
}

void page_read(const Document& doc)
{
    thread_local int pages = 0;
    if (++pages % PAGES_PER_RELEASE == 0)
        release_parsed_objects(doc);
}

void release_parsed_objects(const Document& doc)
{
    pdf_document* pdf = doc.pdf();
    if (!pdf)
        return;
    call(doc.ctx(), [&](fz_context* c) {
        if (!pdf_has_unsaved_changes(c, pdf))
            pdf_clear_xref(c, pdf);
    });
}

}  // namespace folvio::mu
