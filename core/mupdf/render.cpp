// Page images: the one part of the MuPDF layer that needs Qt Gui. It is kept apart so that
// a program that only reads and writes PDFs (the command line's page tools) links without it.

#include "core/mupdf/call.h"
#include "core/mupdf/document.h"

#include <QImage>

#include <cstring>

namespace folvio::mu {

// Only three-component RGB without alpha is accepted. Rows are copied one by one, w × 3 bytes
// each, because the pixmap's stride and QImage's 32-bit aligned scanlines can both be wider than
// the pixel data.
QImage to_image(const Pixmap& pixmap)
{
    fz_context* ctx = pixmap.ctx();
    fz_pixmap* pix = pixmap.get();
    // The accessors below read fields and cannot throw.
    const int w = fz_pixmap_width(ctx, pix);
    const int h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    if (n != 3 || fz_pixmap_alpha(ctx, pix))
        throw Error("unsupported pixmap layout");
    QImage image(w, h, QImage::Format_RGB888);
    // A null QImage means its buffer could not be allocated, so this is reported as a memory error
    // rather than returned empty.
    if (image.isNull())
        throw EngineError(QStringLiteral("not enough memory for the page image"), EngineError::Kind::Memory);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), samples + y * stride, size_t(w) * 3);
    return image;
}

// The page bounds are scaled and rounded to whole pixels. For example, 612 × 792 points at scale 2
// give 1224 × 1584 = 1,938,816 pixels, which are checked against MAX_RENDER_PIXELS in 64-bit
// arithmetic so the product cannot overflow.
QImage render_page(const Page& page, const RenderOptions& options)
{
    fz_context* ctx = page.ctx();
    const fz_matrix ctm = fz_scale(float(options.scale), float(options.scale));
    const fz_rect bounds = call(ctx, [&](fz_context* c) { return fz_bound_page(c, page.get()); });
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, ctm));
    const qint64 width = qint64(box.x1) - box.x0, height = qint64(box.y1) - box.y0;
    if (width <= 0 || height <= 0 || width * height > MAX_RENDER_PIXELS)
        throw PageTooLargeError();

    Pixmap pixmap(ctx, call(ctx, [&](fz_context* c) { return fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, 0); }));
    fz_pixmap* pix = pixmap.get();
    // The pixmap starts white; the draw device paints the page over it.
    call(ctx, [&](fz_context* c) { fz_clear_pixmap_with_value(c, pix, 0xff); });
    Device device(ctx, call(ctx, [&](fz_context* c) { return fz_new_draw_device(c, ctm, pix); }));
    fz_device* dev = device.get();

    Cookie own_cookie;
    // A caller's cookie lets the caller abort the run; otherwise a local cookie serves only the
    // watchdog's time limit.
    Cookie& cookie = options.cookie ? *options.cookie : own_cookie;
    fz_cookie* raw_cookie = cookie.get();
    // Without annotations only the contents are drawn; with them, the print or view layers are
    // chosen by options.print.
    const PageLayers layers = !options.annotations ? PageLayers::Contents : options.print ? PageLayers::Print : PageLayers::View;
    Watchdog watchdog(cookie, options.time_limit_ms);
    try {
        run_page_layers(page, dev, raw_cookie, layers);
        call(ctx, [&](fz_context* c) { fz_close_device(c, dev); });
    } catch (const Error&) {
        watchdog.stop();
        watchdog.check();
        throw;
    }
    watchdog.stop();
    watchdog.check();
    // Inversion is done on the finished pixmap, before conversion to QImage.
    if (options.invert)
        call(ctx, [&](fz_context* c) { fz_invert_pixmap(c, pix); });
    return to_image(pixmap);
}

QImage render_page(const Document& doc, int index, const RenderOptions& options)
{
    return render_page(load_page(doc, index), options);
}

}  // namespace folvio::mu
