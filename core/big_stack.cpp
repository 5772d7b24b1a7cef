/*
 * Runs a callable on a fresh pthread with a 1 GB stack and joins it, carrying an exception back to
 * the caller through an exception_ptr; a thread-local flag makes nested calls run inline.
 */
#include "core/big_stack.h"

#include <QtGlobal>

#include <exception>

#ifndef Q_OS_WIN
#include <pthread.h>
#endif

namespace folvio {

namespace {
thread_local bool on_big_stack = false;
}  // namespace

void run_on_big_stack(const std::function<void()>& fn)
{
#ifdef Q_OS_WIN
    fn();
#else
    if (on_big_stack) {
        fn();
        return;
    }
    struct Job {
        const std::function<void()>* fn;
        std::exception_ptr error;
    } job{&fn, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(1) << 30);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        on_big_stack = true;
        try {
            (*j->fn)();
        } catch (...) {
            // The exception is stored rather than let out, since it cannot cross the thread's
            // start routine; it is rethrown on the calling thread after the join.
            j->error = std::current_exception();
        }
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, run, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        fn();
        return;
    }
    pthread_join(thread, nullptr);
    if (job.error)
        std::rethrow_exception(job.error);
#endif
}

}  // namespace folvio
