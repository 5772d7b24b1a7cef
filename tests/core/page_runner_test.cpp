// The page runner behind conversion, page images and text recognition: every page once on
// its worker's own document, progress in order, the first failure told, and a stop that
// reaches a job in the middle of its page.

#include "core/error.h"
#include "core/page_runner.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Every worker opens its own document from path; path is captured by value so the opener stays
// valid after this function returns.
PageRun run_of(const QString& path, int pages, int jobs)
{
    PageRun run;
    run.input = path;
    run.pages = pages;
    run.jobs = jobs;
    run.open = [path] { return mu::open_checked(path); };
    return run;
}

}  // namespace

TEST(PageRunner, EveryPageOnceWithProgressInOrder)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 9);
    // Nine pages with one, two and four jobs, so the single-threaded path and the worker path are
    // both covered.
    for (const int jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        PageRun run = run_of(path, 9, jobs);
        const mu::Document here = mu::open_checked(path);
        // With one job the test expects the pages to run on the calling thread with this document;
        // with more jobs no page may run there.
        run.calling_thread_document = &here;
        QList<int> counts;
        // Returning true keeps the run going; total must always be the page count.
        run.progress = [&](int done, int total) {
            EXPECT_EQ(total, 9);
            counts << done;
            return true;
        };
        std::vector<QString> texts(9);
        std::mutex lock;
        std::set<std::thread::id> threads;
        // Each page writes only its own slot of texts, so that needs no lock, but the thread set
        // is shared by all workers and is guarded.
        run_pages(run, [&](const mu::Document& doc, int index, PageJob&) {
            texts[size_t(index)] = mu::page_text(doc, index).trimmed();
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (int i = 0; i < 9; ++i)
            EXPECT_TRUE(texts[size_t(i)].contains(QString::number(i + 1))) << qPrintable(texts[size_t(i)]);
        // Each count once, in order, repeated only while pages took long.
        ASSERT_FALSE(counts.isEmpty());
        EXPECT_EQ(counts.last(), 9);
        // Counts never drop or skip: 1, 1, 2, 3 passes, while 1, 3 or 2, 1 fails.
        for (int i = 1; i < counts.size(); ++i)
            EXPECT_TRUE(counts[i] == counts[i - 1] || counts[i] == counts[i - 1] + 1);
        if (jobs == 1)
            EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
        else
            EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    }
}

TEST(PageRunner, TheFirstFailureIsToldAndTheOtherWorkersStop)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 40);
    // Atomic because both workers bump it at once.
    std::atomic<int> ran{0};
    try {
        run_pages(run_of(path, 40, 2), [&](const mu::Document&, int index, PageJob&) {
            ++ran;
            // Page index 3 fails while every other page sleeps 5 ms, so many pages are still
            // waiting when the error arrives; fewer than 40 runs shows the other worker stopped
            // early.
            if (index == 3)
                throw Error(QStringLiteral("page four failed"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("page four failed"));
    }
    EXPECT_LT(ran, 40);
}

TEST(PageRunner, CancelReachesAJobInTheMiddleOfItsPage)
{
    TempDir dir;
    const QString path = make_pdf(dir.path(), "doc.pdf", 4);
    PageRun run = run_of(path, 4, 2);
    const auto started = std::chrono::steady_clock::now();
    // Progress answers false from 200 ms on, which asks the run to stop while both jobs are still
    // in their pages.
    run.progress = [&](int, int) { return std::chrono::steady_clock::now() - started < std::chrono::milliseconds(200); };
    std::atomic<int> stopped_in_page{0};
    // A job that would take minutes unless its cookie (what a render watches) is cancelled.
    EXPECT_THROW(run_pages(run,
                           [&](const mu::Document&, int, PageJob& job) {
                               // Up to 60000 sleeps of 1 ms, about a minute, unless the cookie is
                               // cancelled first.
                               for (int i = 0; i < 60000 && !job.cookie().cancelled(); ++i)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               // Counts jobs that saw both the cancelled cookie and the stopping
                               // flag; two means each of the two workers was reached in the middle
                               // of its page.
                               if (job.cookie().cancelled() && job.stopping())
                                   ++stopped_in_page;
                           }),
                 CancelledError);
    EXPECT_EQ(stopped_in_page, 2);
}
