#include "core/mupdf/call.h"

namespace folvio::mu::detail {

// The only fz_try of the program. Nothing in this frame has a destructor, and the body
// reached through fn follows the rules stated in call.h.
bool run_guarded(fz_context* ctx, void (*fn)(fz_context*, void*), void* arg, Caught* caught) noexcept
{
    // Written only in fz_catch, i.e. after the longjmp, so it needs no volatile.
    int failed = 0;
    fz_try(ctx)
    {
        fn(ctx, arg);
    }
    fz_catch(ctx)
    {
        caught->code = fz_caught(ctx);
        const char* message = fz_caught_message(ctx);
        fz_strlcpy(caught->message, message ? message : "unknown MuPDF error", sizeof caught->message);
        failed = 1;
    }
    return failed == 0;
}

void raise(const Caught& caught)
{
    throw EngineError(QString::fromUtf8(caught.message),
                      caught.code == FZ_ERROR_MEMORY ? EngineError::Kind::Memory : EngineError::Kind::Damage);
}

}  // namespace folvio::mu::detail
