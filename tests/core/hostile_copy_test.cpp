// Every page-copying operation on a document whose objects form a chain too deep for a
// recursive walk: the copy is written whole, or refused with a message; never a crash.

#include "core/error.h"
#include "core/ops/compress.h"
#include "core/ops/encrypt.h"
#include "core/ops/extract.h"
#include "core/ops/merge.h"
#include "core/ops/nup.h"
#include "core/ops/reorder.h"
#include "core/ops/rotate.h"
#include "core/ops/split.h"
#include "core/ops/watermark.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace folvio;
using namespace folvio::testing;

TEST(HostileCopy, DeepObjectChainIsCopiedByEveryPageOperation)
{
    // Deep enough to overflow an 8 MB stack in qpdf's recursive copy.
    const int DEPTH = 60000;
    TempDir dir;
    const QString deep = make_deep_pdf(dir.file("deep.pdf"), DEPTH);
    const QString out = dir.file("out.pdf");
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"merge",
         [&] {
             merge_pdfs({deep, deep}, out);
         }},
        // Extract, reorder and split copy through the same path as merge.
        {"nup", [&] { nup_pdf(deep, out, NUpOptions{}); }},
        // MuPDF's merge of duplicate objects compares every object with every other: on this
        // many objects it ran for hours.
        {"compress", [&] { _compress_pdf(deep, out, QStringLiteral("recommended"), {}, QStringLiteral("-")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        try {
            c.run();
            EXPECT_GE(read_page_count(out), 1);
        } catch (const Error& e) {
            EXPECT_FALSE(QFile::exists(out));
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(HostileCopy, DocumentWithoutPagesIsRefusedNotWrittenEmpty)
{
    TempDir dir;
    const QString empty = make_pdf(dir.file("empty.pdf"), PdfPlan{});
    ASSERT_EQ(read_page_count(empty), 0);
    const QString out = dir.file("out.pdf");
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"merge",
         [&] {
             merge_pdfs({empty, empty}, out);
         }},
        {"extract", [&] { extract_pdf(empty, QString(), out); }},
        {"rotate", [&] { rotate_pdf(empty, QString(), 90, out); }},
        {"nup", [&] { nup_pdf(empty, out, NUpOptions{}); }},
        {"encrypt", [&] { encrypt_pdf(empty, out, QStringLiteral("owner")); }},
        {"decrypt", [&] { decrypt_pdf(empty, out, QString()); }},
        {"reorder", [&] { reorder_pdf(empty, {}, out); }},
        {"compress", [&] { _compress_pdf(empty, out, QStringLiteral("recommended"), {}, QStringLiteral("-")); }},
        {"watermark", [&] { watermark_pdf(empty, make_pdf(dir.path(), "stamp.pdf", 1), QString(), true, out); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        EXPECT_THROW(c.run(), Error);
        EXPECT_FALSE(QFile::exists(out));
    }
}
