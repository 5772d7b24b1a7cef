// The outline of a document: read in document order with its levels, also when a file nests
// it far deeper than any reader would show.

#include "core/mupdf/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// One page and an outline of `depth` entries, each the only child of the one before.
QString make_nested_outline_pdf(const QString& path, int depth)
{
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
    };
    for (int i = 0; i < depth; ++i) {
        const int self = 5 + i;
        QByteArray entry = "<< /Title (L" + QByteArray::number(i + 1) + ") /Parent " + QByteArray::number(i == 0 ? 4 : self - 1) +
                           " 0 R /Dest [3 0 R /Fit]";
        if (i + 1 < depth)
            entry += " /First " + QByteArray::number(self + 1) + " 0 R /Last " + QByteArray::number(self + 1) + " 0 R /Count 1";
        objects << entry + " >>";
    }
    return make_raw_pdf(path, objects);
}

}  // namespace

TEST(Outline, NestedEntriesKeepTheirLevelsAndPages)
{
    TempDir dir;
    const mu::Document doc = mu::open_checked(make_nested_outline_pdf(dir.file("outline.pdf"), 3));
    const QList<mu::OutlineEntry> entries = mu::outline(doc);
    ASSERT_EQ(entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].level, i + 1);
        EXPECT_EQ(entries[i].title, QStringLiteral("L%1").arg(i + 1));
        EXPECT_EQ(entries[i].page, 0);
    }
}

TEST(Outline, AnOutlineNestedDeeperThanAStackIsReadWhole)
{
    // Deep enough to overflow a thread's 8 MB stack in a recursive walk.
    const int DEPTH = 100000;
    TempDir dir;
    const mu::Document doc = mu::open_checked(make_nested_outline_pdf(dir.file("deep.pdf"), DEPTH));
    const QList<mu::OutlineEntry> entries = mu::outline(doc);
    ASSERT_EQ(entries.size(), DEPTH);
    EXPECT_EQ(entries.last().level, DEPTH);
    EXPECT_EQ(entries.last().title, QStringLiteral("L%1").arg(DEPTH));
}
