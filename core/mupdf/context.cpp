#include "core/mupdf/context.h"

#include "core/error.h"
#include "core/mupdf/call.h"

#include <cstdlib>
#include <mutex>

namespace folvio::mu {

namespace {

// The resource store (decoded images, fonts, ...) shared by all threads. MuPDF's default of
// 256 MB lets a long document's images pile up to that size while workers keep it open;
// 64 MB still holds the resources of the pages around the view.
constexpr size_t STORE_LIMIT = size_t(64) << 20;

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

struct Base {
    std::mutex locks[FZ_LOCK_MAX];
    fz_context* ctx = nullptr;
};

void lock(void* user, int index)
{
    static_cast<Base*>(user)->locks[index].lock();
}

void unlock(void* user, int index)
{
    static_cast<Base*>(user)->locks[index].unlock();
}

void ignore_message(void*, const char*) {}

void silence(fz_context* ctx)
{
    fz_set_warning_callback(ctx, ignore_message, nullptr);
    fz_set_error_callback(ctx, ignore_message, nullptr);
}

Base* make_base()
{
    auto* base = new Base;
    fz_locks_context locks{base, lock, unlock};
    fz_alloc_context alloc{nullptr, limited_malloc, limited_realloc, plain_free};
    base->ctx = fz_new_context(&alloc, &locks, STORE_LIMIT);
    if (!base->ctx) {
        delete base;
        throw EngineError(QStringLiteral("cannot create the MuPDF context"), EngineError::Kind::Memory);
    }
    silence(base->ctx);
    call(base->ctx, [](fz_context* c) { fz_register_document_handlers(c); });
    return base;
}

Base* base()
{
    // A function-local static is initialised once even with concurrent first calls; if
    // creation throws, the next call tries again.
    static Base* instance = make_base();
    return instance;
}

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
        fz_context* clone = fz_clone_context(base()->ctx);
        if (!clone)
            throw EngineError(QStringLiteral("cannot create the MuPDF context"), EngineError::Kind::Memory);
        silence(clone);
        current.ctx = clone;
    }
    return current.ctx;
}

}  // namespace folvio::mu
