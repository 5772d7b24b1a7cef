#pragma once
// One fz_context per thread, made automatically.
//
// A single base context is created on first use with FZ_LOCK_MAX locks (std::mutex) and
// the document handlers registered; it is never used for work. Each thread that calls
// thread_context() gets its own clone of it (fz_clone_context: shared resource store and
// font cache, private error stack), created on the thread's first call and dropped when the
// thread ends. So "one thread per fz_context" holds by construction as long as no MuPDF
// object crosses threads: an object made on a thread belongs to that thread's context and
// must be used and destroyed there, before the thread ends. Worker jobs therefore open their
// own documents; results leave the thread as QImage and plain data.
//
// MuPDF's warnings and errors are kept off the terminal: every context gets no-op warning
// and error callbacks; errors reach the caller as folvio::Error through mu::call.
//
// The base context and its mutexes are deliberately never freed, so that clones of threads
// that outlive static destruction never lock a destroyed mutex.

#include <mupdf/fitz.h>

namespace folvio::mu {

// The calling thread's context. Throws folvio::Error if MuPDF cannot create it (out of
// memory). Never returns null.
fz_context* thread_context();

}  // namespace folvio::mu
