#pragma once
// Move-only owners of MuPDF objects. Each holds the object and the context that made it;
// its destructor calls the matching fz_drop_* (which never throws). An owner belongs to the
// thread of its context (see context.h) and must be destroyed on that thread.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QString>

#include <memory>
#include <utility>

namespace folvio::mu {

template <class T, void (*Drop)(fz_context*, T*)>
class Owner {
public:
    Owner() noexcept = default;
    // Takes over one reference to ptr (which may be null).
    Owner(fz_context* ctx, T* ptr) noexcept : ctx_(ctx), ptr_(ptr) {}
    ~Owner() { reset(); }

    Owner(Owner&& other) noexcept : ctx_(other.ctx_), ptr_(std::exchange(other.ptr_, nullptr)) {}
    Owner& operator=(Owner&& other) noexcept
    {
        if (this != &other) {
            reset();
            ctx_ = other.ctx_;
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    T* get() const noexcept { return ptr_; }
    fz_context* ctx() const noexcept { return ctx_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // Gives up ownership without dropping.
    T* release() noexcept { return std::exchange(ptr_, nullptr); }

    void reset() noexcept
    {
        if (ptr_)
            Drop(ctx_, std::exchange(ptr_, nullptr));
    }

private:
    fz_context* ctx_ = nullptr;
    T* ptr_ = nullptr;
};

using Pixmap = Owner<fz_pixmap, fz_drop_pixmap>;
using StextPage = Owner<fz_stext_page, fz_drop_stext_page>;
using Buffer = Owner<fz_buffer, fz_drop_buffer>;
using Outline = Owner<fz_outline, fz_drop_outline>;
using Device = Owner<fz_device, fz_drop_device>;
using PdfObject = Owner<pdf_obj, pdf_drop_obj>;
using Annotation = Owner<pdf_annot, pdf_drop_annot>;

// A page of any document type. pdf() is the PDF view of it, null for other formats.
class Page : public Owner<fz_page, fz_drop_page> {
public:
    using Owner::Owner;
    // pdf_page_from_fz_page only compares a function pointer; it cannot throw.
    pdf_page* pdf() const noexcept { return pdf_page_from_fz_page(ctx(), get()); }
};

// An open document plus the path it was opened from. pdf() is the PDF view of it (not a
// second reference), null for other formats.
class Document {
public:
    Document() noexcept = default;
    Document(fz_context* ctx, fz_document* doc, QString path) noexcept : doc_(ctx, doc), path_(std::move(path)) {}
    Document(Document&& other) noexcept
        : copy_(std::move(other.copy_)), doc_(std::move(other.doc_)), path_(std::move(other.path_)),
          page_map_(std::exchange(other.page_map_, false))
    {}
    // The document is dropped before the copy it read from (see read_from_copy).
    Document& operator=(Document&& other) noexcept
    {
        if (this != &other) {
            drop_page_map();
            doc_ = std::move(other.doc_);
            copy_ = std::move(other.copy_);
            path_ = std::move(other.path_);
            page_map_ = std::exchange(other.page_map_, false);
        }
        return *this;
    }
    ~Document() { drop_page_map(); }

    fz_document* get() const noexcept { return doc_.get(); }
    fz_context* ctx() const noexcept { return doc_.ctx(); }
    // pdf_specifics only compares a function pointer; it cannot throw.
    pdf_document* pdf() const noexcept { return doc_ ? pdf_specifics(ctx(), get()) : nullptr; }
    // The user's file, also when the document is read from a repaired copy of it.
    const QString& path() const noexcept { return path_; }
    // True when MuPDF reads a copy that qpdf rewrote (see core/repair.h).
    bool repaired() const noexcept { return bool(copy_); }
    explicit operator bool() const noexcept { return bool(doc_); }

    // Marks the document as read from a repaired copy of the file at path; keep holds the
    // copy, which stays until the document is closed.
    void read_from_copy(std::shared_ptr<const void> keep, QString path) noexcept
    {
        copy_ = std::move(keep);
        path_ = std::move(path);
    }

    // True while the document keeps MuPDF's page map (keep_page_map in document.h).
    bool keeps_page_map() const noexcept { return page_map_; }
    // Called by keep_page_map once MuPDF's map is loaded for this document.
    void page_map_kept() noexcept { page_map_ = true; }

    // Closes the document now (closing a closed document is not an error).
    void close() noexcept
    {
        drop_page_map();
        doc_.reset();
        copy_.reset();
        path_.clear();
    }

private:
    // Gives MuPDF's page map back before the document goes: MuPDF would not free all of it.
    void drop_page_map() noexcept;

    // Declared before doc_: destroyed after it.
    std::shared_ptr<const void> copy_;
    Owner<fz_document, fz_drop_document> doc_;
    QString path_;
    bool page_map_ = false;
};

}  // namespace folvio::mu
