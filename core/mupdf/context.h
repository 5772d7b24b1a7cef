#pragma once
// One fz_context per thread, made automatically.
//
// Each thread that calls thread_context() gets a context of its own, created on the
// thread's first call with the document handlers registered and dropped when the thread
// ends. The contexts share nothing (each has its own resource store and font cache, and no
// locks): two threads reading pages never wait for each other inside MuPDF. So "one thread
// per fz_context" holds by construction as long as no MuPDF object crosses threads: an
// object made on a thread belongs to that thread's context and must be used and destroyed
// there, before the thread ends. Worker jobs therefore open their own documents; results
// leave the thread as QImage and plain data.
//
// MuPDF's warnings and errors are kept off the terminal: every context gets no-op warning
// and error callbacks; errors reach the caller as folvio::Error through mu::call.

#include <mupdf/fitz.h>

namespace folvio::mu {

// The calling thread's context. Throws folvio::Error if MuPDF cannot create it (out of
// memory). Never returns null.
fz_context* thread_context();

}  // namespace folvio::mu
