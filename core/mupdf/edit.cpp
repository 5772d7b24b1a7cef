#include "core/mupdf/edit.h"

#include "core/mupdf/call.h"
#include "core/mupdf/document.h"

namespace folvio::mu {

namespace {

// Page coordinates to the page's PDF user space.
struct PageSpace {
    fz_matrix to_pdf;
};

PageSpace page_space(fz_context* ctx, pdf_page* page)
{
    fz_matrix ctm;
    fz_rect mediabox;
    call(ctx, [&](fz_context* c) { pdf_page_transform(c, page, &mediabox, &ctm); });
    return {fz_invert_matrix(ctm)};
}

QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 3);
}

QByteArray color_op(const QColor& color, const char* op)
{
    return number(color.redF()) + ' ' + number(color.greenF()) + ' ' + number(color.blueF()) + ' ' + op + '\n';
}

// Appends drawing operators to a page in the page's own state: the old content is wrapped
// in q … Q so that whatever it leaves set cannot move or recolour what is added. With a
// font, it is added to the page's resources under font_name.
void append_content(const Document& doc, pdf_page* page, const QByteArray& ops, const char* font_name)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    const char* data = ops.constData();
    const size_t size = size_t(ops.size());
    Buffer prefix(ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("q\n"), 2); }));
    Buffer suffix(ctx, call(ctx, [&](fz_context* c) {
        fz_buffer* b = fz_new_buffer(c, size + 3);
        fz_append_string(c, b, "\nQ\n");
        fz_append_data(c, b, data, size);
        return b;
    }));
    fz_buffer* pre = prefix.get();
    fz_buffer* suf = suffix.get();
    call(ctx, [&](fz_context* c) {
        pdf_obj* page_obj = page->obj;
        // Resources of our own (an inherited dictionary is copied, not changed for all pages).
        pdf_obj* res = pdf_dict_get(c, page_obj, PDF_NAME(Resources));
        if (!res) {
            pdf_obj* inherited = pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources));
            res = inherited ? pdf_copy_dict(c, inherited) : pdf_new_dict(c, pdf, 2);
            pdf_dict_put_drop(c, page_obj, PDF_NAME(Resources), res);
        }
        if (font_name) {
            pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
            if (!fonts)
                fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
            if (!pdf_dict_gets(c, fonts, font_name)) {
                pdf_obj* font = pdf_add_new_dict(c, pdf, 4);
                pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
                pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
                pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
                pdf_dict_put(c, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
                pdf_dict_puts_drop(c, fonts, font_name, font);
            }
        }
        pdf_obj* before = pdf_add_stream(c, pdf, pre, nullptr, 0);
        pdf_obj* after = pdf_add_stream(c, pdf, suf, nullptr, 0);
        pdf_obj* contents = pdf_dict_get(c, page_obj, PDF_NAME(Contents));
        pdf_obj* list = pdf_new_array(c, pdf, 4);
        pdf_array_push_drop(c, list, before);
        if (pdf_is_array(c, contents)) {
            const int n = pdf_array_len(c, contents);
            for (int i = 0; i < n; ++i)
                pdf_array_push(c, list, pdf_array_get(c, contents, i));
        } else if (contents) {
            pdf_array_push(c, list, contents);
        }
        pdf_array_push_drop(c, list, after);
        pdf_dict_put_drop(c, page_obj, PDF_NAME(Contents), list);
    });
}

QByteArray pdf_string(const QString& text)
{
    // WinAnsi covers Latin-1 for the texts written here; others become '?'.
    QByteArray out = "(";
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const char byte = u < 256 ? char(u) : '?';
        if (byte == '(' || byte == ')' || byte == '\\')
            out += '\\';
        out += byte;
    }
    out += ')';
    return out;
}

}  // namespace

QList<TextSpan> text_spans(const Page& page, const QRectF& clip)
{
    StextPage text = stext_page(page);
    fz_context* ctx = text.ctx();
    QList<TextSpan> spans;
    for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            TextSpan current;
            fz_font* font = nullptr;
            float size = -1;
            auto flush = [&] {
                if (!current.text.trimmed().isEmpty())
                    spans << current;
                current = TextSpan();
            };
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                const fz_rect r = fz_rect_from_quad(ch->quad);
                const QRectF box(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
                if (!clip.contains(box.center())) {
                    flush();
                    font = nullptr;
                    continue;
                }
                if (ch->font != font || ch->size != size) {
                    flush();
                    font = ch->font;
                    size = ch->size;
                }
                current.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch->c), 1);
                current.box = current.box.isNull() ? box : current.box.united(box);
            }
            flush();
        }
    }
    Q_UNUSED(ctx);
    return spans;
}

void redact_areas(const Document& doc, int page_index, const QList<QRectF>& rects, const QColor& fill)
{
    if (rects.isEmpty())
        return;
    if (!doc.pdf())
        throw Error("Not a PDF document");
    Page page = load_page(doc, page_index);
    pdf_page* pp = page.pdf();
    fz_context* ctx = doc.ctx();
    for (const QRectF& rect : rects) {
        const fz_rect r{float(rect.left()), float(rect.top()), float(rect.right()), float(rect.bottom())};
        // The new annotation is owned before anything else can fail, so that a failing
        // pdf_set_annot_rect cannot leak it.
        const Annotation annot(ctx, call(ctx, [&](fz_context* c) { return pdf_create_annot(c, pp, PDF_ANNOT_REDACT); }));
        pdf_annot* a = annot.get();
        call(ctx, [&](fz_context* c) { pdf_set_annot_rect(c, a, r); });
    }
    pdf_document* pdf = doc.pdf();
    call(ctx, [&](fz_context* c) {
        pdf_redact_options options{0, PDF_REDACT_IMAGE_PIXELS};
        pdf_redact_page(c, pdf, pp, &options);
    });
    const PageSpace space = page_space(ctx, pp);
    QByteArray ops = color_op(fill, "rg");
    for (const QRectF& rect : rects) {
        const fz_point corners[4] = {{float(rect.left()), float(rect.top())},
                                     {float(rect.right()), float(rect.top())},
                                     {float(rect.right()), float(rect.bottom())},
                                     {float(rect.left()), float(rect.bottom())}};
        for (int i = 0; i < 4; ++i) {
            const fz_point p = fz_transform_point(corners[i], space.to_pdf);
            ops += number(p.x) + ' ' + number(p.y) + (i == 0 ? " m\n" : " l\n");
        }
        ops += "h f\n";
    }
    append_content(doc, pp, ops, nullptr);
}

void insert_text(const Document& doc, int page_index, const QPointF& baseline, const QString& text, double size,
                 const QColor& color)
{
    if (!doc.pdf())
        throw Error("Not a PDF document");
    Page page = load_page(doc, page_index);
    pdf_page* pp = page.pdf();
    const PageSpace space = page_space(doc.ctx(), pp);
    const fz_point origin = fz_transform_point(fz_make_point(float(baseline.x()), float(baseline.y())), space.to_pdf);
    // Along the displayed line, and up as displayed (page coordinates grow downwards).
    const fz_point along = fz_transform_vector(fz_make_point(1, 0), space.to_pdf);
    const fz_point up = fz_transform_vector(fz_make_point(0, -1), space.to_pdf);
    QByteArray ops = "BT\n/FvHelv " + number(size) + " Tf\n" + color_op(color, "rg");
    ops += number(along.x) + ' ' + number(along.y) + ' ' + number(up.x) + ' ' + number(up.y) + ' ' + number(origin.x) + ' ' +
           number(origin.y) + " Tm\n";
    ops += pdf_string(text) + " Tj\nET\n";
    append_content(doc, pp, ops, "FvHelv");
}

}  // namespace folvio::mu
