/*
 * Runs a per-page job over every page, either serially on the caller's document or on threads that
 * each open their own document and take indices from a shared counter. The calling thread polls
 * every TICK to report progress and notice a cancel; the stop flag, shared by every PageJob, ends
 * the workers and their cookies are cancelled. After joining, a user cancel is thrown before any
 * recorded failure.
 */
#include "core/page_runner.h"

#include "core/error.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace folvio {

namespace {

constexpr auto TICK = std::chrono::milliseconds(20);

}  // namespace

void run_pages(const PageRun& run, const PageJobFn& job)
{
    const int total = run.pages;
    // jobs of 0 or less means the ideal thread count; the result lies between 1 and the page
    // count, so 8 cores and 3 pages give 3 threads, and 0 pages give 1.
    const int threads = std::clamp(run.jobs > 0 ? run.jobs : QThread::idealThreadCount(), 1, std::max(1, total));
    std::atomic<bool> stop{false};

    // Serial path: progress is reported after each page, and a cancel takes effect after the page
    // in hand.
    if (threads == 1 && run.calling_thread_document) {
        PageJob page_job(stop);
        for (int i = 0; i < total; ++i) {
            job(*run.calling_thread_document, i, page_job);
            if (run.progress && !run.progress(i + 1, total))
                throw CancelledError();
        }
        return;
    }

    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    // Kept outside the workers so the polling loop below can cancel each one's cookie.
    std::vector<std::unique_ptr<PageJob>> page_jobs;
    for (int j = 0; j < threads; ++j)
        page_jobs.push_back(std::make_unique<PageJob>(stop));
    auto worker = [&](PageJob& page_job) {
        const WorkingOn working_on(run.input);
        try {
            const mu::Document doc = run.open();
            for (;;) {
                // next++ hands each index to exactly one worker; an index past total ends that
                // worker.
                const int index = next++;
                if (index >= total || stop)
                    break;
                job(doc, index, page_job);
                ++done;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_lock);
            // A job stopped by the run itself says so by cancelling: not the failure to tell.
            if (!failure && !stop)
                failure = std::current_exception();
            // Any failure stops the others after their current page.
            stop = true;
        }
    };

    bool cancelled = false;
    {
        std::vector<std::thread> workers;
        for (int j = 0; j < threads; ++j)
            workers.emplace_back(worker, std::ref(*page_jobs[size_t(j)]));
        int reported = 0;
        for (;;) {
            const int now = done;
            if (run.progress && !cancelled) {
                // Every count in order, even when several pages finished at once; while
                // none did, the last count again, so that a cancel is noticed promptly.
                const bool again = reported == now;
                // With reported at 2 and now at 5, progress sees 3, 4 and 5 in turn; with nothing
                // new it is called once with the same count.
                while (!cancelled && (reported < now || again)) {
                    if (reported < now)
                        ++reported;
                    if (!run.progress(reported, total)) {
                        cancelled = true;
                        stop = true;
                    }
                    if (again)
                        break;
                }
            }
            if (stop)
                for (auto& page_job : page_jobs)
                    page_job->cookie().cancel();
            // The loop ends when all pages are done or anything stopped the run; joining then
            // waits for jobs still running.
            if (now >= total || stop)
                break;
            std::this_thread::sleep_for(TICK);
        }
        for (std::thread& t : workers)
            t.join();
    }
    if (cancelled)
        throw CancelledError();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace folvio
