#include "core/mupdf/document.h"
#include "core/settings/i18n.h"

#include "core/big_stack.h"

#include "core/fileio.h"
#include "core/mupdf/call.h"
#include "core/mupdf/context.h"
#include "core/mupdf/reading_order.h"
#include "core/open.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unordered_set>
#include <vector>

namespace folvio::mu {

namespace {

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

// MuPDF takes file names as UTF-8 on every platform.
QByteArray file_name(const QString& path)
{
    return path.toUtf8();
}

bool same_file(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

int mupdf_encryption(Encryption e)
{
    switch (e) {
    case Encryption::Keep:
        return PDF_ENCRYPT_KEEP;
    case Encryption::None:
        return PDF_ENCRYPT_NONE;
    case Encryption::Rc4_40:
        return PDF_ENCRYPT_RC4_40;
    case Encryption::Rc4_128:
        return PDF_ENCRYPT_RC4_128;
    case Encryption::Aes128:
        return PDF_ENCRYPT_AES_128;
    case Encryption::Aes256:
        return PDF_ENCRYPT_AES_256;
    }
    return PDF_ENCRYPT_KEEP;
}

}  // namespace

pdf_document* require_pdf(const Document& doc)
{
    pdf_document* pdf = doc.pdf();
    if (!pdf)
        throw OpenError(OpenProblem::NotPdf, doc.path());
    return pdf;
}

namespace {

fz_document* open_raw(const QString& path)
{
    fz_context* ctx = thread_context();
    const QByteArray name = file_name(path);
    const char* cname = name.constData();
    return call(ctx, [&](fz_context* c) { return fz_open_document(c, cname); });
}

bool sees_pages(const Document& doc)
{
    try {
        return page_count(doc) > 0;
    } catch (const Error&) {
        return false;
    }
}

// MuPDF's steps of the open sequence (core/open.h).
struct MuEngine {
    using Doc = Document;

    static Document read(const QString& path, const QString&)
    {
        try {
            return Document(thread_context(), open_raw(path), path);
        } catch (const Error& e) {
            // A file that is not there, or that cannot be read at all, is said as such.
            QFile file(path);
            if (!QFileInfo(path).isFile())
                throw Error(file_problem_text(FileProblem::NoSuchFile, path), e.detail());
            if (!file.open(QIODevice::ReadOnly))
                throw Error(file_problem_text(FileProblem::CannotRead, path, file.errorString()), e.detail());
            throw;
        }
    }

    static bool repairable(const QString& path, const Error&) { return file_kind(path) == FileKind::Pdf; }

    static bool locked(Document& doc) { return needs_password(doc); }

    static bool unlock(Document& doc, const QString& password) { return authenticate(doc, password); }

    // No needs_password here: MuPDF answers it by trying the empty password, which undoes an
    // earlier authentication.
    static bool lacks_pages(const Document& doc) { return doc.pdf() && !doc.repaired() && !sees_pages(doc); }

    static std::optional<RepairedCopy> other_copy(const QString& path, const QString& password)
    {
        return qpdf_repaired_copy(path, password);
    }

    // The document read from qpdf's copy of path (unlocked with password), or nullopt.
    static std::optional<Document> read_copy(const RepairedCopy& copy, const QString& path, const QString& password)
    {
        Document doc;
        try {
            doc = Document(thread_context(), open_raw(copy.file), path);
            if (needs_password(doc) && !authenticate(doc, password))
                return std::nullopt;
            if (page_count(doc) <= 0)
                return std::nullopt;
        } catch (const Error&) {
            return std::nullopt;
        }
        doc.read_from_copy(copy.keep, path);
        return doc;
    }

    static int count_pages(const Document& doc) { return page_count(doc); }

    // A PDF that MuPDF had to rebuild, or another kind of document without pages.
    static bool rebuilt(const Document& doc)
    {
        pdf_document* pdf = doc.pdf();
        return !pdf || call(doc.ctx(), [&](fz_context* c) { return pdf_was_repaired(c, pdf); }) != 0;
    }
};

}  // namespace

Document open(const QString& path, const OpenRequest& request)
{
    return open_with<MuEngine>(path, request);
}

Document open_document(const QString& path, Repair repair)
{
    OpenRequest request;
    request.repair = repair;
    request.locked = Locked::Keep;
    return open(path, request);
}

Document open_checked(const QString& path, const QString& password)
{
    OpenRequest request;
    request.password = password;
    request.usable = Usable::WithPages;
    return open(path, request);
}

bool needs_password(const Document& doc)
{
    return call(doc.ctx(), [&](fz_context* c) { return fz_needs_password(c, doc.get()); }) != 0;
}

bool authenticate(const Document& doc, const QString& password)
{
    const QByteArray pw = password.toUtf8();
    const char* cpw = pw.constData();
    return call(doc.ctx(), [&](fz_context* c) { return fz_authenticate_password(c, doc.get(), cpw); }) != 0;
}

int page_count(const Document& doc)
{
    const int count = call(doc.ctx(), [&](fz_context* c) { return fz_count_pages(c, doc.get()); });
    // A PDF page tree's /Count is the file's own claim: every page is an object of the file,
    // so a count above the number of objects is a lie (checked in constant time, before
    // anything is sized by it).
    if (pdf_document* pdf = doc.pdf()) {
        const int objects = call(doc.ctx(), [&](fz_context* c) { return pdf_xref_len(c, pdf); });
        if (count > objects)
            throw EngineError(QStringLiteral("the page tree claims %1 pages, more than the file can hold").arg(count));
    }
    return count;
}

int object_count(const Document& doc)
{
    pdf_document* pdf = doc.pdf();
    if (!pdf)
        return 0;
    return call(doc.ctx(), [&](fz_context* c) { return pdf_xref_len(c, pdf); });
}

namespace {

// The object number MuPDF's page map gives page index, 0 without a map or entry for it.
int mapped_page_object(pdf_document* pdf, int index) noexcept
{
    if (!pdf || !pdf->fwd_page_map || index < 0 || index >= pdf->map_page_count)
        return 0;
    return pdf->fwd_page_map[index];
}

// The kids of the page tree read between two releases of the parsed objects while the map
// is made.
constexpr int KIDS_PER_RELEASE = 256;

// A branch (/Pages node) of the page tree while its kids are read.
struct Branch {
    PdfObject node;
    PdfObject kids;
    int length = 0;
    int next = 0;
    int pages_before = 0;  // pages found before the branch
    int claimed = 0;       // its /Count
};

// A kid of a branch as the page lookup sees it.
struct Kid {
    pdf_obj* object;  // kept
    bool branch;
    int number;  // object number
};

// The object numbers of the pages in page order, by one walk of the tree that tells
// branches from pages as MuPDF's page lookup does, letting go of the parsed objects as it
// goes (the page objects of a long document take far more memory than the map). Empty when
// the map could not describe the tree as the lookup reads it: a cycle, a branch whose
// /Count is not the number of pages below it, a page that is not an object of its own.
// With rects, also every page's rectangle (page_rect of its object) read from the page
// object as the walk meets it; rects is left empty when a rectangle cannot be read or no map
// comes of the walk (see walk_page_tree).
std::vector<int> walk_pages(const Document& doc, int count, QList<QRectF>* rects)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    std::vector<int> pages;
    pages.reserve(size_t(count));
    if (rects) {
        rects->clear();
        rects->reserve(count);
    }
    std::vector<Branch> path;
    std::unordered_set<int> branches_seen;  // a file may hold a branch for every page
    const bool release = !call(ctx, [&](fz_context* c) { return pdf_has_unsaved_changes(c, pdf); });
    auto enter = [&](PdfObject node) {
        Branch branch;
        branch.kids = PdfObject(ctx,
                                call(ctx, [&](fz_context* c) { return pdf_keep_obj(c, pdf_dict_get(c, node.get(), PDF_NAME(Kids))); }));
        branch.length = call(ctx, [&](fz_context* c) { return pdf_array_len(c, branch.kids.get()); });
        branch.claimed = call(ctx, [&](fz_context* c) { return pdf_dict_get_int(c, node.get(), PDF_NAME(Count)); });
        branch.pages_before = int(pages.size());
        branch.node = std::move(node);
        path.push_back(std::move(branch));
    };
    // Branches are held as their objects, not by reference: a release lets go of a branch
    // held only by reference, and the pages' rectangles, which look up what a page inherits
    // through its /Parent, would parse it again after every release.
    PdfObject root(ctx, call(ctx, [&](fz_context* c) {
                       return pdf_keep_obj(c, pdf_resolve_indirect(c, pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Pages")));
                   }));
    if (!root)
        return {};
    enter(std::move(root));
    int read = 0;
    while (!path.empty()) {
        Branch& branch = path.back();
        if (branch.next == branch.length) {
            if (int(pages.size()) - branch.pages_before != branch.claimed)
                return {};
            path.pop_back();
            continue;
        }
        const int i = branch.next++;
        const Kid kid = call(ctx, [&](fz_context* c) {
            pdf_obj* ref = pdf_array_get(c, branch.kids.get(), i);
            pdf_obj* type = pdf_dict_get(c, ref, PDF_NAME(Type));
            const bool is_branch = type ? pdf_name_eq(c, type, PDF_NAME(Pages))
                                        : pdf_dict_get(c, ref, PDF_NAME(Kids)) && !pdf_dict_get(c, ref, PDF_NAME(MediaBox));
            return Kid{pdf_keep_obj(c, pdf_resolve_indirect(c, ref)), is_branch, pdf_is_indirect(c, ref) ? pdf_to_num(c, ref) : 0};
        });
        PdfObject kept(ctx, kid.object);
        if (kid.number <= 0)
            return {};
        if (kid.branch) {
            if (!branches_seen.insert(kid.number).second)
                return {};  // a cycle, or a branch listed twice
            enter(std::move(kept));
        } else {
            if (int(pages.size()) == count)
                return {};
            pages.push_back(kid.number);
            if (rects) {
                // A page object that cannot be read is left to the page lookup, which says
                // what is wrong with it.
                bool readable = false;
                try {
                    readable = call(ctx, [&](fz_context* c) { return pdf_is_dict(c, kept.get()); }) != 0;
                    if (readable)
                        rects->append(page_rect(kept));
                } catch (const Error&) {
                    readable = false;
                }
                if (!readable) {
                    rects->clear();
                    rects = nullptr;
                }
            }
        }
        if (release && ++read % KIDS_PER_RELEASE == 0)
            call(ctx, [&](fz_context* c) { pdf_clear_xref(c, pdf); });
    }
    if (int(pages.size()) != count)
        return {};
    return pages;
}

// walk_pages, with rects left empty whenever the walk gives no map (it ends early or throws).
std::vector<int> walk_page_tree(const Document& doc, int count, QList<QRectF>* rects = nullptr)
{
    try {
        std::vector<int> pages = walk_pages(doc, count, rects);
        if (pages.empty() && rects)
            rects->clear();
        return pages;
    } catch (...) {
        if (rects)
            rects->clear();
        throw;
    }
}

// keep_page_map; with rects, also every page's rectangle from the same walk (left empty when
// the walk does not make the map, or a rectangle cannot be read).
bool make_page_map(Document& doc, QList<QRectF>* rects)
{
    if (rects)
        rects->clear();
    pdf_document* pdf = doc.pdf();
    if (!pdf)
        return false;
    if (doc.keeps_page_map())
        return true;
    fz_context* ctx = doc.ctx();
    try {
        if (pdf->page_map_nesting > 0) {
            // A map made by MuPDF is there already: it stays as long as this document wants it.
            call(ctx, [&](fz_context* c) { pdf_load_page_tree(c, pdf); });
            doc.page_map_kept();
            return true;
        }
        const int count = page_count(doc);
        if (count <= 0)
            return false;
        const std::vector<int> pages = walk_page_tree(doc, count, rects);
        if (pages.empty())
            return false;
        // The map is handed to MuPDF as pdf_load_page_tree would have made it (and
        // pdf_drop_page_tree frees it): the object number of every page, and the same pairs
        // sorted by object number for finding a page's number.
        struct Freed {
            fz_context* ctx;
            void operator()(void* p) const noexcept { fz_free(ctx, p); }
        };
        std::unique_ptr<int, Freed> forward(call(ctx, [&](fz_context* c) { return fz_malloc_array(c, count, int); }), Freed{ctx});
        std::unique_ptr<pdf_rev_page_map, Freed> reverse(
            call(ctx, [&](fz_context* c) { return fz_malloc_array(c, count, pdf_rev_page_map); }), Freed{ctx});
        for (int i = 0; i < count; ++i) {
            forward.get()[i] = pages[size_t(i)];
            reverse.get()[i] = pdf_rev_page_map{i, pages[size_t(i)]};
        }
        std::sort(reverse.get(), reverse.get() + count, [](const pdf_rev_page_map& a, const pdf_rev_page_map& b) {
            return a.object != b.object ? a.object < b.object : a.page < b.page;
        });
        pdf->map_page_count = count;
        pdf->fwd_page_map = forward.release();
        pdf->rev_page_map = reverse.release();
        pdf->page_map_nesting = 1;
    } catch (const Error&) {
        // No map: no rectangles either, even when the walk read them all.
        if (rects)
            rects->clear();
        return false;
    }
    doc.page_map_kept();
    try {
        call(ctx, [&](fz_context* c) {
            if (!pdf_has_unsaved_changes(c, pdf))
                pdf_clear_xref(c, pdf);
        });
    } catch (const Error&) {
    }
    return true;
}

}  // namespace

QRectF page_rect(const PdfObject& page_object)
{
    // As pdf_bound_page gives it: the crop box turned by the page's rotation and user unit.
    return to_qrect(call(page_object.ctx(), [&](fz_context* c) {
        fz_rect box;
        fz_matrix ctm;
        pdf_page_obj_transform(c, page_object.get(), &box, &ctm);
        return fz_transform_rect(box, ctm);
    }));
}

bool keep_page_map(Document& doc)
{
    return make_page_map(doc, nullptr);
}

bool keep_page_map(Document& doc, QList<QRectF>& rects)
{
    return make_page_map(doc, &rects);
}

QList<QRectF> walked_page_rects(const Document& doc)
{
    QList<QRectF> rects;
    pdf_document* pdf = doc.pdf();
    if (!pdf || pdf->page_map_nesting > 0)
        return rects;
    try {
        const int count = page_count(doc);
        if (count > 0)
            walk_page_tree(doc, count, &rects);
    } catch (const Error&) {
        // The walk left rects empty: the caller falls back to each page's own rectangle.
    }
    return rects;
}

void Document::drop_page_map() noexcept
{
    if (!page_map_)
        return;
    page_map_ = false;
    if (!doc_)
        return;
    try {
        call(ctx(), [&](fz_context* c) { pdf_drop_page_tree(c, pdf()); });
    } catch (...) {
    }
}

PdfObject page_object(const Document& doc, int index)
{
    pdf_document* pdf = require_pdf(doc);
    fz_context* ctx = doc.ctx();
    // Through the map, MuPDF 1.21 hands out a reference of its own (the object is loaded
    // for the caller); by the walk, one it keeps. Both become the caller's here.
    if (const int number = mapped_page_object(pdf, index))
        return PdfObject(ctx, call(ctx, [&](fz_context* c) { return pdf_load_object(c, pdf, number); }));
    return PdfObject(ctx, call(ctx, [&](fz_context* c) { return pdf_keep_obj(c, pdf_lookup_page_obj(c, pdf, index)); }));
}

Page load_page(const Document& doc, int index)
{
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    const int number = mapped_page_object(pdf, index);
    if (!number) {
        fz_page* page = call(ctx, [&](fz_context* c) { return fz_load_page(c, doc.get(), index); });
        return Page(ctx, page);
    }
    // With the page map, MuPDF 1.21 finds the page object with a reference that it never
    // gives back: the object could never be released again, and reading a long document
    // through would hold every page read. That one extra reference is given back here,
    // only when the count shows exactly it (a page MuPDF still had open takes none).
    PdfObject object;
    try {
        object = PdfObject(ctx, call(ctx, [&](fz_context* c) { return pdf_load_object(c, pdf, number); }));
    } catch (const Error&) {
        // Left to fz_load_page, which says what is wrong with the page.
    }
    const int before = object ? pdf_obj_refs(ctx, object.get()) : 0;
    Page page(ctx, call(ctx, [&](fz_context* c) { return fz_load_page(c, doc.get(), index); }));
    pdf_page* loaded = page.pdf();
    if (object && loaded && loaded->obj == object.get() && pdf_obj_refs(ctx, object.get()) == before + 2)
        pdf_drop_obj(ctx, object.get());
    return page;
}

QRectF page_rect(const Page& page)
{
    return to_qrect(call(page.ctx(), [&](fz_context* c) { return fz_bound_page(c, page.get()); }));
}

QRectF page_rect(const Document& doc, int index)
{
    return page_rect(load_page(doc, index));
}

struct Watchdog::State {
    Cookie& cookie;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool fired = false;
    std::thread thread;
};

Watchdog::Watchdog(Cookie& cookie, int limit_ms) : state_(new State{cookie, {}, {}, false, false, {}})
{
    if (limit_ms > 0) {
        State* st = state_.get();
        st->thread = std::thread([st, limit_ms] {
            std::unique_lock lock(st->mutex);
            if (!st->wake.wait_for(lock, std::chrono::milliseconds(limit_ms), [st] { return st->done; })) {
                st->fired = true;
                st->cookie.cancel();
            }
        });
    }
}

Watchdog::~Watchdog()
{
    stop();
}

bool Watchdog::stop()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->done = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
    std::lock_guard lock(state_->mutex);
    return state_->fired;
}

void Watchdog::check()
{
    bool fired;
    {
        std::lock_guard lock(state_->mutex);
        fired = state_->fired;
    }
    if (fired)
        throw PageTooLargeError();
    if (state_->cookie.cancelled())
        throw CancelledError();
}

void run_page_layers(const Page& page, fz_device* dev, fz_cookie* cookie, PageLayers layers, bool with_contents)
{
    fz_context* ctx = page.ctx();
    fz_page* raw = page.get();
    if (with_contents)
        call(ctx, [&](fz_context* c) { fz_run_page_contents(c, raw, dev, fz_identity, cookie); });
    if (layers == PageLayers::Contents)
        return;
    pdf_page* pdf = call(ctx, [&](fz_context* c) { return pdf_page_from_fz_page(c, raw); });
    if (!pdf || layers == PageLayers::View) {
        call(ctx, [&](fz_context* c) {
            fz_run_page_annots(c, raw, dev, fz_identity, cookie);
            fz_run_page_widgets(c, raw, dev, fz_identity, cookie);
        });
        return;
    }
    if (layers == PageLayers::Print) {
        call(ctx, [&](fz_context* c) {
            pdf_run_page_annots_with_usage(c, pdf, dev, fz_identity, "Print", cookie);
            pdf_run_page_widgets_with_usage(c, pdf, dev, fz_identity, "Print", cookie);
        });
        return;
    }
    // Each annotation on its own (one that fails to draw is left out), then the form fields.
    pdf_annot* annot = call(ctx, [&](fz_context* c) { return pdf_first_annot(c, pdf); });
    for (; annot; annot = call(ctx, [&](fz_context* c) { return pdf_next_annot(c, annot); })) {
        if (cookie && cookie->abort)
            throw CancelledError();
        try {
            call(ctx, [&](fz_context* c) {
                const enum pdf_annot_type type = pdf_annot_type(c, annot);
                if (type != PDF_ANNOT_TEXT && type != PDF_ANNOT_POPUP)
                    pdf_run_annot(c, annot, dev, fz_identity, cookie);
            });
        } catch (const CancelledError&) {
            throw;
        } catch (const Error&) {
        }
    }
    call(ctx, [&](fz_context* c) { pdf_run_page_widgets(c, pdf, dev, fz_identity, cookie); });
}

StextPage stext_page(const Page& page, int flags)
{
    fz_context* ctx = page.ctx();
    fz_stext_page* text = call(ctx, [&](fz_context* c) {
        fz_stext_options opts;
        std::memset(&opts, 0, sizeof opts);
        opts.flags = flags;
        return fz_new_stext_page_from_page(c, page.get(), &opts);
    });
    return StextPage(ctx, text);
}

QList<Word> page_words(const Page& page, int flags)
{
    return page_words(stext_page(page, flags));
}

QList<Word> page_words(const StextPage& text)
{
    QList<Word> words;
    // The structured text is plain C data: walking it calls nothing that can throw.
    int block_index = 0;
    for (fz_stext_block* block = text.get()->first_block; block; block = block->next, ++block_index) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        int line_index = 0;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next, ++line_index) {
            QString current;
            fz_rect box = fz_empty_rect;
            auto flush = [&] {
                if (!current.isEmpty())
                    words.append(Word{current, to_qrect(box), block_index, line_index});
                current.clear();
                box = fz_empty_rect;
            };
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                const char32_t code = char32_t(ch->c);
                if (code <= 0xFFFF ? QChar(char16_t(code)).isSpace() : false) {
                    flush();
                    continue;
                }
                current.append(QString::fromUcs4(&code, 1));
                box = fz_union_rect(box, fz_rect_from_quad(ch->quad));
            }
            flush();
        }
    }
    return words;
}

QList<Word> page_words(const Document& doc, int index, int flags)
{
    return page_words(load_page(doc, index), flags);
}

QString page_text(const Document& doc, int index, int flags)
{
    const StextPage text = stext_page(load_page(doc, index), flags);
    // Laid out as MuPDF writes a page as plain text (each line ended by a line break, each
    // block by one more), with every row in reading order.
    QString out;
    for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const TextRow& row : block_rows(block)) {
            out += row_text(row);
            out += QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

QList<QRectF> search_page(const Page& page, const QString& needle, int max_hits)
{
    if (needle.isEmpty() || max_hits <= 0)
        return {};
    const QByteArray utf8 = needle.toUtf8();
    const char* cneedle = utf8.constData();
    std::vector<fz_quad> quads(static_cast<size_t>(max_hits));
    std::vector<int> marks(static_cast<size_t>(max_hits));
    fz_quad* out = quads.data();
    int* out_marks = marks.data();
    const int count = call(page.ctx(), [&](fz_context* c) { return fz_search_page(c, page.get(), cneedle, out_marks, out, max_hits); });
    QList<QRectF> rects;
    rects.reserve(count);
    for (int i = 0; i < count; ++i)
        rects.append(to_qrect(fz_rect_from_quad(quads[size_t(i)])));
    return rects;
}

QList<QRectF> search_page(const Document& doc, int index, const QString& needle, int max_hits)
{
    return search_page(load_page(doc, index), needle, max_hits);
}

namespace {

// Walks the outline with a stack of its own: a file can nest entries as deep as it likes.
void flatten_outline(const Document& doc, fz_outline* first, QList<OutlineEntry>& out)
{
    QList<QPair<fz_outline*, int>> pending;  // the next sibling to visit at each level
    if (first)
        pending.append({first, 1});
    while (!pending.isEmpty()) {
        auto [node, level] = pending.takeLast();
        // MuPDF 1.21 leaves an entry without destination at location 0: only an entry
        // with an internal link leads to a page.
        const char* uri = node->uri;
        const fz_location loc = node->page;
        const int page = call(doc.ctx(), [&](fz_context* c) {
            if (!uri || fz_is_external_link(c, uri) || loc.page < 0)
                return -1;
            return fz_page_number_from_location(c, doc.get(), loc);
        });
        out.append(OutlineEntry{level, QString::fromUtf8(node->title ? node->title : ""), page});
        if (node->next)
            pending.append({node->next, level});
        if (node->down)
            pending.append({node->down, level + 1});
    }
}

}  // namespace

QList<OutlineEntry> outline(const Document& doc)
{
    QList<OutlineEntry> entries;
    // MuPDF reads and frees the outline's levels recursively: on the big stack, so that a
    // deeply nested outline cannot overflow the caller's.
    run_on_big_stack([&] {
        const Outline root(doc.ctx(), call(doc.ctx(), [&](fz_context* c) { return fz_load_outline(c, doc.get()); }));
        flatten_outline(doc, root.get(), entries);
    });
    return entries;
}

QString metadata(const Document& doc, const char* key)
{
    QByteArray buffer(1024, '\0');
    for (;;) {
        char* data = buffer.data();
        const int size = int(buffer.size());
        const int needed = call(doc.ctx(), [&](fz_context* c) { return fz_lookup_metadata(c, doc.get(), key, data, size); });
        if (needed < 0)
            return {};
        if (needed <= size)
            return QString::fromUtf8(buffer.constData());
        buffer = QByteArray(needed, '\0');
    }
}

namespace {

// One annotation's facts, read inside a single guarded call.
struct RawAnnot {
    int type;
    int object_number;
    fz_rect rect;
    const char* contents;
    const char* author;
};

RawAnnot read_annot(fz_context* ctx, pdf_annot* annot)
{
    return call(ctx, [&](fz_context* c) {
        RawAnnot raw;
        raw.type = pdf_annot_type(c, annot);
        raw.object_number = pdf_to_num(c, pdf_annot_obj(c, annot));
        // Only text notes are read further: MuPDF refuses the rectangle of annotation types
        // without one of their own (highlights, ink), which would hide every note of the page.
        if (raw.type == PDF_ANNOT_TEXT) {
            raw.rect = pdf_annot_rect(c, annot);
            raw.contents = pdf_annot_contents(c, annot);
            raw.author = pdf_annot_author(c, annot);
        }
        return raw;
    });
}

pdf_annot* first_annot(fz_context* ctx, pdf_page* page)
{
    return call(ctx, [&](fz_context* c) { return pdf_first_annot(c, page); });
}

pdf_annot* next_annot(fz_context* ctx, pdf_annot* annot)
{
    return call(ctx, [&](fz_context* c) { return pdf_next_annot(c, annot); });
}

}  // namespace

QList<TextNote> text_notes(const Document& doc, int page_index)
{
    if (!doc.pdf())
        return {};
    const Page page = load_page(doc, page_index);
    fz_context* ctx = doc.ctx();
    QList<TextNote> notes;
    for (pdf_annot* annot = first_annot(ctx, page.pdf()); annot; annot = next_annot(ctx, annot)) {
        const RawAnnot raw = read_annot(ctx, annot);
        if (raw.type != PDF_ANNOT_TEXT)
            continue;
        notes.append(TextNote{raw.object_number, to_qrect(raw.rect), QString::fromUtf8(raw.contents ? raw.contents : ""),
                              QString::fromUtf8(raw.author ? raw.author : "")});
    }
    return notes;
}

bool delete_annotation(const Document& doc, int page_index, int object_number)
{
    require_pdf(doc);
    const Page page = load_page(doc, page_index);
    fz_context* ctx = doc.ctx();
    pdf_page* ppage = page.pdf();
    for (pdf_annot* annot = first_annot(ctx, ppage); annot; annot = next_annot(ctx, annot)) {
        const int num = call(ctx, [&](fz_context* c) { return pdf_to_num(c, pdf_annot_obj(c, annot)); });
        if (num == object_number) {
            call(ctx, [&](fz_context* c) { pdf_delete_annot(c, ppage, annot); });
            return true;
        }
    }
    return false;
}

void save(const Document& doc, const QString& path, const SaveOptions& options)
{
    pdf_document* pdf = require_pdf(doc);
    const bool own_file = same_file(path, doc.path());
    if (options.incremental && (!own_file || options.encryption != Encryption::Keep))
        throw Error("an incremental save must write to the document's own file and keep its encryption");
    // The document reads another file than the one at its path: appending to the user's
    // file would join two different files.
    if (options.incremental && doc.repaired())
        throw Error("a repaired document cannot be saved incrementally");

    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = options.incremental ? 1 : 0;
    opts.do_garbage = options.garbage;
    if (options.compress) {
        opts.do_compress = 1;
        opts.do_compress_images = 1;
        opts.do_compress_fonts = 1;
    }
    opts.do_clean = (options.clean || options.sanitize) ? 1 : 0;
    opts.do_sanitize = options.sanitize ? 1 : 0;
    opts.do_encrypt = mupdf_encryption(options.encryption);
    if (options.encryption != Encryption::Keep && options.encryption != Encryption::None) {
        opts.permissions = options.permissions;
        const QByteArray user = options.user_password.toUtf8(), owner = options.owner_password.toUtf8();
        if (user.size() >= qsizetype(sizeof opts.upwd_utf8) || owner.size() >= qsizetype(sizeof opts.opwd_utf8))
            throw Error(t(QStringLiteral("msg.password_too_long"), {{QStringLiteral("max"), int(sizeof opts.upwd_utf8) - 1}}));
        fz_strlcpy(opts.upwd_utf8, user.constData(), sizeof opts.upwd_utf8);
        fz_strlcpy(opts.opwd_utf8, owner.constData(), sizeof opts.opwd_utf8);
    }

    fz_context* ctx = doc.ctx();
    if (options.incremental) {
        const QByteArray name = file_name(path);
        const char* cname = name.constData();
        call(ctx, [&](fz_context* c) { pdf_save_document(c, pdf, cname, &opts); });
        return;
    }

    // A full save goes to a new file beside the target that then replaces it: a failed
    // save leaves no partial file, and the document's own file (from which MuPDF still
    // reads objects) can be the target.
    FileWriter writer(path);
    const QByteArray name = file_name(writer.temp_path());
    const char* cname = name.constData();
    if (opts.do_garbage > 0) {
        // MuPDF's garbage collection marks objects recursively, as deep as the object graph
        // goes: hostile files overflow a normal stack. The save runs on a thread of its own
        // with a large stack (reserved, used only as deep as needed) while this one waits,
        // so the context is still used by one thread at a time.
        run_on_big_stack([&] { call(ctx, [&](fz_context* c) { pdf_save_document(c, pdf, cname, &opts); }); });
    } else {
        call(ctx, [&](fz_context* c) { pdf_save_document(c, pdf, cname, &opts); });
    }
    writer.commit();
}

}  // namespace folvio::mu
