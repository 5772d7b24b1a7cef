#pragma once
// Calling MuPDF from C++.
//
// MuPDF reports errors by longjmp. A longjmp that crosses a C++ frame holding an object
// with a non-trivial destructor is undefined behaviour, and a C++ exception thrown inside
// fz_try leaves MuPDF's own try stack unbalanced. Every MuPDF call of the program therefore
// goes through mu::call, which is the only place where fz_try appears:
//
//     int n = mu::call(ctx, [&](fz_context* c) { return fz_count_pages(c, doc); });
//
// The rules for the lambda (the "body"):
//   - It takes the fz_context* it is given and makes C calls with it.
//   - It captures by reference only, or captures trivially destructible values (pointers,
//     ints, fz_rect, fz_matrix). It must not own anything: no QString, std::string,
//     std::vector, QByteArray or owner object captured by value. A static_assert refuses
//     closures that are not trivially destructible.
//   - Its own locals are trivially destructible (plain C structs such as fz_stext_options,
//     pointers, numbers). Build QStrings, QByteArrays and owners before or after the call,
//     never inside it; pass their data in by pointer (e.g. a QByteArray's constData()).
//   - It returns void or a trivially copyable value (a pointer, a number, fz_rect ...).
//     Wrap a returned pointer in its owner right after the call:
//         mu::Pixmap pix{ctx, mu::call(ctx, [&](fz_context* c) { return fz_new_pixmap...; })};
//   - It throws no C++ exception (the trampoline is noexcept, so one would terminate).
// On a MuPDF error the body is left by longjmp, MuPDF's message is copied into a fixed
// buffer, and folvio::Error carrying that message is thrown once the fz_try frame is gone.
// The context keeps working after an error.

#include "core/error.h"

#include <mupdf/fitz.h>

#include <type_traits>

namespace folvio::mu {

namespace detail {

// What fz_catch saw, kept in plain storage so that no C++ object is alive inside fz_try.
struct Caught {
    int code;
    char message[512];
};

// Runs fn(ctx, arg) inside fz_try. Returns true on success; on a MuPDF error fills *caught
// and returns false. Defined out of line so that the setjmp frame is a plain function.
bool run_guarded(fz_context* ctx, void (*fn)(fz_context*, void*), void* arg, Caught* caught) noexcept;

[[noreturn]] void raise(const Caught& caught);

}  // namespace detail

// Runs body(ctx) inside fz_try and returns its result; throws folvio::Error with MuPDF's
// message when MuPDF throws. Runs on the calling thread, which must own ctx.
template <class Body>
auto call(fz_context* ctx, Body&& body) -> std::invoke_result_t<Body&, fz_context*>
{
    using Fn = std::remove_reference_t<Body>;
    using Result = std::invoke_result_t<Body&, fz_context*>;
    static_assert(std::is_trivially_destructible_v<Fn>, "mu::call: the body must not own anything; capture by reference");
    static_assert(std::is_void_v<Result> || (std::is_trivially_copyable_v<Result> && std::is_trivially_destructible_v<Result> &&
                                             std::is_default_constructible_v<Result>),
                  "mu::call: the body must return void or a trivially copyable value");

    detail::Caught caught;
    if constexpr (std::is_void_v<Result>) {
        struct Args {
            Fn* body;
        } args{&body};
        auto trampoline = [](fz_context* c, void* p) noexcept { (*static_cast<Args*>(p)->body)(c); };
        if (!detail::run_guarded(ctx, trampoline, &args, &caught))
            detail::raise(caught);
    } else {
        Result result{};
        struct Args {
            Fn* body;
            Result* out;
        } args{&body, &result};
        auto trampoline = [](fz_context* c, void* p) noexcept {
            auto* a = static_cast<Args*>(p);
            *a->out = (*a->body)(c);
        };
        if (!detail::run_guarded(ctx, trampoline, &args, &caught))
            detail::raise(caught);
        return result;
    }
}

}  // namespace folvio::mu
