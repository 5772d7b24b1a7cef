#include "core/mupdf/styled_text.h"

#include "core/mupdf/call.h"
#include "core/mupdf/context.h"
#include "core/mupdf/document.h"
#include "core/mupdf/reading_order.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace folvio::mu {

namespace {

using ImageOwner = Owner<fz_image, fz_drop_image>;

QByteArray encode_png_with(fz_context* ctx, const QImage& image);

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

QByteArray buffer_bytes(const Buffer& buffer)
{
    unsigned char* data = nullptr;
    const size_t size = call(buffer.ctx(), [&](fz_context* c) { return fz_buffer_storage(c, buffer.get(), &data); });
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

int font_flags(fz_context* ctx, fz_font* font)
{
    if (!font)
        return 0;
    // The font queries read fields of the font and cannot throw.
    int flags = 0;
    if (fz_font_is_italic(ctx, font))
        flags |= SPAN_ITALIC;
    if (fz_font_is_serif(ctx, font))
        flags |= SPAN_SERIF;
    if (fz_font_is_monospaced(ctx, font))
        flags |= SPAN_MONO;
    if (fz_font_is_bold(ctx, font))
        flags |= SPAN_BOLD;
    return flags;
}

QList<BlockLine> block_lines(fz_context* ctx, fz_stext_block* block)
{
    QList<BlockLine> lines;
    for (const TextRow& row : block_rows(block)) {
        BlockLine out;
        out.box = to_qrect(row.bbox);
        fz_font* font = nullptr;
        float size = -1;
        int color = -1;
        for (const fz_stext_char* ch : reading_order(row)) {
            if (out.spans.isEmpty() || ch->font != font || ch->size != size || ch->color != color) {
                font = ch->font;
                size = ch->size;
                color = ch->color;
                BlockSpan span;
                span.size = size;
                span.flags = font_flags(ctx, font);
                span.color = quint32(color) & 0xFFFFFFu;
                out.spans.append(span);
            }
            // Appended in place: a QString per character would cost an allocation each.
            append_reading_char(out.spans.last().text, ch->c);
        }
        lines.append(out);
    }
    return lines;
}

Pixmap decoded(fz_context* ctx, fz_image* image)
{
    return Pixmap(ctx, call(ctx, [&](fz_context* c) { return fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr); }));
}

// A soft mask's samples as one 8-bit value per pixel: its grey (or alpha) component.
Pixmap mask_samples(fz_context* ctx, fz_image* mask)
{
    Pixmap pix = decoded(ctx, mask);
    fz_pixmap* p = pix.get();
    if (p->n == 1 || (p->colorspace && p->n == 2))
        return pix;  // grey or alpha alone, or grey first
    return Pixmap(ctx, call(ctx, [&](fz_context* c) {
                      return fz_convert_pixmap(c, p, fz_device_gray(c), nullptr, nullptr, fz_default_color_params, 0);
                  }));
}

// The picture as it shows on white paper, as PNG. A picture with a soft mask is composited
// over white (its own colours alone are often black all over, the mask holding the shape).
// Other pictures are encoded as they are.
QByteArray picture_png(fz_context* ctx, fz_image* image)
{
    if (!image->mask) {
        const Buffer png(ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer_from_image_as_png(c, image, fz_default_color_params); }));
        return buffer_bytes(png);
    }
    const Pixmap own = decoded(ctx, image);
    fz_pixmap* o = own.get();
    // RGB, with the alpha the picture may carry itself (premultiplied, as MuPDF keeps it).
    const Pixmap base(ctx, call(ctx, [&](fz_context* c) {
                          return fz_convert_pixmap(c, o, fz_device_rgb(c), nullptr, nullptr, fz_default_color_params, 1);
                      }));
    const Pixmap mask = mask_samples(ctx, image->mask);
    fz_pixmap* b = base.get();
    fz_pixmap* m = mask.get();
    const int w = b->w, h = b->h, n = b->n;
    if (w <= 0 || h <= 0 || m->w <= 0 || m->h <= 0 || n < 3)
        return QByteArray();
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = b->samples + size_t(y) * size_t(b->stride);
        // The mask may have a resolution of its own: the nearest of its samples.
        const int my = int((qint64(y) * m->h) / h);
        const unsigned char* alpha = m->samples + size_t(my) * size_t(m->stride);
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const unsigned char* px = in + size_t(x) * size_t(n);
            const int own_alpha = n > 3 ? px[3] : 255;
            const int a = alpha[size_t((qint64(x) * m->w) / w) * size_t(m->n)];
            // Colour premultiplied by the picture's own alpha, then by the mask, over white.
            const int coverage = own_alpha * a / 255;
            for (int k = 0; k < 3; ++k)
                line[3 * x + k] = uchar(std::clamp((px[k] * a + 255 * (255 - coverage) + 127) / 255, 0, 255));
        }
    }
    return encode_png_with(ctx, out);
}

}  // namespace

QList<PageBlock> styled_blocks(const Page& page, bool image_data, bool* pictures_left_out)
{
    const int flags = default_text_flags & ~FZ_STEXT_PRESERVE_LIGATURES;
    StextPage text;
    try {
        text = stext_page(page, flags | FZ_STEXT_PRESERVE_IMAGES);
    } catch (const CancelledError&) {
        throw;
    } catch (const Error&) {
        // MuPDF gives up the page over a picture it cannot load: without that picture, the
        // page is read with the others. Keeping pictures can also fail where reading the text
        // alone does not (a shading turned into a picture of no size, for one): the text then
        // comes without any picture.
        if (pictures_left_out)
            *pictures_left_out = true;
        bool read = false;
        if (drop_unreadable_images(page) > 0) {
            try {
                text = stext_page(page, flags | FZ_STEXT_PRESERVE_IMAGES);
                read = true;
            } catch (const CancelledError&) {
                throw;
            } catch (const Error&) {
            }
        }
        if (!read)
            text = stext_page(page, flags);
    }
    fz_context* ctx = text.ctx();
    QList<PageBlock> blocks;
    // Walking the structured text reads plain C data; only the image encoding calls MuPDF.
    for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
        PageBlock out;
        out.box = to_qrect(block->bbox);
        if (block->type == FZ_STEXT_BLOCK_IMAGE) {
            out.type = PageBlock::Type::Image;
            fz_image* image = block->u.i.image;
            if (image) {
                out.image_pixels = QSize(image->w, image->h);
                if (image_data) {
                    try {
                        out.image_png = picture_png(ctx, image);
                    } catch (const Error&) {
                        // A picture MuPDF cannot decode is left without data.
                        if (pictures_left_out)
                            *pictures_left_out = true;
                    }
                }
            }
        } else if (block->type == FZ_STEXT_BLOCK_TEXT) {
            out.lines = block_lines(ctx, block);
        } else {
            continue;
        }
        blocks.append(out);
    }
    return blocks;
}

int drop_unreadable_images(const Page& page)
{
    fz_context* ctx = page.ctx();
    pdf_page* pdf_pg = page.pdf();
    if (!pdf_pg)
        return 0;
    pdf_document* doc = pdf_pg->doc;
    // The resource dictionaries still to look at: the page's, then those of the forms found
    // in them. An explicit list, not recursion: forms can nest as deep as a file likes.
    std::vector<pdf_obj*> pending;
    std::set<int> seen_forms;
    if (pdf_obj* res = call(ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, pdf_pg->obj, PDF_NAME(Resources)); }))
        pending.push_back(res);
    int dropped = 0;
    while (!pending.empty()) {
        pdf_obj* res = pending.back();
        pending.pop_back();
        pdf_obj* xobjects = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, res, PDF_NAME(XObject)); });
        const int n = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, xobjects) ? pdf_dict_len(c, xobjects) : 0; });
        // From the last entry back, so that removing one does not move those still to come.
        for (int k = n - 1; k >= 0; --k) {
            pdf_obj* key = call(ctx, [&](fz_context* c) { return pdf_dict_get_key(c, xobjects, k); });
            pdf_obj* xobj = call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, xobjects, k); });
            pdf_obj* subtype = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, xobj, PDF_NAME(Subtype)); });
            if (call(ctx, [&](fz_context* c) { return pdf_name_eq(c, subtype, PDF_NAME(Image)); })) {
                bool readable = true;
                try {
                    const ImageOwner image(ctx, call(ctx, [&](fz_context* c) { return pdf_load_image(c, doc, xobj); }));
                    // Loading reads the picture's description; its data is decoded only when drawn.
                    decoded(ctx, image.get());
                } catch (const Error&) {
                    readable = false;
                }
                if (!readable) {
                    call(ctx, [&](fz_context* c) { pdf_dict_del(c, xobjects, key); });
                    ++dropped;
                }
            } else if (call(ctx, [&](fz_context* c) { return pdf_name_eq(c, subtype, PDF_NAME(Form)); })) {
                const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, xobj); });
                if (num > 0 && !seen_forms.insert(num).second)
                    continue;
                pdf_obj* inner = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, xobj, PDF_NAME(Resources)); });
                if (inner && inner != res)
                    pending.push_back(inner);
            }
        }
    }
    return dropped;
}

QString block_text(const PageBlock& block)
{
    QStringList lines;
    for (const BlockLine& line : block.lines) {
        QString text;
        for (const BlockSpan& span : line.spans)
            text += span.text;
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

QByteArray encode_png(const QImage& image)
{
    return encode_png_with(thread_context(), image);
}

namespace {

QByteArray encode_png_with(fz_context* ctx, const QImage& image)
{
    QImage source = image;
    if (source.format() != QImage::Format_RGB888 && source.format() != QImage::Format_Grayscale8)
        source = source.convertToFormat(QImage::Format_RGB888);
    const bool grey = source.format() == QImage::Format_Grayscale8;
    const int w = source.width(), h = source.height(), stride = int(source.bytesPerLine());
    unsigned char* samples = const_cast<unsigned char*>(source.constBits());
    const Pixmap pixmap(ctx, call(ctx, [&](fz_context* c) {
                            return fz_new_pixmap_with_data(c, grey ? fz_device_gray(c) : fz_device_rgb(c), w, h, nullptr, 0, stride,
                                                           samples);
                        }));
    fz_pixmap* pix = pixmap.get();
    const Buffer png(ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer_from_pixmap_as_png(c, pix, fz_default_color_params); }));
    return buffer_bytes(png);
}

}  // namespace

}  // namespace folvio::mu
