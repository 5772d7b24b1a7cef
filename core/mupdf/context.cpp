#include "core/mupdf/context.h"

#include "core/error.h"
#include "core/mupdf/call.h"

#include <cstdlib>

namespace folvio::mu {

namespace {

// Each thread's resource store (decoded images, fonts, ...). Pages are read by two render
// threads at a time, whose stores together hold what one shared store of 64 MB held: the
// resources of the pages around the view.
constexpr size_t STORE_LIMIT = size_t(32) << 20;

// No single allocation of MuPDF may exceed this: a hostile image (a JBIG2 stream that
// claims 100000 × 100000 pixels) then fails to decode at once instead of taking gigabytes
// and minutes. 1 GB holds a 16-bit RGBA page of about 11,000 × 11,000 pixels.
constexpr size_t ALLOCATION_LIMIT = size_t(1) << 30;

void* limited_malloc(void*, size_t size)
{
    return size > ALLOCATION_LIMIT ? nullptr : std::malloc(size);
}

void* limited_realloc(void*, void* old, size_t size)
{
    return size > ALLOCATION_LIMIT ? nullptr : std::realloc(old, size);
}

void plain_free(void*, void* ptr)
{
    std::free(ptr);
}

void ignore_message(void*, const char*) {}

struct ThreadContext {
    fz_context* ctx = nullptr;
    ~ThreadContext()
    {
        if (ctx)
            fz_drop_context(ctx);
    }
};

thread_local ThreadContext current;

}  // namespace

fz_context* thread_context()
{
    if (!current.ctx) {
        // A context of the thread's own, sharing nothing: no locks needed. Contexts cloned
        // from one base share its lock for every reference count MuPDF takes and gives
        // back (fonts, paths, colour spaces, per glyph and per character), and two threads
        // reading pages then spend more time passing that lock to each other than working.
        const fz_alloc_context alloc{nullptr, limited_malloc, limited_realloc, plain_free};
        fz_context* ctx = fz_new_context(&alloc, nullptr, STORE_LIMIT);
        if (!ctx)
            throw EngineError(QStringLiteral("cannot create the MuPDF context"), EngineError::Kind::Memory);
        fz_set_warning_callback(ctx, ignore_message, nullptr);
        fz_set_error_callback(ctx, ignore_message, nullptr);
        try {
            call(ctx, [](fz_context* c) { fz_register_document_handlers(c); });
        } catch (...) {
            fz_drop_context(ctx);
            throw;
        }
        current.ctx = ctx;
    }
    return current.ctx;
}

}  // namespace folvio::mu
