/*
 * Edits PDF pages through MuPDF: redacting areas and precise rectangles (text removal and pixel
 * blanking in images), drawing new text and images, adding highlight, note and ink annotations,
 * clearing annotations under an area, and reading text spans, characters and notes back. New
 * drawing always goes through append_content, which brackets the old content in q … Q and appends
 * a stream after it. OwnPages gives chosen pages private copies of their content, resources and
 * annotation list; share_unchanged and drop_unused_originals then tidy the copies and originals
 * after editing. The redaction functions build the guards HeldRedactionMarks and KeptColourSpaces
 * before calling pdf_redact_page; their destructors undo the temporary changes, so each guard must
 * outlive the calls it protects. Every MuPDF call is made through call with a lambda taking the
 * context, and failures surface as Error, as the catch blocks show.
 */
#include "core/mupdf/edit.h"
#include "core/settings/i18n.h"

#include "core/mupdf/call.h"
#include "core/mupdf/cjk.h"
#include "core/mupdf/document.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineF>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace folvio::mu {

namespace {

// Page coordinates to the page's PDF user space.
struct PageSpace {
    // The inverse of the page transform: it maps displayed page coordinates (y growing downwards)
    // into the PDF user space that content operators use.
    fz_matrix to_pdf;
};

// Corners are copied as they are, not normalised, so an fz_rect whose x1 is below x0 gives a
// rectangle of negative width.
QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

// The reverse of to_qrect: the left/top corner becomes x0/y0 and the right/bottom corner becomes
// x1/y1.
fz_rect to_fz(const QRectF& r)
{
    return fz_rect{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
}

PageSpace page_space(fz_context* ctx, pdf_page* page)
{
    fz_matrix ctm;
    fz_rect mediabox;
    // Only the matrix is used afterwards; the mediabox is an output that pdf_page_transform
    // requires.
    call(ctx, [&](fz_context* c) { pdf_page_transform(c, page, &mediabox, &ctm); });
    return {fz_invert_matrix(ctm)};
}

// Fixed notation with three decimals, because content streams take no exponent form: 0.5 gives
// "0.500" and 1e-5 gives "0.000".
QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 3);
}

// Pure red, for example, gives "1.000 0.000 0.000 rg\n"; the colour's alpha is not written.
QByteArray color_op(const QColor& color, const char* op)
{
    return number(color.redF()) + ' ' + number(color.greenF()) + ' ' + number(color.blueF()) + ' ' + op + '\n';
}

// Appends drawing operators to a page in the page's own state: the old content is wrapped
// in q … Q so that whatever it leaves set cannot move or recolour what is added. With a
// font, it is added to the page's resources under font_name.
// The path of a rectangle given in page space, filled with the current colour.
QByteArray filled_rect_ops(const PageSpace& space, const QRectF& rect)
{
    // Corners run top-left, top-right, bottom-right, bottom-left, and each is transformed on its
    // own, so on a rotated page the path is the turned quadrilateral rather than an axis-aligned
    // box.
    const fz_point corners[4] = {{float(rect.left()), float(rect.top())},
                                 {float(rect.right()), float(rect.top())},
                                 {float(rect.right()), float(rect.bottom())},
                                 {float(rect.left()), float(rect.bottom())}};
    QByteArray ops;
    for (int i = 0; i < 4; ++i) {
        const fz_point p = fz_transform_point(corners[i], space.to_pdf);
        // The first corner starts the path (m) and the other three extend it (l); "h f" then
        // closes it and fills it with the nonzero rule.
        ops += number(p.x) + ' ' + number(p.y) + (i == 0 ? " m\n" : " l\n");
    }
    return ops + "h f\n";
}

// The page's new Contents array becomes [q-stream, old streams…, stream of "\nQ\n" followed by
// ops]. The newline before Q separates it from old content that ends without white space. A font
// is only added when font_name is not yet in the page's Font dictionary, and an entry already
// there is kept whatever font it names; an XObject is put under xobject_name, overwriting an entry
// of that name.
void append_content(const Document& doc, pdf_page* page, const QByteArray& ops, const char* font_name, const char* xobject_name = nullptr,
                    pdf_obj* xobject = nullptr)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    const char* data = ops.constData();
    const size_t size = size_t(ops.size());
    Buffer prefix(
        ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("q\n"), 2); }));
    Buffer suffix(ctx, call(ctx, [&](fz_context* c) {
                      // Capacity for the three bytes of "\nQ\n" plus the new operators.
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
            // The font dictionary is only made for a name the page lacks, so repeated calls with
            // the same name add it once.
            if (!pdf_dict_gets(c, fonts, font_name)) {
                pdf_obj* font = pdf_add_new_dict(c, pdf, 4);
                pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
                pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
                pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
                pdf_dict_put(c, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
                pdf_dict_puts_drop(c, fonts, font_name, font);
            }
        }
        if (xobject_name && xobject) {
            pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
            if (!xobjects)
                xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
            // Callers choose a name not yet used (insert_image searches for one), since
            // pdf_dict_puts replaces whatever the name pointed to.
            pdf_dict_puts(c, xobjects, xobject_name, xobject);
        }
        // Both streams are made before the array is built; pdf_array_push_drop hands the array the
        // references that pdf_add_stream returned.
        pdf_obj* before = pdf_add_stream(c, pdf, pre, nullptr, 0);
        pdf_obj* after = pdf_add_stream(c, pdf, suf, nullptr, 0);
        // When Contents is missing or neither a stream nor an array, the new list holds only the
        // two new streams.
        pdf_obj* contents = pdf_dict_get(c, page_obj, PDF_NAME(Contents));
        pdf_obj* list = pdf_new_array(c, pdf, 4);
        pdf_array_push_drop(c, list, before);
        // Only streams: a reference to an object that is missing (a damaged file) would make
        // readers give up on the whole page.
        if (pdf_is_array(c, contents)) {
            const int n = pdf_array_len(c, contents);
            for (int i = 0; i < n; ++i)
                if (pdf_is_stream(c, pdf_array_get(c, contents, i)))
                    pdf_array_push(c, list, pdf_array_get(c, contents, i));
        } else if (pdf_is_stream(c, contents)) {
            pdf_array_push(c, list, contents);
        }
        pdf_array_push_drop(c, list, after);
        // The page's Contents is replaced by the new direct array; the old streams themselves are
        // reused, not copied.
        pdf_dict_put_drop(c, page_obj, PDF_NAME(Contents), list);
    });
}

}  // namespace

namespace {

// Gives the page its own copy of a resource dictionary and of what may change in it; the
// numbers of the copied objects are remembered in copies (original → copy), so that an
// object drawn twice is copied once and a loop of forms ends.
class ResourceCopier {
public:
    // images and originals belong to the caller and are filled while copying: images maps the
    // object number of each copied image to the original's (number, generation), and originals
    // collects the number of every original that was copied. copies_ lives only as long as this
    // copier, so separate calls to OwnPages::own do not reuse each other's copies.
    ResourceCopier(fz_context* ctx, pdf_document* pdf, QHash<int, std::pair<int, int>>& images, QSet<int>& originals)
        : ctx_(ctx), pdf_(pdf), images_(images), originals_(originals)
    {}

    // A new stream object with the same dictionary and the same (still encoded) data.
    pdf_obj* copy_stream(pdf_obj* stream)
    {
        // The raw, still-encoded data is copied with the stream's dictionary, so filters stay in
        // place and the data is not decoded and encoded again (the compressed flag is 1). Length
        // is removed so that the new object's length comes from the data written rather than from
        // the old value.
        fz_context* ctx = ctx_;
        pdf_document* pdf = pdf_;
        Buffer raw(ctx, call(ctx, [&](fz_context* c) { return pdf_load_raw_stream(c, stream); }));
        PdfObject dict(ctx, call(ctx, [&](fz_context* c) { return pdf_copy_dict(c, stream); }));
        fz_buffer* b = raw.get();
        pdf_obj* d = dict.get();
        return call(ctx, [&](fz_context* c) {
            pdf_dict_del(c, d, PDF_NAME(Length));
            return pdf_add_stream(c, pdf, b, d, 1);
        });
    }

    // A direct copy of the resource dictionary whose XObjects and patterns are copies.
    pdf_obj* copy_resources(pdf_obj* resources, int depth)
    {
        // A resources value that is not a dictionary (null included) gives a fresh empty one, so
        // the page always ends up with a Resources dictionary. pdf_copy_dict copies only the top
        // level: fonts, colour spaces and other entries still point at the shared objects, and
        // only XObject and Pattern are given copies here.
        fz_context* ctx = ctx_;
        PdfObject copy(ctx, call(ctx, [&](fz_context* c) {
                           return pdf_is_dict(c, resources) ? pdf_copy_dict(c, resources) : pdf_new_dict(c, pdf_, 4);
                       }));
        for (pdf_obj* kind : {PDF_NAME(XObject), PDF_NAME(Pattern)}) {
            pdf_obj* c_res = copy.get();
            pdf_obj* entries = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, c_res, kind); });
            if (!call(ctx, [&](fz_context* c) { return pdf_is_dict(c, entries); }))
                continue;
            // The subdictionary is copied before its entries are replaced, so the original, which
            // other pages may still use, keeps pointing at the originals.
            PdfObject own(ctx, call(ctx, [&](fz_context* c) { return pdf_copy_dict(c, entries); }));
            pdf_obj* o = own.get();
            const int n = call(ctx, [&](fz_context* c) { return pdf_dict_len(c, o); });
            for (int i = 0; i < n; ++i) {
                pdf_obj* value = call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, o, i); });
                pdf_obj* key = call(ctx, [&](fz_context* c) { return pdf_dict_get_key(c, o, i); });
                // A null result (a shading pattern or anything that is not a stream) leaves the
                // entry pointing at the original object.
                PdfObject replacement(ctx, copy_drawable(value, depth));
                if (pdf_obj* r = replacement.get())
                    call(ctx, [&](fz_context* c) { pdf_dict_put(c, o, key, r); });
            }
            call(ctx, [&](fz_context* c) { pdf_dict_put(c, c_res, kind, o); });
        }
        return copy.release();
    }

private:
    // A copy of an image, a Form XObject or a tiling pattern (with its own resources), or
    // null for anything else (a shading pattern holds no content).
    pdf_obj* copy_drawable(pdf_obj* value, int depth)
    {
        fz_context* ctx = ctx_;
        if (!call(ctx, [&](fz_context* c) { return pdf_is_stream(c, value); }))
            return nullptr;
        const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, value); });
        // An object already copied by this copier yields a new reference to the same copy, so an
        // XObject used under several names or by several forms is copied only once.
        if (const auto it = copies_.constFind(num); it != copies_.constEnd()) {
            const int copy_num = it.value();
            return call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, pdf_, copy_num, 0); });
        }
        const bool image = call(ctx,
                                [&](fz_context* c) { return pdf_name_eq(c, pdf_dict_get(c, value, PDF_NAME(Subtype)), PDF_NAME(Image)); });
        PdfObject copy(ctx, copy_stream(value));
        pdf_obj* cp = copy.get();
        const int copy_num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, cp); });
        // Recorded before the recursion below, so a form whose resources lead back to itself finds
        // its copy here and the recursion stops.
        copies_.insert(num, copy_num);
        originals_.insert(num);
        if (image) {
            // The generation is kept too, so share_unchanged can rebuild an exact reference to the
            // original.
            images_.insert(copy_num, {num, call(ctx, [&](fz_context* c) { return pdf_to_gen(c, value); })});
        } else if (depth < 32) {
            pdf_obj* resources = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, cp, PDF_NAME(Resources)); });
            if (call(ctx, [&](fz_context* c) { return pdf_is_dict(c, resources); })) {
                PdfObject own(ctx, copy_resources(resources, depth + 1));
                pdf_obj* o = own.get();
                call(ctx, [&](fz_context* c) { pdf_dict_put(c, cp, PDF_NAME(Resources), o); });
            }
        }
        return copy.release();
    }

    fz_context* ctx_;
    pdf_document* pdf_;
    QHash<int, std::pair<int, int>>& images_;
    QSet<int>& originals_;
    QHash<int, int> copies_;
};

// The stream's dictionary without /Length, for comparing two streams.
pdf_obj* dict_without_length(fz_context* ctx, pdf_obj* stream)
{
    return call(ctx, [&](fz_context* c) {
        pdf_obj* d = pdf_copy_dict(c, stream);
        pdf_dict_del(c, d, PDF_NAME(Length));
        return d;
    });
}

// Cheap check first: dictionaries without Length must compare equal before any data is loaded. The
// raw bytes are then compared; two empty streams count as equal without memcmp, whose pointers
// could be null for empty buffers.
bool same_stream(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    PdfObject da(ctx, dict_without_length(ctx, a)), db(ctx, dict_without_length(ctx, b));
    pdf_obj* pa = da.get();
    pdf_obj* pb = db.get();
    if (call(ctx, [&](fz_context* c) { return pdf_objcmp(c, pa, pb); }) != 0)
        return false;
    Buffer ra(ctx, call(ctx, [&](fz_context* c) { return pdf_load_raw_stream(c, a); }));
    Buffer rb(ctx, call(ctx, [&](fz_context* c) { return pdf_load_raw_stream(c, b); }));
    unsigned char *x = nullptr, *y = nullptr;
    fz_buffer* bx = ra.get();
    fz_buffer* by = rb.get();
    const size_t nx = call(ctx, [&](fz_context* c) { return fz_buffer_storage(c, bx, &x); });
    const size_t ny = call(ctx, [&](fz_context* c) { return fz_buffer_storage(c, by, &y); });
    return nx == ny && (nx == 0 || std::memcmp(x, y, nx) == 0);
}

}  // namespace

// Does nothing for a page already owned. Content streams are copied (non-stream items of a
// Contents array are dropped), resources, inherited ones included, become the page's own copy with
// copied XObjects and patterns, and the Annots array is copied so that annotations added later do
// not show up on pages sharing it. The annotation objects themselves are not copied. Call it
// before editing the page.
void OwnPages::own(const Document& doc, int page_index)
{
    if (pages_.contains(page_index))
        return;
    require_pdf(doc);
    Page page = load_page(doc, page_index);
    pdf_page* pp = page.pdf();
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    pdf_obj* page_obj = pp->obj;
    ResourceCopier copier(ctx, pdf, images_, originals_);

    // Content streams.
    pdf_obj* contents = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, page_obj, PDF_NAME(Contents)); });
    // Only streams are carried into the new array; the new array replaces the old one only after
    // every stream has been copied.
    if (call(ctx, [&](fz_context* c) { return pdf_is_array(c, contents); })) {
        PdfObject list(ctx, call(ctx, [&](fz_context* c) { return pdf_new_array(c, pdf, 4); }));
        pdf_obj* l = list.get();
        const int n = call(ctx, [&](fz_context* c) { return pdf_array_len(c, contents); });
        for (int i = 0; i < n; ++i) {
            pdf_obj* item = call(ctx, [&](fz_context* c) { return pdf_array_get(c, contents, i); });
            if (call(ctx, [&](fz_context* c) { return pdf_is_stream(c, item); })) {
                PdfObject copy(ctx, copier.copy_stream(item));
                pdf_obj* cp = copy.get();
                call(ctx, [&](fz_context* c) { pdf_array_push(c, l, cp); });
            }
        }
        call(ctx, [&](fz_context* c) { pdf_dict_put(c, page_obj, PDF_NAME(Contents), l); });
    } else if (call(ctx, [&](fz_context* c) { return pdf_is_stream(c, contents); })) {
        PdfObject copy(ctx, copier.copy_stream(contents));
        pdf_obj* cp = copy.get();
        call(ctx, [&](fz_context* c) { pdf_dict_put(c, page_obj, PDF_NAME(Contents), cp); });
    }

    // Resources (inherited ones included) and what they hold that may change.
    pdf_obj* resources = call(ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources)); });
    // The copy is put on the page itself, so even resources that were inherited from the page tree
    // are now the page's own and later changes reach no other page.
    PdfObject own_resources(ctx, copier.copy_resources(resources, 0));
    pdf_obj* r = own_resources.get();
    call(ctx, [&](fz_context* c) { pdf_dict_put(c, page_obj, PDF_NAME(Resources), r); });

    // The annotation list (new annotations are added to it).
    pdf_obj* annots = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, page_obj, PDF_NAME(Annots)); });
    if (call(ctx, [&](fz_context* c) { return pdf_is_array(c, annots); })) {
        // A top-level copy: the annotation dictionaries are still the shared ones.
        PdfObject list(ctx, call(ctx, [&](fz_context* c) { return pdf_copy_array(c, annots); }));
        pdf_obj* l = list.get();
        call(ctx, [&](fz_context* c) { pdf_dict_put(c, page_obj, PDF_NAME(Annots), l); });
    }
    // Recorded only after every step succeeded, so a failure partway leaves the page unrecorded
    // and a later call copies again.
    pages_.insert(page_index);
}

// After editing, each copied image that still matches its original byte for byte is referenced by
// its original again, so the file keeps a single copy of unchanged pictures. The walk starts at
// every owned page's resources and goes down through form XObjects.
void OwnPages::share_unchanged(const Document& doc)
{
    if (images_.isEmpty())
        return;
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = require_pdf(doc);
    // Every XObject dictionary reachable from the owned pages' resources.
    QSet<int> seen;
    // A std::function so the lambda can call itself for nested forms.
    std::function<void(pdf_obj*, int)> visit = [&](pdf_obj* resources, int depth) {
        pdf_obj* xobjects = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, PDF_NAME(XObject)); });
        const int n = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, xobjects) ? pdf_dict_len(c, xobjects) : 0; });
        for (int i = 0; i < n; ++i) {
            pdf_obj* value = call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, xobjects, i); });
            const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, value); });
            // images_ is keyed by the number of the copy, which is what the owned pages' resources
            // now refer to.
            if (const auto it = images_.constFind(num); it != images_.constEnd()) {
                const int original_num = it.value().first, original_gen = it.value().second;
                PdfObject original(ctx, call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, pdf, original_num, original_gen); }));
                pdf_obj* o = original.get();
                // The original is restored only when both dictionary and data are equal; an image
                // changed by redaction keeps its copy.
                if (same_stream(ctx, value, o)) {
                    pdf_obj* key = call(ctx, [&](fz_context* c) { return pdf_dict_get_key(c, xobjects, i); });
                    call(ctx, [&](fz_context* c) { pdf_dict_put(c, xobjects, key, o); });
                }
            } else if (num > 0 && depth < 32 && !seen.contains(num)) {
                seen.insert(num);
                pdf_obj* inner = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, value, PDF_NAME(Resources)); });
                if (call(ctx, [&](fz_context* c) { return pdf_is_dict(c, inner); }))
                    visit(inner, depth + 1);
            }
        }
    };
    for (const int index : std::as_const(pages_)) {
        Page page = load_page(doc, index);
        pdf_obj* page_obj = page.pdf()->obj;
        pdf_obj* resources = call(ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources)); });
        visit(resources, 0);
    }
}

namespace {

bool is_space(char c);
bool is_delimiter(char c);

// The names in content (operands such as /Im1 or /F1), with #xx escapes decoded.
void collect_names(const QByteArray& content, QSet<QByteArray>& names)
{
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (content[i] != '/')
            continue;
        QByteArray name;
        qsizetype j = i + 1;
        for (; j < n && !is_space(content[j]) && !is_delimiter(content[j]); ++j) {
            // Both hex digits must exist; "#zz" or a '#' too near the end is kept as a plain
            // character.
            if (content[j] == '#' && j + 2 < n) {
                bool ok = false;
                const int v = content.mid(j + 1, 2).toInt(&ok, 16);
                if (ok) {
                    name += char(v);
                    j += 2;
                    continue;
                }
            }
            name += content[j];
        }
        names.insert(name);
        // Resumes at the character that ended the name, which may be the '/' of the next one:
        // "/A/B" yields both A and B.
        i = j - 1;
    }
}

// Decoded data (filters applied), unlike the raw data copied by ResourceCopier.
QByteArray stream_data(fz_context* ctx, pdf_obj* stream)
{
    Buffer data(ctx, call(ctx, [&](fz_context* c) { return pdf_load_stream(c, stream); }));
    unsigned char* bytes = nullptr;
    fz_buffer* b = data.get();
    const size_t size = call(ctx, [&](fz_context* c) { return fz_buffer_storage(c, b, &bytes); });
    return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
}

// The names used by a resource dictionary's Form XObjects and tiling patterns, through their
// own resources.
void collect_resource_names(fz_context* ctx, pdf_obj* resources, QSet<QByteArray>& names, QSet<int>& seen, int depth)
{
    if (depth > 32)
        return;
    for (pdf_obj* kind : {PDF_NAME(XObject), PDF_NAME(Pattern)}) {
        pdf_obj* entries = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, kind); });
        const int count = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, entries) ? pdf_dict_len(c, entries) : 0; });
        for (int i = 0; i < count; ++i) {
            pdf_obj* value = call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, entries, i); });
            const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, value); });
            const bool content = call(ctx, [&](fz_context* c) {
                // True for Form XObjects and tiling patterns, whose data is content that can name
                // other resources.
                return pdf_is_stream(c, value) && !pdf_name_eq(c, pdf_dict_get(c, value, PDF_NAME(Subtype)), PDF_NAME(Image));
            });
            if (!content || num <= 0 || seen.contains(num))
                continue;
            seen.insert(num);
            collect_names(stream_data(ctx, value), names);
            pdf_obj* inner = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, value, PDF_NAME(Resources)); });
            if (call(ctx, [&](fz_context* c) { return pdf_is_dict(c, inner); }))
                collect_resource_names(ctx, inner, names, seen, depth + 1);
        }
    }
}

}  // namespace

// Looks at the pages not owned: each entry of their XObject or Pattern dictionaries that refers to
// an original copied for an owned page is removed when no other page draws that name, directly or
// through its forms and patterns. The names are pooled over all other pages, so a name drawn
// anywhere keeps the entry everywhere.
void OwnPages::drop_unused_originals(const Document& doc)
{
    if (originals_.isEmpty())
        return;
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = require_pdf(doc);
    const int count = page_count(doc);
    // Entries of the other pages' XObject and pattern dictionaries that name an original.
    struct Entry {
        // The dictionary and key are held by kept references, so they stay valid after the loop
        // and while other objects change.
        PdfObject dict;
        PdfObject key;
    };
    std::vector<Entry> candidates;
    std::vector<pdf_obj*> other_pages;
    for (int index = 0; index < count; ++index) {
        if (pages_.contains(index))
            continue;
        // The page object is looked up without loading the page.
        pdf_obj* page_obj = call(ctx, [&](fz_context* c) { return pdf_lookup_page_obj(c, pdf, index); });
        other_pages.push_back(page_obj);
        pdf_obj* resources = call(ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources)); });
        for (pdf_obj* kind : {PDF_NAME(XObject), PDF_NAME(Pattern)}) {
            pdf_obj* entries = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, kind); });
            const int n = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, entries) ? pdf_dict_len(c, entries) : 0; });
            for (int i = 0; i < n; ++i) {
                const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, pdf_dict_get_val(c, entries, i)); });
                if (!originals_.contains(num))
                    continue;
                candidates.push_back(
                    {PdfObject(ctx, call(ctx, [&](fz_context* c) { return pdf_keep_obj(c, entries); })),
                     PdfObject(ctx, call(ctx, [&](fz_context* c) { return pdf_keep_obj(c, pdf_dict_get_key(c, entries, i)); }))});
            }
        }
    }
    if (candidates.empty())
        return;
    // Every name that the other pages draw, directly or through their forms and patterns.
    QSet<QByteArray> used;
    QSet<int> seen;
    for (pdf_obj* page_obj : other_pages) {
        pdf_obj* contents = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, page_obj, PDF_NAME(Contents)); });
        // A single stream (or a missing Contents) counts as one item; items that are not streams
        // are skipped below.
        const int n = call(ctx, [&](fz_context* c) { return pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1; });
        for (int i = 0; i < n; ++i) {
            pdf_obj* stream = call(ctx,
                                   [&](fz_context* c) { return pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents; });
            if (call(ctx, [&](fz_context* c) { return pdf_is_stream(c, stream); }))
                collect_names(stream_data(ctx, stream), used);
        }
        pdf_obj* resources = call(ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources)); });
        collect_resource_names(ctx, resources, used, seen, 0);
    }
    for (const Entry& entry : candidates) {
        pdf_obj* dict = entry.dict.get();
        pdf_obj* key = entry.key.get();
        // pdf_to_name gives the name without its slash, the same form collect_names stores.
        const QByteArray name = call(ctx, [&](fz_context* c) { return pdf_to_name(c, key); });
        if (!used.contains(name))
            call(ctx, [&](fz_context* c) { pdf_dict_del(c, dict, key); });
    }
}

// Enables every optional content layer that was off and remembers its index in hidden_, so that
// the destructor turns exactly those off again when the object goes out of scope.
AllLayersShown::AllLayersShown(const Document& doc) : doc_(doc)
{
    pdf_document* pdf = require_pdf(doc);
    fz_context* ctx = doc.ctx();
    const int count = call(ctx, [&](fz_context* c) { return pdf_count_layers(c, pdf); });
    for (int i = 0; i < count; ++i)
        if (!call(ctx, [&](fz_context* c) { return pdf_layer_is_enabled(c, pdf, i); })) {
            call(ctx, [&](fz_context* c) { pdf_enable_layer(c, pdf, i, 1); });
            hidden_ << i;
        }
}

// Each layer is switched back on its own, and an Error for one does not stop the others; a
// destructor must not throw.
AllLayersShown::~AllLayersShown()
{
    pdf_document* pdf = doc_.pdf();
    fz_context* ctx = doc_.ctx();
    for (const int i : std::as_const(hidden_)) {
        try {
            call(ctx, [&](fz_context* c) { pdf_enable_layer(c, pdf, i, 0); });
        } catch (const Error&) {
            // Only the on-screen state of a layer; the file's states are not touched.
        }
    }
}

// Splits each text line into spans of one font and size, using only characters whose box centre
// lies in clip; a character outside clip ends the current span. Spans of white space only are
// dropped, and a span's box is the union of its characters' boxes. For example "Hello World" in
// one font gives one span, and a bold word in its middle gives three.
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
                    // Reset after an outside character so the next inside character always starts
                    // a new span.
                    font = nullptr;
                    continue;
                }
                if (ch->font != font || ch->size != size) {
                    flush();
                    font = ch->font;
                    size = ch->size;
                }
                // ch->c holds one Unicode code point, read here as a single char32_t.
                current.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch->c), 1);
                current.box = current.box.isNull() ? box : current.box.united(box);
            }
            flush();
        }
    }
    Q_UNUSED(ctx);
    return spans;
}

namespace {

// MuPDF applies every redaction mark of a page at once. While it applies ours, the marks
// the file already had are turned into annotations of a kind of their own, and back into
// marks afterwards: they stay marks for their author to decide on.
class HeldRedactionMarks {
public:
    // The constructor renames every Redact annotation already on the page to the HELD subtype, and
    // the destructor renames them back. It must be built before the new redaction annotations are
    // created, or those would be held as well and never applied.
    HeldRedactionMarks(fz_context* ctx, pdf_page* page) : ctx_(ctx), page_(page) { set("Redact", HELD); }
    ~HeldRedactionMarks()
    {
        try {
            set(HELD, "Redact");
        } catch (const Error&) {
            // The document is not written after a failure anyway.
        }
    }
    HeldRedactionMarks(const HeldRedactionMarks&) = delete;
    HeldRedactionMarks& operator=(const HeldRedactionMarks&) = delete;

private:
    // A subtype that MuPDF does not treat as a redaction, so pdf_redact_page passes these
    // annotations over.
    static constexpr const char* HELD = "FvHeldRedact";

    // Every annotation whose Subtype name equals from gets to; all others are left untouched.
    void set(const char* from, const char* to)
    {
        pdf_page* page = page_;
        call(ctx_, [&](fz_context* c) {
            for (pdf_annot* a = pdf_first_annot(c, page); a; a = pdf_next_annot(c, a)) {
                pdf_obj* obj = pdf_annot_obj(c, a);
                if (!strcmp(pdf_to_name(c, pdf_dict_get(c, obj, PDF_NAME(Subtype))), from))
                    pdf_dict_put_name(c, obj, PDF_NAME(Subtype), to);
            }
        });
    }

    fz_context* ctx_;
    pdf_page* page_;
};

}  // namespace

namespace {

// This MuPDF reads ICC-based and calibrated colour spaces as the device spaces they stand
// for, and its rewriting of a page then writes their colours as device colours ("rg"),
// which shifts them. While a page is rewritten, each such colour space resource is replaced
// by a DeviceN space of the same number of components (an identity tint transform), which
// MuPDF writes back by its resource name; the originals are put back afterwards, in the old
// resources and in those MuPDF made for the rewritten page and its forms.
class KeptColourSpaces {
public:
    // The page's resources at this moment are kept in touched_ first, because rewriting the page
    // may give it new ones and the old dictionary still needs its originals back. Then every
    // substitutable colour space of the page, its forms and tiling patterns is replaced.
    KeptColourSpaces(fz_context* ctx, pdf_document* pdf, pdf_page* page) : ctx_(ctx), pdf_(pdf), page_(page)
    {
        QSet<int> seen;
        pdf_obj* page_obj = page->obj;
        pdf_obj* resources = call(ctx, [&](fz_context* c) { return pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources)); });
        touched_.emplace_back(ctx, call(ctx, [&](fz_context* c) { return pdf_keep_obj(c, resources); }));
        visit(resources, seen, 0, true);
    }
    ~KeptColourSpaces()
    {
        try {
            restore();
        } catch (const Error&) {
            // The document is not written after a failure anyway.
        }
    }
    KeptColourSpaces(const KeptColourSpaces&) = delete;
    KeptColourSpaces& operator=(const KeptColourSpaces&) = delete;

private:
    static constexpr const char* MARK = "FvKeep";

    // Components of a colour space MuPDF would write as a device one, else 0.
    int stand_in_components(pdf_obj* cs)
    {
        return call(ctx_, [&](fz_context* c) {
            if (!pdf_is_array(c, cs))
                return 0;
            pdf_obj* family = pdf_array_get(c, cs, 0);
            if (pdf_name_eq(c, family, PDF_NAME(ICCBased))) {
                const int n = pdf_dict_get_int(c, pdf_array_get(c, cs, 1), PDF_NAME(N));
                return n == 1 || n == 3 || n == 4 ? n : 0;
            }
            if (pdf_name_eq(c, family, PDF_NAME(CalRGB)) || pdf_name_eq(c, family, PDF_NAME(Lab)))
                return 3;
            if (pdf_name_eq(c, family, PDF_NAME(CalGray)))
                return 1;
            return 0;
        });
    }

    // Builds [/DeviceN [names] alternate fn]: the colorants are named MARK, index, '_' and the
    // component number, the alternate is DeviceGray, DeviceRGB or DeviceCMYK by n, and fn is a
    // type 4 function with an empty program, which leaves its inputs as its outputs over [0 1] per
    // component. For index 2 and n 3 the names are FvKeep2_0, FvKeep2_1 and FvKeep2_2.
    pdf_obj* make_stand_in(int index, int n)
    {
        pdf_document* pdf = pdf_;
        const QByteArray base = QByteArray(MARK) + QByteArray::number(index) + '_';
        const QByteArray program = "{}";
        const char* prog = program.constData();
        return call(ctx_, [&](fz_context* c) {
            pdf_obj* names = pdf_new_array(c, pdf, n);
            char name[64];
            for (int i = 0; i < n; ++i) {
                fz_snprintf(name, sizeof name, "%s%d", base.constData(), i);
                pdf_array_push_drop(c, names, pdf_new_name(c, name));
            }
            pdf_obj* fn = pdf_new_dict(c, pdf, 4);
            pdf_dict_put_int(c, fn, PDF_NAME(FunctionType), 4);
            pdf_obj* domain = pdf_dict_put_array(c, fn, PDF_NAME(Domain), 2 * n);
            pdf_obj* range = pdf_dict_put_array(c, fn, PDF_NAME(Range), 2 * n);
            for (int i = 0; i < n; ++i) {
                pdf_array_push_int(c, domain, 0);
                pdf_array_push_int(c, domain, 1);
                pdf_array_push_int(c, range, 0);
                pdf_array_push_int(c, range, 1);
            }
            fz_buffer* code = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(prog), strlen(prog));
            pdf_obj* fn_ref = NULL;
            // The raw MuPDF objects have no owners here: the buffer and function dictionary are
            // released whatever happens, and the name array too when adding the stream fails.
            fz_try(c) fn_ref = pdf_add_stream(c, pdf, code, fn, 0);
            fz_always(c)
            {
                fz_drop_buffer(c, code);
                pdf_drop_obj(c, fn);
            }
            fz_catch(c)
            {
                pdf_drop_obj(c, names);
                fz_rethrow(c);
            }
            pdf_obj* cs = pdf_new_array(c, pdf, 4);
            pdf_array_push(c, cs, PDF_NAME(DeviceN));
            pdf_array_push_drop(c, cs, names);
            pdf_array_push(c, cs, n == 1 ? PDF_NAME(DeviceGray) : n == 3 ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceCMYK));
            pdf_array_push_drop(c, cs, fn_ref);
            return cs;
        });
    }

    // The original that a stand-in replaces, or null for another colour space.
    pdf_obj* original_of(pdf_obj* cs)
    {
        const char* first = call(ctx_, [&](fz_context* c) {
            if (!pdf_is_array(c, cs) || !pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(DeviceN)))
                return "";
            return pdf_to_name(c, pdf_array_get(c, pdf_array_get(c, cs, 1), 0));
        });
        if (strncmp(first, MARK, strlen(MARK)) != 0)
            return nullptr;
        const int index = atoi(first + strlen(MARK));
        return index >= 0 && size_t(index) < originals_.size() ? originals_[size_t(index)].get() : nullptr;
    }

    // Replaces (substitute) or puts back the colour spaces of a resource dictionary, its
    // forms' and its tiling patterns'.
    void visit(pdf_obj* resources, QSet<int>& seen, int depth, bool substitute)
    {
        fz_context* ctx = ctx_;
        if (depth > 32 || !call(ctx, [&](fz_context* c) { return pdf_is_dict(c, resources); }))
            return;
        pdf_obj* spaces = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, PDF_NAME(ColorSpace)); });
        const int n = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, spaces) ? pdf_dict_len(c, spaces) : 0; });
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = call(ctx, [&](fz_context* c) { return pdf_dict_get_key(c, spaces, i); });
            pdf_obj* value = call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, spaces, i); });
            if (substitute) {
                const int components = stand_in_components(value);
                if (!components)
                    continue;
                // The original is stored before the replacement is built, so its position, size −
                // 1, is the index written into the colorant names.
                originals_.emplace_back(ctx, call(ctx, [&](fz_context* c) { return pdf_keep_obj(c, value); }));
                PdfObject stand_in(ctx, make_stand_in(int(originals_.size() - 1), components));
                pdf_obj* si = stand_in.get();
                call(ctx, [&](fz_context* c) { pdf_dict_put(c, spaces, key, si); });
            } else if (pdf_obj* original = original_of(value)) {
                call(ctx, [&](fz_context* c) { pdf_dict_put(c, spaces, key, original); });
            }
        }
        for (pdf_obj* kind : {PDF_NAME(XObject), PDF_NAME(Pattern)}) {
            pdf_obj* entries = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, resources, kind); });
            const int count = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, entries) ? pdf_dict_len(c, entries) : 0; });
            for (int i = 0; i < count; ++i) {
                pdf_obj* value = call(ctx, [&](fz_context* c) { return pdf_dict_get_val(c, entries, i); });
                const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, value); });
                if (num <= 0 || seen.contains(num))
                    continue;
                seen.insert(num);
                pdf_obj* inner = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, value, PDF_NAME(Resources)); });
                // inner may be null (an image has no Resources); the call then returns at once.
                visit(inner, seen, depth + 1, substitute);
            }
        }
    }

    // Puts originals back first in the resources the page has now, which MuPDF may have made
    // afresh, then in the dictionaries remembered at construction; the shared seen keeps a form
    // reached both ways from being visited twice.
    void restore()
    {
        if (originals_.empty())
            return;
        QSet<int> seen;
        pdf_obj* page_obj = page_->obj;
        visit(call(ctx_, [&](fz_context* c) { return pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources)); }), seen, 0, false);
        // The resources the page had before MuPDF made new ones may be shared with others.
        for (const PdfObject& dict : touched_)
            visit(dict.get(), seen, 0, false);
    }

    fz_context* ctx_;
    pdf_document* pdf_;
    pdf_page* page_;
    std::vector<PdfObject> originals_;
    std::vector<PdfObject> touched_;
};

}  // namespace

// Nothing happens for an empty list. One Redact annotation is made per rectangle and all are
// applied in one pdf_redact_page call, then the fill colour is painted over every rectangle. The
// guards are built in this order so that destruction restores colour spaces first and the held
// marks afterwards.
void redact_areas(const Document& doc, int page_index, const QList<QRectF>& rects, const QColor& fill)
{
    if (rects.isEmpty())
        return;
    require_pdf(doc);
    Page page = load_page(doc, page_index);
    pdf_page* pp = page.pdf();
    fz_context* ctx = doc.ctx();
    const HeldRedactionMarks held(ctx, pp);
    const KeptColourSpaces kept(ctx, doc.pdf(), pp);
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
        // The first option, 0, asks MuPDF to draw no boxes of its own; the boxes are painted below
        // in the requested colour. Images are redacted by pixels.
        pdf_redact_options options{0, PDF_REDACT_IMAGE_PIXELS};
        pdf_redact_page(c, pdf, pp, &options);
    });
    // Taken from the page as it stands after redaction, so the boxes land on the rectangles as
    // displayed.
    const PageSpace space = page_space(ctx, pp);
    QByteArray ops = color_op(fill, "rg");
    for (const QRectF& rect : rects)
        ops += filled_rect_ops(space, rect);
    // The boxes are appended after everything else, so they cover what is left under the
    // rectangles.
    append_content(doc, pp, ops, nullptr);
}

namespace {

// PDF white space, the NUL character included.
bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// PDF delimiters; '%' starts a comment and '/' a name.
bool is_delimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// The content with "1 0 0 1 0 0 Tm" after every BT operator: no change to what is drawn
// (BT starts with that matrix), but MuPDF 1.21's redaction otherwise carries the Td of a
// text object it removed whole into the next text object and moves that text away.
QByteArray with_explicit_text_matrices(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + 64);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = in[i];
        // The line end itself is copied on the next pass as white space.
        if (c == '%') {  // comment to the end of the line
            while (i < n && in[i] != '\n' && in[i] != '\r')
                out += in[i++];
        } else if (c == '(') {  // literal string, nested parentheses and escapes
            // The opening '(' makes depth 1, so "(a(b)c)" ends at its last ')'; a backslash copies
            // the next byte too, so "\)" does not close the string.
            int depth = 0;
            while (i < n) {
                const char d = in[i];
                out += d;
                ++i;
                if (d == '\\' && i < n) {
                    out += in[i++];
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')' && --depth == 0) {
                    break;
                }
            }
        } else if (c == '<' && i + 1 < n && in[i + 1] != '<') {  // hex string
            while (i < n && in[i] != '>')
                out += in[i++];
        } else if (is_space(c) || is_delimiter(c)) {
            out += c;
            ++i;
            // A name such as /BT is copied whole, so it is never taken for the operator.
            if (c == '/')  // a name: its characters are not an operator
                while (i < n && !is_space(in[i]) && !is_delimiter(in[i]))
                    out += in[i++];
        } else {
            const qsizetype start = i;
            while (i < n && !is_space(in[i]) && !is_delimiter(in[i]))
                ++i;
            const QByteArray token = in.mid(start, i - start);
            out += token;
            if (token == "BT") {
                out += " 1 0 0 1 0 0 Tm";
            } else if (token == "ID") {  // inline image data, up to EI between white space
                // Inline image data is binary: it runs from the single white space after ID up to
                // an "EI" that has white space before it and white space, a delimiter or the end
                // after it. The data is copied as is, and EI is then read as an ordinary token.
                qsizetype j = i + 1;
                while (j + 2 < n && !(is_space(in[j - 1]) && in[j] == 'E' && in[j + 1] == 'I' &&
                                      (j + 2 == n || is_space(in[j + 2]) || is_delimiter(in[j + 2]))))
                    ++j;
                out += in.mid(i, j - i);
                i = j;
            }
        }
    }
    return out;
}

// Rewrites the page's content streams with with_explicit_text_matrices.
void reset_text_matrices(const Document& doc, pdf_page* page)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    pdf_obj* page_obj = page->obj;
    pdf_obj* contents = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, page_obj, PDF_NAME(Contents)); });
    std::vector<pdf_obj*> streams;
    const bool array = call(ctx, [&](fz_context* c) { return pdf_is_array(c, contents); });
    if (array) {
        const int count = call(ctx, [&](fz_context* c) { return pdf_array_len(c, contents); });
        for (int i = 0; i < count; ++i)
            streams.push_back(call(ctx, [&](fz_context* c) { return pdf_array_get(c, contents, i); }));
    } else if (contents) {
        streams.push_back(contents);
    }
    for (pdf_obj* stream : streams) {
        if (!call(ctx, [&](fz_context* c) { return pdf_is_stream(c, stream); }))
            continue;
        Buffer raw(ctx, call(ctx, [&](fz_context* c) { return pdf_load_stream(c, stream); }));
        unsigned char* data = nullptr;
        fz_buffer* rb = raw.get();
        const size_t size = call(ctx, [&](fz_context* c) { return fz_buffer_storage(c, rb, &data); });
        const QByteArray rewritten = with_explicit_text_matrices(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        const unsigned char* out = reinterpret_cast<const unsigned char*>(rewritten.constData());
        const size_t out_size = size_t(rewritten.size());
        Buffer fresh(ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer_from_copied_data(c, out, out_size); }));
        fz_buffer* fb = fresh.get();
        call(ctx, [&](fz_context* c) { pdf_update_stream(c, pdf, stream, fb, 0); });
    }
}

}  // namespace

namespace {

// A redaction's box in the space of the page's content, and the colour its pixels get.
struct PixelBlanking {
    fz_point corners[4];
    fz_rect bounds;
    float rgb[3];
    int changed;
};

// Returns 1 when p lies inside the convex quadrilateral q or on its edges: every non-zero cross
// product must have the same sign, whichever way the corners wind. For the square
// (0,0),(1,0),(1,1),(0,1), the point (0.5,0.5) gives all positive and is inside, while (2,0.5)
// gives −1 on the edge (1,0)→(1,1) and is outside.
int inside_corners(const fz_point* q, fz_point p)
{
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const fz_point a = q[i], b = q[(i + 1) % 4];
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0) {
            if (sign != 0 && s != sign)
                return 0;
            sign = s;
        }
    }
    return 1;
}

// Sets the pixels of pix (the image's unit square placed by ctm) whose centre lies in the box
// to the box's colour (opaque); returns how many changed. The pixmap's colour space is
// gray, RGB or CMYK, or none (an image mask, whose blanked pixels are not painted).
int blank_pixels(fz_context* ctx, fz_pixmap* pix, fz_matrix ctm, const PixelBlanking* b, int is_mask)
{
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix), alpha = fz_pixmap_alpha(ctx, pix);
    const int stride = (int)fz_pixmap_stride(ctx, pix);
    unsigned char* samples = fz_pixmap_samples(ctx, pix);
    fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
    unsigned char color[FZ_MAX_COLORS];
    const float r = b->rgb[0], g = b->rgb[1], bl = b->rgb[2];
    const int colors = n - alpha;
    if (is_mask || !cs) {
        for (int i = 0; i < colors; ++i)
            color[i] = 255;  // a soft mask: opaque
    } else if (fz_colorspace_is_gray(ctx, cs)) {
        color[0] = (unsigned char)(255 * (0.3f * r + 0.59f * g + 0.11f * bl));
    } else if (fz_colorspace_is_cmyk(ctx, cs)) {
        const float k = 1 - fz_max(r, fz_max(g, bl));
        color[0] = (unsigned char)(255 * (k < 1 ? (1 - r - k) / (1 - k) : 0));
        color[1] = (unsigned char)(255 * (k < 1 ? (1 - g - k) / (1 - k) : 0));
        color[2] = (unsigned char)(255 * (k < 1 ? (1 - bl - k) / (1 - k) : 0));
        color[3] = (unsigned char)(255 * k);
    } else {
        color[0] = (unsigned char)(255 * r);
        color[1] = (unsigned char)(255 * g);
        color[2] = (unsigned char)(255 * bl);
    }
    // Only the pixels within the box's bounds in the image's own space can be under it.
    const fz_rect in_image = fz_transform_rect(b->bounds, fz_invert_matrix(ctm));
    const int x0 = fz_maxi(0, (int)floorf(in_image.x0 * w) - 1), x1 = fz_mini(w, (int)ceilf(in_image.x1 * w) + 1);
    const int y0 = fz_maxi(0, (int)floorf((1 - in_image.y1) * h) - 1), y1 = fz_mini(h, (int)ceilf((1 - in_image.y0) * h) + 1);
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // The pixel's centre in the unit square, with y flipped, mapped into the content's
            // space so it can be tested against the box's corners.
            const fz_point p = fz_transform_point(fz_make_point((x + 0.5f) / w, 1 - (y + 0.5f) / h), ctm);
            if (!inside_corners(b->corners, p))
                continue;
            // Pixels are n bytes apart, alpha included, while only the colour components take the
            // fill.
            unsigned char* s = samples + (size_t)y * stride + (size_t)x * n;
            for (int i = 0; i < colors; ++i)
                s[i] = color[i];
            // In a mask the alpha is cleared, so a blanked stencil pixel is not painted; otherwise
            // the pixel becomes fully opaque.
            if (alpha)
                s[colors] = is_mask ? 0 : 255;
            ++changed;
        }
    return changed;
}

// An image of the pixmap's samples stored plainly (8 bits a component; 1 bit for an image
// mask, whose painted pixels are 0), as MuPDF writes inline images only from stored data.
// The pixmap's alpha is left out; mask is the image's soft mask (kept by the image).
fz_image* stored_image(fz_context* ctx, fz_pixmap* pix, int imagemask, fz_image* mask)
{
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix), alpha = fz_pixmap_alpha(ctx, pix);
    const int colors = n - alpha;
    const int stride = (int)fz_pixmap_stride(ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const size_t row = imagemask ? (size_t)(w + 7) / 8 : (size_t)w * colors;
    fz_buffer* buf = fz_new_buffer(ctx, row * h + 1);
    fz_compressed_buffer* cbuf = NULL;
    fz_var(cbuf);
    fz_try(ctx)
    {
        for (int y = 0; y < h; ++y) {
            const unsigned char* s = samples + (size_t)y * stride;
            if (imagemask) {
                for (size_t b = 0; b < row; ++b) {
                    unsigned char byte = 0;
                    for (int bit = 0; bit < 8; ++bit) {
                        const int x = (int)b * 8 + bit;
                        // Painted where the mask's coverage is high: sample 0.
                        if (x >= w || s[(size_t)x * n + n - 1] < 128)
                            byte |= (unsigned char)(0x80 >> bit);
                    }
                    fz_append_byte(ctx, buf, byte);
                }
            } else {
                for (int x = 0; x < w; ++x)
                    fz_append_data(ctx, buf, s + (size_t)x * n, (size_t)colors);
            }
        }
        // The compressed buffer takes its own reference to the data, and the local one is dropped
        // in fz_always, so afterwards cbuf holds the only reference.
        cbuf = fz_malloc_struct(ctx, fz_compressed_buffer);
        cbuf->params.type = FZ_IMAGE_RAW;
        cbuf->buffer = fz_keep_buffer(ctx, buf);
    }
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx)
    {
        fz_drop_compressed_buffer(ctx, cbuf);
        fz_rethrow(ctx);
    }
    // Uncompressed raw data with 96 dpi; an image mask has 1 bit per component and no colour
    // space, any other image 8 bits in the pixmap's own space.
    return fz_new_image_from_compressed_buffer(ctx, w, h, imagemask ? 1 : 8, imagemask ? NULL : fz_pixmap_colorspace(ctx, pix), 96, 96, 0,
                                               imagemask, NULL, NULL, cbuf, mask);
}

// The image itself as the filter's answer: MuPDF drops the answer for an inline image, but
// for an image XObject only when it differs from the image it gave.
fz_image* same_image(fz_context* ctx, const char* name, fz_image* image)
{
    return name && strcmp(name, "<inline>") == 0 ? fz_keep_image(ctx, image) : image;
}

// The filter's image callback: the image with the pixels under the box blanked, or the image
// itself when none is under it. Colour spaces other than gray, RGB and CMYK (indexed,
// separations, ICC-based of other kinds) are converted to RGB first.
fz_image* blank_image(fz_context* ctx, void* opaque, fz_matrix ctm, const char* name, fz_image* image)
{
    PixelBlanking* b = (PixelBlanking*)opaque;
    if (fz_is_empty_rect(fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), b->bounds)))
        return same_image(ctx, name, image);
    fz_pixmap* pix = NULL;
    fz_pixmap* mask_pix = NULL;
    fz_image* mask = NULL;
    fz_image* out = NULL;
    fz_var(pix);
    fz_var(mask_pix);
    fz_var(mask);
    fz_var(out);
    fz_try(ctx)
    {
        pix = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
        fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
        if (cs && !fz_colorspace_is_gray(ctx, cs) && !fz_colorspace_is_rgb(ctx, cs) && !fz_colorspace_is_cmyk(ctx, cs)) {
            fz_pixmap* rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 1);
            fz_drop_pixmap(ctx, pix);
            pix = rgb;
        }
        int changed = blank_pixels(ctx, pix, ctm, b, image->imagemask);
        if (image->mask) {
            mask_pix = fz_get_pixmap_from_image(ctx, image->mask, NULL, NULL, NULL, NULL);
            changed += blank_pixels(ctx, mask_pix, ctm, b, 1);
        }
        // The bounds can overlap while no pixel centre lies in the box, for example on a turned
        // image near a corner; the image is then kept as it is.
        if (changed == 0) {
            out = same_image(ctx, name, image);
        } else {
            // A new mask is stored only when the mask pixmap was blanked; otherwise the old mask
            // gets a new reference, balanced by the drop in fz_always.
            if (mask_pix)
                mask = stored_image(ctx, mask_pix, 0, NULL);
            else
                mask = fz_keep_image(ctx, image->mask);
            out = stored_image(ctx, pix, image->imagemask, mask);
            // Counted only when a new image replaces the old one.
            b->changed += changed;
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_pixmap(ctx, mask_pix);
        fz_drop_image(ctx, mask);
    }
    fz_catch(ctx)
    {
        fz_drop_image(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

}  // namespace

namespace {

// The filter's image callback for inline images that MuPDF cannot write back (an indexed or
// other colour space than gray, RGB and CMYK): the same image stored in RGB.
fz_image* plain_inline_image(fz_context* ctx, void* opaque, fz_matrix ctm, const char* name, fz_image* image)
{
    (void)opaque;
    (void)ctm;
    fz_colorspace* cs = image->colorspace;
    if (strcmp(name, "<inline>") != 0 || image->imagemask || !cs || fz_colorspace_is_gray(ctx, cs) || fz_colorspace_is_rgb(ctx, cs) ||
        fz_colorspace_is_cmyk(ctx, cs))
        return same_image(ctx, name, image);
    fz_pixmap* pix = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
    fz_pixmap* rgb = NULL;
    fz_image* out = NULL;
    fz_var(rgb);
    fz_try(ctx)
    {
        rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 0);
        out = stored_image(ctx, rgb, 0, NULL);
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_pixmap(ctx, rgb);
    }
    // Resources are released in fz_always before the failure is passed on.
    fz_catch(ctx) fz_rethrow(ctx);
    return out;
}

// True when the page's content may hold an inline image (a BI operator).
bool may_hold_inline_images(const Document& doc, pdf_page* page)
{
    fz_context* ctx = doc.ctx();
    pdf_obj* page_obj = page->obj;
    pdf_obj* contents = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, page_obj, PDF_NAME(Contents)); });
    const int n = call(ctx, [&](fz_context* c) { return pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1; });
    for (int i = 0; i < n; ++i) {
        pdf_obj* stream = call(ctx, [&](fz_context* c) { return pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents; });
        if (!call(ctx, [&](fz_context* c) { return pdf_is_stream(c, stream); }))
            continue;
        const QByteArray data = stream_data(ctx, stream);
        for (qsizetype at = data.indexOf("BI"); at >= 0; at = data.indexOf("BI", at + 2))
            if ((at == 0 || is_space(data[at - 1])) && (at + 2 == data.size() || is_space(data[at + 2]) || data[at + 2] == '/'))
                return true;
    }
    return false;
}

}  // namespace

// Finds the characters whose centres lie in rect and whether any image block meets it, then
// rewrites unsupported inline images, makes text matrices explicit and removes those characters
// with a single redaction that leaves images alone, blanks the pixels under the box in every
// image, and finally paints the box in the fill colour. The fill is painted even when nothing lay
// under the rectangle.
void redact_precisely(const Document& doc, int page_index, const QRectF& rect, const QColor& fill)
{
    require_pdf(doc);
    Page page = load_page(doc, page_index);
    pdf_page* pp = page.pdf();
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    const HeldRedactionMarks held(ctx, pp);
    const KeptColourSpaces kept(ctx, pdf, pp);
    // MuPDF removes every character whose box touches a redaction area. Each character to
    // remove gets a tiny area at its centre, so that neighbours whose boxes merely reach
    // into the rectangle stay.
    std::vector<fz_quad> quads;
    bool image_under = false;
    {
        // Image blocks are kept in the text page so their boxes can be tested; the text page is
        // released at the end of this block, before the page is changed.
        StextPage text = stext_page(page, default_text_flags | FZ_STEXT_PRESERVE_IMAGES);
        for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
            if (block->type == FZ_STEXT_BLOCK_IMAGE) {
                // A text block's characters are tested one by one; an image only needs its box to
                // meet the rectangle.
                image_under = image_under || to_qrect(block->bbox).intersects(rect);
                continue;
            }
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
                for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                    const QPointF c = to_qrect(fz_rect_from_quad(ch->quad)).center();
                    if (rect.contains(c))
                        quads.push_back(
                            fz_quad_from_rect(fz_rect{float(c.x() - 0.05), float(c.y() - 0.05), float(c.x() + 0.05), float(c.y() + 0.05)}));
                }
        }
    }
    // MuPDF rewrites the whole page when it removes text, and cannot write back an inline
    // image in another colour space than gray, RGB and CMYK: such images become RGB first.
    if ((!quads.empty() || image_under) && may_hold_inline_images(doc, pp))
        call(ctx, [&](fz_context* c) {
            // Forms are processed as well (recurse, instance_forms); every other image comes back
            // unchanged through same_image.
            pdf_filter_options options{};
            options.image_filter = plain_inline_image;
            options.recurse = 1;
            options.instance_forms = 1;
            options.sanitize = 1;
            pdf_filter_page_contents(c, pdf, pp, &options);
        });
    if (!quads.empty()) {
        // Done before the redaction below, which this rewriting of the content is meant to
        // precede.
        reset_text_matrices(doc, pp);
        const fz_quad* qv = quads.data();
        const int n = int(quads.size());
        const fz_rect r = to_fz(rect);
        call(ctx, [&](fz_context* c) {
            // The annotation reference is dropped at once; the page keeps the annotation until
            // pdf_redact_page applies it together with every other Redact mark, which the held
            // guard has renamed.
            pdf_annot* annot = pdf_create_annot(c, pp, PDF_ANNOT_REDACT);
            pdf_set_annot_rect(c, annot, r);
            pdf_set_annot_quad_points(c, annot, n, qv);
            pdf_drop_annot(c, annot);
        });
        call(ctx, [&](fz_context* c) {
            // No boxes and no change to images from MuPDF: images are handled by the pixel
            // blanking below.
            pdf_redact_options options{0, PDF_REDACT_IMAGE_NONE};
            pdf_redact_page(c, pdf, pp, &options);
        });
    }
    // Taken after the content has been rewritten, for both the blanking and the painted box.
    const PageSpace space = page_space(ctx, pp);
    if (image_under) {
        // MuPDF's own blanking takes the box's bounding rectangle in the image's space (more
        // than the box on a turned image) and removes inline images whole: each pixel whose
        // centre lies in the box is blanked here, in images drawn directly, inline or inside
        // forms alike.
        PixelBlanking blanking{};
        // The box's corners in page space, turned into the content's space one by one so a rotated
        // page keeps the exact quadrilateral.
        const fz_point corners[4] = {{float(rect.left()), float(rect.top())},
                                     {float(rect.right()), float(rect.top())},
                                     {float(rect.right()), float(rect.bottom())},
                                     {float(rect.left()), float(rect.bottom())}};
        for (int i = 0; i < 4; ++i)
            blanking.corners[i] = fz_transform_point(corners[i], space.to_pdf);
        // The bounding box of the transformed rectangle, used by blank_image for its quick
        // rejection and pixel range.
        blanking.bounds = fz_transform_rect(to_fz(rect), space.to_pdf);
        blanking.rgb[0] = float(fill.redF());
        blanking.rgb[1] = float(fill.greenF());
        blanking.rgb[2] = float(fill.blueF());
        // Passed as the filter's opaque pointer, where blank_image reads the box and adds to
        // changed.
        PixelBlanking* b = &blanking;
        try {
            call(ctx, [&](fz_context* c) {
                pdf_filter_options options{};
                options.opaque = b;
                options.image_filter = blank_image;
                options.recurse = 1;
                options.instance_forms = 1;
                options.sanitize = 1;
                pdf_filter_page_contents(c, pdf, pp, &options);
            });
        } catch (const Error& e) {
            // A picture whose data cannot be read (MuPDF's reason follows).
            throw Error(t(QStringLiteral("edit.redact_image_failed")), e.detail().isEmpty() ? e.message() : e.detail());
        }
    }
    // The box is appended last, so it lies over the blanked pixels and removed text.
    QByteArray ops = color_op(fill, "rg");
    ops += filled_rect_ops(space, rect);
    append_content(doc, pp, ops, nullptr);
}

namespace {

// A MuPDF device with only fill and stroke of paths hooked; super must come first so the fz_device
// pointer MuPDF passes can be cast back to PathFinder.
struct PathFinder {
    fz_device super;
    fz_rect area;
    int found;
};

// The path's bounds in device space, widened by the stroke when there is one; a fill passes no
// stroke state. Once found is set no more bounds are computed.
void found_if_under(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm)
{
    PathFinder* finder = (PathFinder*)dev;
    if (!finder->found && !fz_is_empty_rect(fz_intersect_rect(fz_bound_path(ctx, path, stroke, ctm), finder->area)))
        finder->found = 1;
}

void finder_fill(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*, float,
                 fz_color_params)
{
    found_if_under(ctx, dev, path, NULL, ctm);
}

void finder_stroke(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace*,
                   const float*, float, fz_color_params)
{
    found_if_under(ctx, dev, path, stroke, ctm);
}

}  // namespace

// Runs the page's content (annotations are not run) through the finder and reports whether any
// filled or stroked path's bounding box meets the normalised rectangle. Text, images and clip
// paths are ignored. A diagonal line from (0,0) to (100,100) counts for an area from (80,0) to
// (100,20) though it never crosses it, since only bounds are compared.
bool paths_under(const Page& page, const QRectF& rect)
{
    fz_context* ctx = page.ctx();
    fz_page* p = page.get();
    const fz_rect area = to_fz(rect.normalized());
    return call(ctx, [&](fz_context* c) {
        PathFinder* finder = fz_new_derived_device(c, PathFinder);
        finder->area = area;
        finder->super.fill_path = finder_fill;
        finder->super.stroke_path = finder_stroke;
        int found = 0;
        fz_try(c)
        {
            fz_run_page_contents(c, p, &finder->super, fz_identity, NULL);
            // The device is closed before its result is read, and dropped whatever happens.
            fz_close_device(c, &finder->super);
            found = finder->found;
        }
        fz_always(c) fz_drop_device(c, &finder->super);
        fz_catch(c) fz_rethrow(c);
        return found != 0;
    });
}

namespace {

// The Font dictionary of the page's own resources (made when missing).
pdf_obj* own_fonts(fz_context* ctx, pdf_document* pdf, pdf_page* page)
{
    pdf_obj* page_obj = page->obj;
    return call(ctx, [&](fz_context* c) {
        pdf_obj* res = pdf_dict_get(c, page_obj, PDF_NAME(Resources));
        if (!res) {
            pdf_obj* inherited = pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources));
            res = inherited ? pdf_copy_dict(c, inherited) : pdf_new_dict(c, pdf, 2);
            pdf_dict_put_drop(c, page_obj, PDF_NAME(Resources), res);
        }
        pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
        if (!fonts)
            fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 4);
        return fonts;
    });
}

// The operators that show text from the current point: runs of WinAnsi bytes in Helvetica
// (/FvHelv); for other characters, glyphs of a font that has them, embedded (Identity-H,
// /FvF…), or for Chinese, Japanese and Korean the UTF-16 codes of a CJK font that every
// reader brings (/FvK…, named, not embedded). Fonts are added to the page as needed. Throws
// Error naming the characters that no font at hand can show.
QByteArray text_runs(const Document& doc, pdf_page* page, const QString& text, double size)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    pdf_obj* fonts = own_fonts(ctx, pdf, page);
    Owner<fz_font, fz_drop_font> helvetica(ctx, call(ctx, [&](fz_context* c) { return fz_new_base14_font(c, "Helvetica"); }));
    QByteArray ops, current_font, operand;
    QString missing;
    // Closes the open string with the bracket matching its first byte and shows it with Tj.
    auto flush = [&] {
        if (operand.isEmpty())
            return;
        ops += operand.startsWith('<') ? operand + "> Tj\n" : operand + ") Tj\n";
        operand.clear();
    };
    // Switching font flushes the pending string and emits Tf at the same size; a string is opened
    // in literal or hex form as the font needs.
    auto use = [&](const QByteArray& name, bool hex) {
        if (name != current_font) {
            flush();
            ops += '/' + name + ' ' + number(size) + " Tf\n";
            current_font = name;
        }
        if (operand.isEmpty())
            operand = hex ? "<" : "(";
    };
    auto has_font = [&](const QByteArray& name) {
        const char* cname = name.constData();
        return call(ctx, [&](fz_context* c) { return pdf_dict_gets(c, fonts, cname) != nullptr; });
    };
    for (const char32_t u : text.toUcs4()) {
        const int unicode = int(u);
        // Characters with no Windows-1252 code, and codes below 32 such as tab and newline, take
        // the other branches.
        const int ansi = fz_windows_1252_from_unicode(unicode);
        if (ansi >= 32) {
            if (!has_font("FvHelv"))
                call(ctx, [&](fz_context* c) {
                    pdf_obj* font = pdf_add_new_dict(c, pdf, 4);
                    pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
                    pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
                    pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
                    pdf_dict_put(c, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
                    pdf_dict_puts_drop(c, fonts, "FvHelv", font);
                });
            use("FvHelv", false);
            // Parentheses and backslash are escaped inside a literal string.
            if (ansi == '(' || ansi == ')' || ansi == '\\')
                operand += '\\';
            operand += char(ansi);
        } else if (const int ordering = cjk_ordering(u); ordering >= 0) {
            const QByteArray name = "FvK" + QByteArray::number(ordering);
            if (!has_font(name)) {
                Owner<fz_font, fz_drop_font> cjk(ctx, call(ctx, [&](fz_context* c) { return fz_new_cjk_font(c, ordering); }));
                fz_font* f = cjk.get();
                const char* cname = name.constData();
                call(ctx, [&](fz_context* c) { pdf_dict_puts_drop(c, fonts, cname, pdf_add_cjk_font(c, pdf, f, ordering, 0, 0)); });
            }
            use(name, true);
            // The character is written as its UTF-16 units, four hex digits each: U+20000 becomes
            // D840DC00.
            for (const QChar half : QString::fromUcs4(&u, 1))
                operand += QByteArray::number(half.unicode(), 16).rightJustified(4, '0');
        } else {
            fz_font* base = helvetica.get();
            fz_font* found = nullptr;
            const int gid = call(ctx, [&](fz_context* c) { return fz_encode_character_with_fallback(c, base, unicode, 0, 0, &found); });
            // Glyph 0 is .notdef, so such characters are listed as missing and not drawn.
            if (gid == 0 || !found) {
                missing += QString::fromUcs4(&u, 1);
                continue;
            }
            const QByteArray font_name = QByteArray(call(ctx, [&](fz_context* c) { return fz_font_name(c, found); }));
            // The name keeps only the letters and digits of the font's name: a font named
            // "Sym-Bold" is added as /FvFSymBold.
            QByteArray name = "FvF";
            for (const char ch : font_name)
                if (std::isalnum(static_cast<unsigned char>(ch)))
                    name += ch;
            if (!has_font(name)) {
                const char* cname = name.constData();
                call(ctx, [&](fz_context* c) { pdf_dict_puts_drop(c, fonts, cname, pdf_add_cid_font(c, pdf, found)); });
            }
            use(name, true);
            // With Identity-H the code is the glyph id itself, four hex digits.
            operand += QByteArray::number(gid, 16).rightJustified(4, '0');
        }
    }
    flush();
    if (!missing.isEmpty())
        throw Error(t(QStringLiteral("edit.text_unshowable"), {{QStringLiteral("chars"), missing}}));
    return ops;
}

}  // namespace

// Builds one text object whose matrix carries unit vectors along and up the line and the baseline
// origin, while the size comes from Tf in text_runs. On an unrotated page whose transform flips y,
// direction (1,0) gives along (1,0) and up (0,1), so Tm is "1 0 0 1 x y". A zero direction falls
// back to (1,0).
void insert_text(const Document& doc, int page_index, const QPointF& baseline, const QString& text, double size, const QColor& color,
                 const QPointF& direction)
{
    require_pdf(doc);
    Page page = load_page(doc, page_index);
    pdf_page* pp = page.pdf();
    const PageSpace space = page_space(doc.ctx(), pp);
    const fz_point origin = fz_transform_point(fz_make_point(float(baseline.x()), float(baseline.y())), space.to_pdf);
    // Along the displayed line, and the glyphs' up, a quarter turn against it (page
    // coordinates grow downwards).
    const double length = std::hypot(direction.x(), direction.y());
    // up is (d.y, −d.x): for d = (1,0) it is (0,−1), which points up the screen because page y
    // grows downwards.
    const QPointF d = length > 0 ? direction / length : QPointF(1, 0);
    const fz_point along = fz_transform_vector(fz_make_point(float(d.x()), float(d.y())), space.to_pdf);
    const fz_point up = fz_transform_vector(fz_make_point(float(d.y()), float(-d.x())), space.to_pdf);
    QByteArray ops = "BT\n" + color_op(color, "rg");
    ops += number(along.x) + ' ' + number(along.y) + ' ' + number(up.x) + ' ' + number(up.y) + ' ' + number(origin.x) + ' ' +
           number(origin.y) + " Tm\n";
    // text_runs can throw for unshowable characters, in which case nothing is appended to the
    // content.
    ops += text_runs(doc, pp, text, size) + "ET\n";
    append_content(doc, pp, ops, nullptr);
}

namespace {

// Zero when p is inside the box; box (0,0)–(10,10) and p (13,14) give dx 3 and dy 4, so 5.
double distance_to(const QRectF& box, const QPointF& p)
{
    const double dx = std::max({box.left() - p.x(), 0.0, p.x() - box.right()});
    const double dy = std::max({box.top() - p.y(), 0.0, p.y() - box.bottom()});
    return std::hypot(dx, dy);
}

// Throws OpenError naming the document's path when the page has no PDF form.
pdf_page* require_pdf_page(const Document& doc, const Page& page)
{
    require_pdf(doc);
    if (!page.pdf())
        throw OpenError(OpenProblem::NotPdf, doc.path());
    return page.pdf();
}

// Three components, so the annotation gets an RGB colour; the colour's alpha is not set.
void set_color(fz_context* ctx, pdf_annot* annot, const QColor& color)
{
    const float rgb[3] = {float(color.redF()), float(color.greenF()), float(color.blueF())};
    call(ctx, [&](fz_context* c) { pdf_set_annot_color(c, annot, 3, rgb); });
}

// An annotation created on a page, dropped with the owner (the page keeps its own reference).
class NewAnnot {
public:
    // The annotation is created by the constructor and its reference released by the destructor;
    // update regenerates its appearance after the properties have been set.
    NewAnnot(fz_context* ctx, pdf_page* page, enum pdf_annot_type type)
        : ctx_(ctx), annot_(call(ctx, [&](fz_context* c) { return pdf_create_annot(c, page, type); }))
    {}
    ~NewAnnot() { pdf_drop_annot(ctx_, annot_); }
    NewAnnot(const NewAnnot&) = delete;
    NewAnnot& operator=(const NewAnnot&) = delete;
    pdf_annot* get() const { return annot_; }
    void update() const
    {
        pdf_annot* a = annot_;
        call(ctx_, [&](fz_context* c) { pdf_update_annot(c, a); });
    }

private:
    fz_context* ctx_;
    pdf_annot* annot_;
};

// Opens an image file with MuPDF, or through Qt for formats MuPDF does not read.
Owner<fz_image, fz_drop_image> load_image(fz_context* ctx, const QString& path)
{
    const QByteArray name = path.toUtf8();
    const char* cname = name.constData();
    try {
        return {ctx, call(ctx, [&](fz_context* c) { return fz_new_image_from_file(c, cname); })};
    } catch (const Error&) {
        QImage image(path);
        if (image.isNull())
            throw Error(t(QStringLiteral("edit.image_unreadable"), {{QStringLiteral("path"), QDir::toNativeSeparators(path)}}));
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        const unsigned char* data = reinterpret_cast<const unsigned char*>(png.constData());
        const size_t size = size_t(png.size());
        Buffer buffer(ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer_from_copied_data(c, data, size); }));
        fz_buffer* b = buffer.get();
        return {ctx, call(ctx, [&](fz_context* c) { return fz_new_image_from_buffer(c, b); })};
    }
}

}  // namespace

// Unlike text_spans there is no clip and white space is kept: a span ends where font, size or
// colour changes within a line. Its origin is its first character's, its direction the line's, and
// its colour the low 24 bits of the character colour, so 0xFF112233 is stored as 0x112233.
QList<StyledSpan> styled_spans(const Page& page)
{
    StextPage text = stext_page(page);
    QList<StyledSpan> spans;
    for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            StyledSpan current;
            fz_font* font = nullptr;
            bool open = false;
            auto flush = [&] {
                if (open && !current.text.isEmpty())
                    spans << current;
                current = StyledSpan();
                open = false;
            };
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (!open || ch->font != font || float(current.size) != ch->size || current.color != ch->color) {
                    flush();
                    open = true;
                    font = ch->font;
                    current.size = ch->size;
                    current.color = ch->color & 0xFFFFFF;
                    current.origin = QPointF(ch->origin.x, ch->origin.y);
                    current.dir = QPointF(line->dir.x, line->dir.y);
                }
                const QRectF box = to_qrect(fz_rect_from_quad(ch->quad));
                current.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch->c), 1);
                current.box = current.box.isNull() ? box : current.box.united(box);
            }
            flush();
        }
    }
    return spans;
}

// A span containing the point wins, the first in reading order; otherwise the nearest span
// strictly closer than max_distance, ties keeping the earlier one. None gives an empty optional.
std::optional<StyledSpan> span_at(const Page& page, const QPointF& point, double max_distance)
{
    const QList<StyledSpan> spans = styled_spans(page);
    for (const StyledSpan& span : spans)
        if (span.box.contains(point))
            return span;
    std::optional<StyledSpan> best;
    double best_distance = max_distance;
    for (const StyledSpan& span : spans) {
        const double d = distance_to(span.box, point);
        if (d < best_distance) {
            best_distance = d;
            best = span;
        }
    }
    return best;
}

// Every character of every text line in reading order, with its origin and the bounding box of its
// quad.
QList<PlacedChar> page_chars(const Page& page)
{
    StextPage text = stext_page(page);
    QList<PlacedChar> out;
    for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                out << PlacedChar{char32_t(ch->c), QPointF(ch->origin.x, ch->origin.y), to_qrect(fz_rect_from_quad(ch->quad))};
    }
    return out;
}

// The image keeps its aspect ratio, fitted and centred in rect. For rect 200×100 and an image
// 400×100, scale is 0.5, the image is 200×50, x0 is rect's left and y1 = top + 75, its bottom
// edge. The matrix [w 0 0 −h x0 y1] sends unit (0,0) to (x0,y1) and (1,1) to (x0+w, y1−h), and is
// then composed with the page's transform.
void insert_image(const Document& doc, int page_index, const QRectF& rect, const QString& path)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    auto image = load_image(ctx, path);
    fz_image* img = image.get();
    // Checked before anything is added to the document.
    if (img->w <= 0 || img->h <= 0 || rect.width() <= 0 || rect.height() <= 0)
        throw Error(t(QStringLiteral("edit.image_empty_area"), {{QStringLiteral("path"), QDir::toNativeSeparators(path)}}));
    // Fitted and centred in the rectangle as displayed.
    const double scale = std::min(rect.width() / img->w, rect.height() / img->h);
    const double w = img->w * scale, h = img->h * scale;
    const double x0 = rect.left() + (rect.width() - w) / 2;
    const double y1 = rect.top() + (rect.height() + h) / 2;
    // The image's unit square (origin bottom-left) onto the displayed rectangle, then into
    // the page's own space.
    const fz_matrix place = fz_concat(fz_make_matrix(float(w), 0, 0, float(-h), float(x0), float(y1)), page_space(ctx, pp).to_pdf);
    PdfObject xobject(ctx, call(ctx, [&](fz_context* c) { return pdf_add_image(c, pdf, img); }));
    // A name that no XObject of the page uses yet.
    QByteArray name;
    // FvIm1, FvIm2, … until one is free; inherited resources are checked too, since append_content
    // may copy them into the page's own.
    for (int i = 1;; ++i) {
        name = "FvIm" + QByteArray::number(i);
        const char* cname = name.constData();
        pdf_obj* page_obj = pp->obj;
        const bool used = call(ctx, [&](fz_context* c) {
            pdf_obj* res = pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources));
            return pdf_dict_gets(c, pdf_dict_get(c, res, PDF_NAME(XObject)), cname) != nullptr;
        });
        if (!used)
            break;
    }
    // q … Q keeps the cm local to this image.
    const QByteArray ops = "q\n" + number(place.a) + ' ' + number(place.b) + ' ' + number(place.c) + ' ' + number(place.d) + ' ' +
                           number(place.e) + ' ' + number(place.f) + " cm\n/" + name + " Do\nQ\n";
    append_content(doc, pp, ops, nullptr, name.constData(), xobject.get());
}

// Each text line meeting the rectangle adds the area of their overlap, with the sign of its
// direction's y, to down when it runs mainly vertically and to across otherwise. When down
// outweighs across, the quad is turned to follow the text. For example two lines running down with
// overlaps 30 and 20 give down 50 and a turned quad.
void add_highlight(const Document& doc, int page_index, const QRectF& rect, const QColor& color)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    // Over text that runs down (or up) the page as shown, the quad follows the text, so that
    // the highlight's rounded ends sit at the ends of the line, not at its sides.
    double across = 0, down = 0;
    {
        StextPage text = stext_page(page);
        for (fz_stext_block* block = text.get()->first_block; block; block = block->next)
            if (block->type == FZ_STEXT_BLOCK_TEXT)
                for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
                    if (to_qrect(line->bbox).intersects(rect)) {
                        const double weight = to_qrect(line->bbox).intersected(rect).width() *
                                              to_qrect(line->bbox).intersected(rect).height();
                        (std::abs(line->dir.y) > std::abs(line->dir.x) ? down : across) += weight * (line->dir.y < 0 ? -1 : 1);
                    }
    }
    const fz_rect r = to_fz(rect);
    fz_quad quad = fz_quad_from_rect(r);
    // fz_quad corners are upper-left, upper-right, lower-left, lower-right; for text running down
    // the upper edge is the rectangle's right side, running from top to bottom.
    if (std::abs(down) > std::abs(across)) {
        // The glyphs' tops face right when the text runs down, left when it runs up.
        if (down > 0)
            quad = fz_quad{{r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y0}, {r.x0, r.y1}};
        else
            quad = fz_quad{{r.x0, r.y1}, {r.x0, r.y0}, {r.x1, r.y1}, {r.x1, r.y0}};
    }
    NewAnnot annot(ctx, pp, PDF_ANNOT_HIGHLIGHT);
    pdf_annot* a = annot.get();
    call(ctx, [&](fz_context* c) { pdf_set_annot_quad_points(c, a, 1, &quad); });
    set_color(ctx, a, color);
    // The appearance is built from the quad and colour now that both are set.
    annot.update();
}

// The icon's rectangle is 20 units square with bottom_left as its lower-left corner in page
// coordinates (y downwards, hence y − 20 at the top). Any NoRotate flag the new annotation carries
// is cleared, so the icon turns with the page.
void add_note(const Document& doc, int page_index, const QPointF& bottom_left, const QString& text)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    NewAnnot annot(ctx, pp, PDF_ANNOT_TEXT);
    pdf_annot* a = annot.get();
    const fz_rect r{float(bottom_left.x()), float(bottom_left.y() - 20), float(bottom_left.x() + 20), float(bottom_left.y())};
    const QByteArray utf8 = text.toUtf8();
    const char* contents = utf8.constData();
    call(ctx, [&](fz_context* c) {
        pdf_set_annot_rect(c, a, r);
        pdf_set_annot_contents(c, a, contents);
        pdf_set_annot_flags(c, a, pdf_annot_flags(c, a) & ~PDF_ANNOT_IS_NO_ROTATE);
    });
    annot.update();
}

// Rejected before the page is loaded when fewer than two points are given; all points form a
// single ink stroke whose width is set as the border width.
void add_ink(const Document& doc, int page_index, const QList<QPointF>& points, const QColor& color, double width)
{
    if (points.size() < 2)
        throw Error(t(QStringLiteral("edit.stroke_points")));
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    std::vector<fz_point> stroke;
    for (const QPointF& p : points)
        stroke.push_back(fz_make_point(float(p.x()), float(p.y())));
    fz_point* data = stroke.data();
    const int n = int(stroke.size());
    const float w = float(width);
    NewAnnot annot(ctx, pp, PDF_ANNOT_INK);
    pdf_annot* a = annot.get();
    call(ctx, [&](fz_context* c) {
        pdf_set_annot_border(c, a, w);
        pdf_add_annot_ink_list(c, a, n, data);
    });
    set_color(ctx, a, color);
    annot.update();
}

namespace {

// MuPDF keeps links apart from the page's other annotations: they are taken out of /Annots
// here.
int remove_links_under(fz_context* ctx, pdf_page* page, const QRectF& area)
{
    fz_matrix ctm;
    fz_rect mediabox;
    call(ctx, [&](fz_context* c) { pdf_page_transform(c, page, &mediabox, &ctm); });
    pdf_obj* page_obj = page->obj;
    pdf_obj* annots = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, page_obj, PDF_NAME(Annots)); });
    int removed = 0;
    for (int i = call(ctx, [&](fz_context* c) { return pdf_array_len(c, annots); }) - 1; i >= 0; --i) {
        const bool link = call(ctx, [&](fz_context* c) {
            return pdf_name_eq(c, pdf_dict_get(c, pdf_array_get(c, annots, i), PDF_NAME(Subtype)), PDF_NAME(Link));
        });
        if (!link)
            continue;
        const fz_rect r = call(
            ctx, [&](fz_context* c) { return fz_transform_rect(pdf_dict_get_rect(c, pdf_array_get(c, annots, i), PDF_NAME(Rect)), ctm); });
        if (!area.intersects(to_qrect(r).normalized()))
            continue;
        call(ctx, [&](fz_context* c) { pdf_array_delete(c, annots, i); });
        ++removed;
    }
    return removed;
}

}  // namespace

// Throws when any form field lies under the area, naming the field or a placeholder for an unnamed
// one, before anything is deleted. Otherwise deletes each annotation under it except pop-ups and
// redaction marks, then the pop-ups of those, then the links, and returns the total. A rectangle
// under one unit wide or high cannot be shrunk by 0.5 each side and is used as given:
// (10,10)–(10.8,50) is tested unshrunk.
int clear_annotations_under(const Document& doc, int page_index, const QRectF& rect)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    // Touching the area's edge is not crossing it: rounding in the stored rectangles.
    const QRectF area = rect.normalized().adjusted(0.5, 0.5, -0.5, -0.5);
    auto under = [&](pdf_annot* a) {
        const QRectF r = to_qrect(call(ctx, [&](fz_context* c) { return pdf_bound_annot(c, a); })).normalized();
        return area.isValid() ? area.intersects(r) : rect.normalized().intersects(r);
    };
    for (pdf_annot* w = call(ctx, [&](fz_context* c) { return pdf_first_widget(c, pp); }); w;
         w = call(ctx, [&](fz_context* c) { return pdf_next_widget(c, w); }))
        if (under(w)) {
            char* raw = call(ctx, [&](fz_context* c) { return pdf_field_name(c, pdf_annot_obj(c, w)); });
            QString name = QString::fromUtf8(raw ? raw : "").trimmed();
            fz_free(ctx, raw);
            if (name.isEmpty())
                name = t(QStringLiteral("edit.field_without_name"));
            throw Error(t(QStringLiteral("edit.redact_field_named"), {{QStringLiteral("name"), name}}));
        }
    // Annotations are gathered first and deleted afterwards, so deletion does not disturb the
    // pdf_next_annot walk.
    std::vector<pdf_annot*> doomed;
    std::vector<pdf_obj*> parents;
    for (pdf_annot* a = call(ctx, [&](fz_context* c) { return pdf_first_annot(c, pp); }); a;
         a = call(ctx, [&](fz_context* c) { return pdf_next_annot(c, a); })) {
        const enum pdf_annot_type type = call(ctx, [&](fz_context* c) { return pdf_annot_type(c, a); });
        // A pop-up shows its parent's text and goes with it; a redaction mark is no content.
        if (type == PDF_ANNOT_POPUP || type == PDF_ANNOT_REDACT || !under(a))
            continue;
        doomed.push_back(a);
        parents.push_back(call(ctx, [&](fz_context* c) { return pdf_annot_obj(c, a); }));
    }
    for (pdf_annot* a = call(ctx, [&](fz_context* c) { return pdf_first_annot(c, pp); }); a;
         a = call(ctx, [&](fz_context* c) { return pdf_next_annot(c, a); })) {
        if (call(ctx, [&](fz_context* c) { return pdf_annot_type(c, a); }) != PDF_ANNOT_POPUP)
            continue;
        pdf_obj* parent = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, pdf_annot_obj(c, a), PDF_NAME(Parent)); });
        for (pdf_obj* p : parents)
            if (call(ctx, [&](fz_context* c) { return pdf_to_num(c, p) != 0 && pdf_to_num(c, p) == pdf_to_num(c, parent); })) {
                doomed.push_back(a);
                break;
            }
    }
    for (pdf_annot* a : doomed)
        call(ctx, [&](fz_context* c) { pdf_delete_annot(c, pp, a); });
    // Links are tested against the same area as the other annotations.
    return int(doomed.size()) + remove_links_under(ctx, pp, area.isValid() ? area : rect.normalized());
}

// Every Text annotation with its bounds in page coordinates and its contents, missing contents
// giving an empty string.
QList<StickyNote> sticky_notes(const Document& doc, int page_index)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    QList<StickyNote> notes;
    for (pdf_annot* a = call(ctx, [&](fz_context* c) { return pdf_first_annot(c, pp); }); a;
         a = call(ctx, [&](fz_context* c) { return pdf_next_annot(c, a); })) {
        if (call(ctx, [&](fz_context* c) { return pdf_annot_type(c, a); }) != PDF_ANNOT_TEXT)
            continue;
        const char* contents = call(ctx, [&](fz_context* c) { return pdf_annot_contents(c, a); });
        const fz_rect r = call(ctx, [&](fz_context* c) { return pdf_bound_annot(c, a); });
        notes << StickyNote{to_qrect(r), QString::fromUtf8(contents ? contents : "")};
    }
    return notes;
}

// Counts every annotation that pdf_first_annot and pdf_next_annot list for the page.
int annotation_count(const Document& doc, int page_index)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    int n = 0;
    for (pdf_annot* a = call(ctx, [&](fz_context* c) { return pdf_first_annot(c, pp); }); a;
         a = call(ctx, [&](fz_context* c) { return pdf_next_annot(c, a); }))
        ++n;
    return n;
}

// Among Text annotations whose trimmed contents equal the trimmed text, deletes the one whose
// lower-left corner (x0, y1 in page coordinates) is nearest to near; a tie keeps the first found.
// Returns false and deletes nothing when no note matches.
bool delete_note(const Document& doc, int page_index, const QString& text, const QPointF& near)
{
    Page page = load_page(doc, page_index);
    pdf_page* pp = require_pdf_page(doc, page);
    fz_context* ctx = doc.ctx();
    const QString wanted = text.trimmed();
    pdf_annot* best = nullptr;
    double best_distance = 0;
    for (pdf_annot* a = call(ctx, [&](fz_context* c) { return pdf_first_annot(c, pp); }); a;
         a = call(ctx, [&](fz_context* c) { return pdf_next_annot(c, a); })) {
        if (call(ctx, [&](fz_context* c) { return pdf_annot_type(c, a); }) != PDF_ANNOT_TEXT)
            continue;
        const char* contents = call(ctx, [&](fz_context* c) { return pdf_annot_contents(c, a); });
        if (QString::fromUtf8(contents ? contents : "").trimmed() != wanted)
            continue;
        const fz_rect r = call(ctx, [&](fz_context* c) { return pdf_bound_annot(c, a); });
        const double d = QLineF(QPointF(r.x0, r.y1), near).length();
        if (!best || d < best_distance) {
            best = a;
            best_distance = d;
        }
    }
    if (!best)
        return false;
    call(ctx, [&](fz_context* c) { pdf_delete_annot(c, pp, best); });
    return true;
}

}  // namespace folvio::mu
