#include "core/import/pdf_builder.h"
#include "core/settings/i18n.h"

#include "core/error.h"
#include "core/mupdf/call.h"
#include "core/mupdf/cjk.h"
#include "core/mupdf/context.h"
#include "core/mupdf/document.h"
#include "core/mupdf/owners.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QTemporaryFile>

#include <cstring>
#include <vector>

namespace folvio {

namespace {

using mu::call;

// How one character is set: a byte of the simple font (WinAnsi encoding); else a glyph of a
// composite font (Identity-H) that has it, embedded; or, for Chinese, Japanese and Korean
// characters, a UTF-16 code of a CJK font that is named but not embedded (such fonts run to
// many megabytes, and every PDF reader brings its own).
struct Glyph {
    int code = -1;        // the WinAnsi byte, or −1
    QByteArray resource;  // the font's resource name
    QByteArray hex;       // the code in hexadecimal when code is −1
    float advance = 0;    // at size 1
};

QByteArray utf16_hex(char32_t u)
{
    const QString s = QString::fromUcs4(&u, 1);
    QByteArray out;
    for (const QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out;
}

QByteArray num(double v)
{
    QByteArray s = QByteArray::number(v, 'f', 3);
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return s == "-0" ? QByteArray("0") : s;
}

void append_literal_byte(QByteArray& out, int code)
{
    if (code == '(' || code == ')' || code == '\\')
        out += '\\';
    out += char(code);
}

}  // namespace

struct PdfBuilder::State {
    fz_context* ctx = nullptr;
    pdf_document* pdf = nullptr;
    fz_font* base[2] = {nullptr, nullptr};  // Helvetica, Helvetica-Bold
    pdf_obj* resources = nullptr;           // shared by every text page (indirect)
    pdf_obj* font_dict = nullptr;           // borrowed from resources
    bool simple_added[2] = {false, false};
    std::vector<fz_font*> kept_fonts;       // fallback fonts we hold a reference to
    QHash<fz_font*, QByteArray> composite;  // font → resource name
    QHash<char32_t, Glyph> glyphs[2];
    fz_font* cjk[4] = {nullptr, nullptr, nullptr, nullptr};  // for measuring, per collection

    // The page being filled.
    bool open = false;
    double width = 0, height = 0;
    int rotate = 0;
    QByteArray content;
    pdf_obj* page_resources = nullptr;  // owned; null means the shared resources
    pdf_obj* group = nullptr;           // owned: the page tree node new pages go under
    int pages = 0;
    int pictures = 0;  // names of the pictures placed on text pages

    // The document written out so far (see spill()), and what was added since.
    qint64 spill_bytes = 0;
    qint64 held = 0;
    int resources_num = 0;
    int spills = 0;
    std::unique_ptr<QTemporaryFile> spill_file;

    ~State()
    {
        if (!ctx)
            return;
        pdf_drop_obj(ctx, page_resources);
        pdf_drop_obj(ctx, group);
        pdf_drop_obj(ctx, resources);
        for (fz_font* f : kept_fonts)
            fz_drop_font(ctx, f);
        for (fz_font* f : cjk)
            fz_drop_font(ctx, f);
        for (fz_font* f : base)
            fz_drop_font(ctx, f);
        if (pdf)
            fz_drop_document(ctx, &pdf->super);
    }

    const Glyph& glyph(char32_t u, bool bold)
    {
        auto& cache = glyphs[bold ? 1 : 0];
        auto found = cache.constFind(u);
        if (found != cache.constEnd())
            return *found;
        Glyph g;
        fz_font* font = base[bold ? 1 : 0];
        const int unicode = int(u);
        const int ansi = fz_windows_1252_from_unicode(unicode);
        if (ansi >= 32) {
            g.code = ansi;
            g.resource = bold ? "hebo" : "helv";
            g.advance = call(ctx, [&](fz_context* c) { return fz_advance_glyph(c, font, fz_encode_character(c, font, unicode), 0); });
        } else if (const int ordering = mu::cjk_ordering(u); ordering >= 0) {
            fz_font* cjk = cjk_font(ordering);
            g.advance = call(ctx, [&](fz_context* c) { return fz_advance_glyph(c, cjk, fz_encode_character(c, cjk, unicode), 0); });
            g.resource = "K" + QByteArray::number(ordering);
            g.hex = utf16_hex(u);
        } else {
            fz_font* out = nullptr;
            const int gid = call(ctx, [&](fz_context* c) { return fz_encode_character_with_fallback(c, font, unicode, 0, 0, &out); });
            // Horizontal rules drawn with box-drawing lines fall back to em dashes, which
            // join into a line the same way, when no font at hand has them.
            if (gid == 0 && (u == 0x2500 || u == 0x2501 || u == 0x2015)) {
                const Glyph dash = glyph(0x2014, bold);
                return *cache.insert(u, dash);
            }
            if (!out)
                out = font;
            fz_font* used = out;
            g.advance = call(ctx, [&](fz_context* c) { return fz_advance_glyph(c, used, gid, 0); });
            g.hex = QByteArray::number(gid, 16).rightJustified(4, '0');
            if (!composite.contains(used)) {
                // The font stays alive as long as the document refers to it.
                if (used != base[0] && used != base[1]) {
                    call(ctx, [&](fz_context* c) { fz_keep_font(c, used); });
                    kept_fonts.push_back(used);
                }
                const QByteArray name = "F" + QByteArray::number(composite.size());
                const char* cname = name.constData();
                pdf_obj* dict = font_dict;
                pdf_document* doc = pdf;
                call(ctx, [&](fz_context* c) {
                    pdf_obj* ref = pdf_add_cid_font(c, doc, used);
                    pdf_dict_puts_drop(c, dict, cname, ref);
                });
                composite.insert(used, name);
            }
            g.resource = composite.value(used);
        }
        return *cache.insert(u, g);
    }

    // The collection's font (for its widths), with the collection's substitute font added
    // to the shared resources as "K<ordering>" the first time.
    fz_font* cjk_font(int ordering)
    {
        if (cjk[ordering])
            return cjk[ordering];
        cjk[ordering] = call(ctx, [&](fz_context* c) { return fz_new_cjk_font(c, ordering); });
        fz_font* f = cjk[ordering];
        const QByteArray name = "K" + QByteArray::number(ordering);
        const char* cname = name.constData();
        pdf_obj* dict = font_dict;
        pdf_document* doc = pdf;
        call(ctx, [&](fz_context* c) {
            pdf_obj* ref = pdf_add_cjk_font(c, doc, f, ordering, 0, 0);
            pdf_dict_puts_drop(c, dict, cname, ref);
        });
        return f;
    }

    void ensure_simple_font(bool bold)
    {
        const int i = bold ? 1 : 0;
        if (simple_added[i])
            return;
        fz_font* font = base[i];
        pdf_obj* dict = font_dict;
        pdf_document* doc = pdf;
        const char* name = bold ? "hebo" : "helv";
        call(ctx, [&](fz_context* c) {
            pdf_obj* ref = pdf_add_simple_font(c, doc, font, PDF_SIMPLE_ENCODING_LATIN);
            pdf_dict_puts_drop(c, dict, name, ref);
        });
        simple_added[i] = true;
    }

    // Finishes the page before (which may write the document out and open it again, see
    // spill()) and starts a new, empty one of that size. Whatever goes on the new page must
    // go into the document that is open once this returns.
    void begin_page(double page_width, double page_height)
    {
        finish_page();
        open = true;
        width = page_width;
        height = page_height;
        rotate = 0;
    }

    void finish_page()
    {
        if (!open)
            return;
        open = false;
        const fz_rect box = {0, 0, float(width), float(height)};
        pdf_obj* res = page_resources ? page_resources : resources;
        pdf_document* doc = pdf;
        const int rot = rotate;
        mu::PdfObject page(ctx, call(ctx, [&](fz_context* c) { return pdf_add_page(c, doc, box, rot, res, nullptr); }));
        if (!content.isEmpty()) {
            // Compressed as the page is finished: the document stays in memory until it is
            // saved, and its content streams are most of it.
            const unsigned char* source = reinterpret_cast<const unsigned char*>(content.constData());
            const size_t length = size_t(content.size());
            mu::Buffer buffer(ctx, call(ctx, [&](fz_context* c) { return fz_new_buffer(c, fz_deflate_bound(c, length)); }));
            fz_buffer* buf = buffer.get();
            call(ctx, [&](fz_context* c) {
                size_t packed = buf->cap;
                fz_deflate(c, buf->data, &packed, source, length, FZ_DEFLATE_DEFAULT);
                buf->len = packed;
                fz_trim_buffer(c, buf);  // the room for the worst case is given back
            });
            content.clear();
            held += qint64(buf->len);
            mu::PdfObject dict(ctx, call(ctx, [&](fz_context* c) { return pdf_new_dict(c, doc, 2); }));
            pdf_obj* stream_dict = dict.get();
            call(ctx, [&](fz_context* c) { pdf_dict_put(c, stream_dict, PDF_NAME(Filter), PDF_NAME(FlateDecode)); });
            mu::PdfObject stream(ctx, call(ctx, [&](fz_context* c) { return pdf_add_stream(c, doc, buf, stream_dict, 1); }));
            pdf_obj* page_dict = page.get();
            pdf_obj* contents = stream.get();
            call(ctx, [&](fz_context* c) { pdf_dict_put(c, page_dict, PDF_NAME(Contents), contents); });
        }
        pdf_obj* page_obj = page.get();
        // The pages hang in groups under the root of the page tree, a new group after every
        // spill(), so that the parts of the tree written out are never written again.
        if (!group) {
            group = call(ctx, [&](fz_context* c) { return pdf_add_new_dict(c, doc, 4); });
            pdf_obj* node = group;
            call(ctx, [&](fz_context* c) {
                pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
                pdf_dict_put(c, node, PDF_NAME(Type), PDF_NAME(Pages));
                pdf_dict_put_array(c, node, PDF_NAME(Kids), 64);
                pdf_dict_put_int(c, node, PDF_NAME(Count), 0);
                pdf_dict_put(c, node, PDF_NAME(Parent), root);
                pdf_array_push(c, pdf_dict_get(c, root, PDF_NAME(Kids)), node);
            });
        }
        // Appended to the group's list directly: inserting through MuPDF looks the last page
        // up first, which walks the whole tree and makes building many pages quadratic.
        pdf_obj* node = group;
        const int total = pages + 1;
        call(ctx, [&](fz_context* c) {
            pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
            pdf_array_push(c, kids, page_obj);
            pdf_dict_put(c, page_obj, PDF_NAME(Parent), node);
            pdf_dict_put_int(c, node, PDF_NAME(Count), pdf_array_len(c, kids));
            pdf_dict_put_int(c, pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages"), PDF_NAME(Count), total);
        });
        pdf_drop_obj(ctx, page_resources);
        page_resources = nullptr;
        ++pages;
        if (held >= spill_bytes)
            spill();
    }

    // Writes the document so far to the temporary file (in full the first time, then the
    // objects added or changed since) and opens it again from there: MuPDF then reads
    // objects back from the file when they are needed, and content streams and pictures
    // already written no longer take memory. The shared resources are found again by their
    // object number; fonts and glyph names stay as they are.
    void spill()
    {
        held = 0;
        pdf_write_options options = pdf_default_write_options;
        // Written once and for all: the file becomes the document saved in the end.
        options.do_compress = 1;
        options.do_compress_fonts = 1;
        options.do_compress_images = 1;
        if (!spill_file) {
            spill_file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/folvio-import-XXXXXX.pdf"));
            if (!spill_file->open())
                throw Error(t(QStringLiteral("msg.no_temporary"), {{QStringLiteral("reason"), spill_file->errorString()}}),
                            spill_file->fileName());
            spill_file->close();  // MuPDF writes it; the object removes it in the end
        } else {
            options.do_incremental = 1;
        }
        const QByteArray name = QFile::encodeName(spill_file->fileName());
        const char* cname = name.constData();
        pdf_document* doc = pdf;
        call(ctx, [&](fz_context* c) { pdf_save_document(c, doc, cname, &options); });
        pdf_drop_obj(ctx, resources);
        resources = nullptr;
        font_dict = nullptr;
        pdf_drop_obj(ctx, group);
        group = nullptr;
        fz_drop_document(ctx, &pdf->super);
        pdf = nullptr;
        pdf = call(ctx, [&](fz_context* c) { return pdf_open_document(c, cname); });
        pdf_document* reopened = pdf;
        const int num = resources_num;
        resources = call(ctx, [&](fz_context* c) { return pdf_new_indirect(c, reopened, num, 0); });
        pdf_obj* res = resources;
        font_dict = call(ctx, [&](fz_context* c) { return pdf_dict_get(c, res, PDF_NAME(Font)); });
        ++spills;
    }
};

PdfBuilder::PdfBuilder(qint64 spill_bytes) : d(std::make_unique<State>())
{
    fz_context* ctx = mu::thread_context();
    d->ctx = ctx;
    d->spill_bytes = spill_bytes;
    d->pdf = call(ctx, [&](fz_context* c) { return pdf_create_document(c); });
    d->base[0] = call(ctx, [&](fz_context* c) { return fz_new_base14_font(c, "Helvetica"); });
    d->base[1] = call(ctx, [&](fz_context* c) { return fz_new_base14_font(c, "Helvetica-Bold"); });
    pdf_document* doc = d->pdf;
    d->resources = call(ctx, [&](fz_context* c) { return pdf_add_new_dict(c, doc, 2); });
    pdf_obj* res = d->resources;
    d->font_dict = call(ctx, [&](fz_context* c) { return pdf_dict_put_dict(c, res, PDF_NAME(Font), 4); });
    d->resources_num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, res); });
}

int PdfBuilder::spills() const
{
    return d->spills;
}

PdfBuilder::~PdfBuilder() = default;

void PdfBuilder::new_page(double width, double height)
{
    d->begin_page(width, height);
}

int PdfBuilder::page_count() const
{
    return d->pages + (d->open ? 1 : 0);
}

void PdfBuilder::text(double x, double y, const QString& text, double size, bool bold)
{
    if (!d->open)
        new_page(A4_WIDTH, A4_HEIGHT);
    QByteArray ops = "BT 1 0 0 1 " + num(x) + ' ' + num(d->height - y) + " Tm";
    const QByteArray size_text = num(size);
    QByteArray current;  // the font resource now selected
    QByteArray run;      // the string being collected for it
    bool run_hex = false;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        ops += run_hex ? " <" + run + "> Tj" : " (" + run + ") Tj";
        run.clear();
    };
    for (const char32_t u : text.toUcs4()) {
        if (u < 32 || (u >= 0x7f && u < 0xa0))
            continue;
        const Glyph& g = d->glyph(u, bold);
        if (g.code >= 0)
            d->ensure_simple_font(bold);
        if (g.resource != current) {
            flush();
            current = g.resource;
            run_hex = g.code < 0;
            ops += " /" + current + ' ' + size_text + " Tf";
        }
        if (g.code >= 0)
            append_literal_byte(run, g.code);
        else
            run += g.hex;
    }
    flush();
    if (current.isEmpty())
        return;  // nothing visible
    d->content += ops + " ET\n";
}

double PdfBuilder::text_width(const QString& text, double size, bool bold)
{
    double w = 0;
    for (const char32_t u : text.toUcs4())
        if (!(u < 32 || (u >= 0x7f && u < 0xa0)))
            w += d->glyph(u, bold).advance;
    return w * size;
}

QStringList PdfBuilder::wrap(const QString& text, double size, bool bold, double width)
{
    QStringList lines;
    QString line;
    double used = 0;
    auto is_space = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.isSpace(); };
    auto push_line = [&] {
        int end = int(line.size());
        while (end > 0 && is_space(line.at(end - 1)))
            --end;
        lines << line.left(end);
        line.clear();
        used = 0;
    };
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const bool space = is_space(text.at(i));
        int j = i;
        while (j < n && is_space(text.at(j)) == space)
            ++j;
        QString token = text.mid(i, j - i);
        i = j;
        if (space) {
            if (line.isEmpty() && !lines.isEmpty())
                continue;  // no leading spaces on a continuation line
            line += token;
            used += text_width(token, size, bold);
            continue;
        }
        double tw = text_width(token, size, bold);
        if (used + tw <= width) {
            line += token;
            used += tw;
            continue;
        }
        if (!line.trimmed().isEmpty())
            push_line();
        else {
            line.clear();
            used = 0;
        }
        // A word wider than the whole line is broken between characters.
        while (tw > width) {
            const QList<uint> chars = token.toUcs4();
            double w = 0;
            int k = 0;
            for (; k < chars.size(); ++k) {
                const double cw = text_width(QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[k]), 1), size, bold);
                if (k > 0 && w + cw > width)
                    break;
                w += cw;
            }
            const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), k);
            lines << head;
            token = token.mid(head.size());
            tw = text_width(token, size, bold);
        }
        line = token;
        used = tw;
    }
    if (!line.trimmed().isEmpty() || lines.isEmpty())
        push_line();
    return lines;
}

namespace {

using ImageOwner = mu::Owner<fz_image, fz_drop_image>;

// The image in the file: read by MuPDF, or else decoded by Qt. Throws Error when neither
// reads it.
ImageOwner read_image(fz_context* ctx, const QByteArray& file_data)
{
    mu::Buffer buffer(ctx, call(ctx, [&](fz_context* c) {
                          return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(file_data.constData()),
                                                                size_t(file_data.size()));
                      }));
    fz_buffer* buf = buffer.get();
    ImageOwner image;
    QString mupdf_error;
    try {
        image = ImageOwner(ctx, call(ctx, [&](fz_context* c) { return fz_new_image_from_buffer(c, buf); }));
    } catch (const Error& e) {
        mupdf_error = e.detail().isEmpty() ? e.message() : e.detail();
    }
    if (!image) {
        // Types MuPDF does not read (WebP) are decoded by Qt and stored losslessly.
        QBuffer device(const_cast<QByteArray*>(&file_data));
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device);
        QImage decoded = reader.read();
        if (decoded.isNull())
            throw Error(t(QStringLiteral("tool.import.not_image")), mupdf_error);
        const bool alpha = decoded.hasAlphaChannel();
        // MuPDF pixmaps with alpha hold premultiplied colour.
        decoded = decoded.convertToFormat(alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
        const int w = decoded.width(), h = decoded.height();
        mu::Pixmap pix(ctx, call(ctx, [&](fz_context* c) { return fz_new_pixmap(c, fz_device_rgb(c), w, h, nullptr, alpha ? 1 : 0); }));
        fz_pixmap* p = pix.get();
        const int row = w * (alpha ? 4 : 3);
        for (int y = 0; y < h; ++y)
            std::memcpy(p->samples + size_t(y) * size_t(p->stride), decoded.constScanLine(y), size_t(row));
        p->xres = qRound(decoded.dotsPerMeterX() * 0.0254);
        p->yres = qRound(decoded.dotsPerMeterY() * 0.0254);
        image = ImageOwner(ctx, call(ctx, [&](fz_context* c) { return fz_new_image_from_pixmap(c, p, nullptr); }));
    }
    fz_image* img = image.get();
    if (img->w <= 0 || img->h <= 0)
        throw Error(t(QStringLiteral("tool.import.empty_image")));
    return image;
}

}  // namespace

void PdfBuilder::image(double x, double top, double width, double height, const QByteArray& file_data)
{
    fz_context* ctx = d->ctx;
    const ImageOwner image = read_image(ctx, file_data);
    if (!d->open)
        new_page(A4_WIDTH, A4_HEIGHT);
    fz_image* img = image.get();
    pdf_document* doc = d->pdf;
    mu::PdfObject xobject(ctx, call(ctx, [&](fz_context* c) { return pdf_add_image(c, doc, img); }));
    pdf_obj* xo = xobject.get();
    pdf_obj* res = d->page_resources ? d->page_resources : d->resources;
    const QByteArray name = "Fig" + QByteArray::number(++d->pictures);
    d->held += file_data.size();
    call(ctx, [&](fz_context* c) {
        pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
        if (!pdf_is_dict(c, xobjects))
            xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 4);
        pdf_dict_puts(c, xobjects, name.constData(), xo);
    });
    d->content += "q " + num(width) + " 0 0 " + num(height) + ' ' + num(x) + ' ' + num(d->height - top - height) + " cm /" + name +
                  " Do Q\n";
}

QSizeF PdfBuilder::image_page(const QByteArray& file_data)
{
    fz_context* ctx = d->ctx;
    const ImageOwner image = read_image(ctx, file_data);
    fz_image* img = image.get();
    int xres = 0, yres = 0;
    fz_image_resolution(img, &xres, &yres);
    const double w = img->w * 72.0 / xres;
    const double h = img->h * 72.0 / yres;
    const int orientation = call(ctx, [&](fz_context* c) { return int(fz_image_orientation(c, img)); });

    d->begin_page(w, h);
    pdf_document* doc = d->pdf;
    mu::PdfObject xobject = [&] {
        try {
            return mu::PdfObject(ctx, call(ctx, [&](fz_context* c) { return pdf_add_image(c, doc, img); }));
        } catch (...) {
            d->open = false;  // a picture that cannot be added leaves no page behind
            throw;
        }
    }();
    // Turned as the image says it is meant to be seen (rotations only; PDF pages cannot mirror).
    d->rotate = orientation == 2 ? 270 : orientation == 3 ? 180 : orientation == 4 ? 90 : 0;
    pdf_obj* xo = xobject.get();
    d->page_resources = call(ctx, [&](fz_context* c) {
        pdf_obj* res = pdf_new_dict(c, doc, 1);
        fz_try(c)
        {
            pdf_obj* xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
            pdf_dict_puts(c, xobjects, "Im0", xo);
        }
        fz_catch(c)
        {
            pdf_drop_obj(c, res);
            fz_rethrow(c);
        }
        return res;
    });
    d->content = "q " + num(w) + " 0 0 " + num(h) + " 0 0 cm /Im0 Do Q\n";
    d->held += file_data.size();
    const QSizeF shown = d->rotate == 90 || d->rotate == 270 ? QSizeF(h, w) : QSizeF(w, h);
    d->finish_page();
    return shown;
}

void PdfBuilder::save(const QString& path)
{
    d->finish_page();
    if (d->pages == 0)
        throw Error(QStringLiteral("no page"));
    if (d->spill_file) {
        // The temporary file holds all but the last pages: they are added to it, and the
        // file is copied out, so that no page is read back into memory.
        d->spill();
        QFile from(d->spill_file->fileName());
        QFile to(path);
        if (!from.open(QIODevice::ReadOnly))
            throw Error(t(QStringLiteral("msg.no_temporary"), {{QStringLiteral("reason"), from.errorString()}}), from.fileName());
        if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(t(QStringLiteral("msg.cannot_write"),
                          {{QStringLiteral("path"), QDir::toNativeSeparators(path)}, {QStringLiteral("reason"), to.errorString()}}));
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = from.read(piece.data(), piece.size());
            if (n < 0)
                throw Error(t(QStringLiteral("msg.no_temporary"), {{QStringLiteral("reason"), from.errorString()}}), from.fileName());
            if (n == 0)
                break;
            if (to.write(piece.constData(), n) != n)
                throw Error(t(QStringLiteral("msg.cannot_write"),
                              {{QStringLiteral("path"), QDir::toNativeSeparators(path)}, {QStringLiteral("reason"), to.errorString()}}));
        }
        if (!to.flush())
            throw Error(t(QStringLiteral("msg.cannot_write"),
                          {{QStringLiteral("path"), QDir::toNativeSeparators(path)}, {QStringLiteral("reason"), to.errorString()}}));
        return;
    }
    fz_context* ctx = d->ctx;
    fz_document* fdoc = &d->pdf->super;
    call(ctx, [&](fz_context* c) { fz_keep_document(c, fdoc); });
    const mu::Document doc(ctx, fdoc, QString());
    mu::SaveOptions options;
    options.compress = true;
    mu::save(doc, path, options);
}

}  // namespace folvio
