// MuPDF errors reach C++ as folvio::Error with MuPDF's message, and the thread's context
// keeps working afterwards.

#include "core/mupdf/call.h"
#include "core/mupdf/context.h"
#include "core/mupdf/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace mu = folvio::mu;
using folvio::Error;
using namespace folvio::testing;

namespace {

// MuPDF's own text: the detail of the error, or its message when it has none.
QString error_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Error& e) {
        return e.detail().isEmpty() ? e.message() : e.detail();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(MupdfCall, ReturnsValuesAndTurnsThrowsIntoErrors)
{
    fz_context* ctx = mu::thread_context();
    EXPECT_EQ(mu::call(ctx, [](fz_context*) { return 42; }), 42);
    EXPECT_EQ(error_of([&] { mu::call(ctx, [](fz_context* c) -> int { fz_throw(c, FZ_ERROR_GENERIC, "boom %d", 7); }); }),
              QStringLiteral("boom 7"));

    // A try level left on MuPDF's stack by a faulty helper would overflow it long before
    // a thousand rounds (its depth is 256).
    for (int i = 0; i < 1000; ++i) {
        EXPECT_THROW(mu::call(ctx, [](fz_context* c) { fz_throw(c, FZ_ERROR_GENERIC, "again"); }), Error);
        ASSERT_EQ(mu::call(ctx, [i](fz_context*) { return i; }), i);
    }
}

TEST(MupdfCall, ErrorInsideNestedMupdfTryReachesCaller)
{
    // fz_open_document runs nested fz_try levels of its own before it rethrows.
    fz_context* ctx = mu::thread_context();
    const char* missing = "/nonexistent/folder/file.pdf";
    const QString message = error_of([&] { mu::call(ctx, [&](fz_context* c) { return fz_open_document(c, missing); }); });
    EXPECT_TRUE(message.contains(QStringLiteral("cannot open"))) << message.toStdString();
}

TEST(MupdfContext, OnePerThreadAndStablePerThread)
{
    fz_context* main_ctx = mu::thread_context();
    EXPECT_EQ(mu::thread_context(), main_ctx);
    fz_context* other = nullptr;
    std::thread([&] { other = mu::thread_context(); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, main_ctx);
}

TEST(MupdfErrors, UnreadableFilesThrowMupdfMessageAndContextKeepsWorking)
{
    TempDir dir;
    struct Case {
        const char* name;
        QString path;
        const char* message;  // part of MuPDF's own message
    };
    const Case cases[] = {
        {"damaged", make_damaged_pdf(dir.file("damaged.pdf")), "no objects found"},
        {"truncated in the first object", make_truncated_pdf(dir.file("truncated.pdf"), 40), "dict"},
        {"header only", make_truncated_pdf(dir.file("header.pdf"), 15), "no objects found"},
        {"missing", dir.file("missing.pdf"), "No such file"},
    };
    const QString good = make_pdf(dir.path(), "good.pdf", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = error_of([&] {
            mu::Document doc = mu::open_document(c.path);
            mu::page_count(doc);
        });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();

        // The same thread, hence the same context, reads a good file right after.
        mu::Document doc = mu::open_document(good);
        EXPECT_EQ(mu::page_count(doc), 2);
        EXPECT_FALSE(mu::render_page(doc, 1, {0.25}).isNull());
    }
}

TEST(MupdfErrors, PageOutsideDocumentThrows)
{
    TempDir dir;
    mu::Document doc = mu::open_document(make_pdf(dir.path(), "two.pdf", 2));
    for (int index : {-1, 2, 100})
        EXPECT_THROW(mu::load_page(doc, index), Error) << index;
    EXPECT_EQ(mu::page_count(doc), 2);
}

TEST(MupdfErrors, SavingToUnwritablePathOrIncrementallyElsewhereThrows)
{
    TempDir dir;
    mu::Document doc = mu::open_document(make_pdf(dir.path(), "a.pdf", 1));
    const QString message = error_of([&] { mu::save(doc, dir.file("no/such/folder/out.pdf")); });
    EXPECT_TRUE(message.contains(QStringLiteral("does not exist"))) << message.toStdString();
    mu::SaveOptions incremental;
    incremental.incremental = true;
    EXPECT_THROW(mu::save(doc, dir.file("inc.pdf"), incremental), Error);
}
