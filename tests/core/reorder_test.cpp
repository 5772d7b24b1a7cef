// Reordering, read back with qpdf and pdftotext.

#include "core/error.h"
#include "core/ops/reorder.h"
#include "core/qpdf/document.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// The order is zero-based, so {4, 2, 0} gives source pages 5, 3, 1. Page 1's link to page 3
// becomes a link from output page 2 to output index 1. Page 3's link to the dropped page 2 reads
// back as -1.
TEST(Reorder, NewOrderWithPagesDroppedAndLinksFollowingTheirPages)
{
    TempDir dir;
    // Page 1 links to page 3; page 3 links to page 2, which is dropped.
    const QString input = make_linked_pdf(dir.file("in.pdf"), 5, {{0, 2, false}, {2, 1, false}});
    // The source is opened once as a Document so that the same loaded object can serve a second
    // reorder. This checks that a run leaves it unchanged.
    const qpdf::Document source = qpdf::Document::open(input);
    reorder_pdf(source, {4, 2, 0}, dir.file("out.pdf"));
    const QString out = dir.file("out.pdf");
    ASSERT_EQ(read_page_count(out), 3);
    EXPECT_EQ(read_page_text(out, 0), "Page 5");
    EXPECT_EQ(read_page_text(out, 1), "Page 3");
    EXPECT_EQ(read_page_text(out, 2), "Page 1");
    EXPECT_EQ(read_link_targets(out, 2), std::vector<int>({1}));
    EXPECT_EQ(read_link_targets(out, 1), std::vector<int>({-1}));
    // An empty string from qpdf_check means qpdf reported no problem with the written file.
    EXPECT_EQ(qpdf_check(out), "");

    // The loaded document serves again, annotations and all, for a second run.
    reorder_pdf(source, {0, 2}, dir.file("again.pdf"));
    // With order {0, 2}, page 1 stays first and page 3 becomes index 1, so page 1's link now
    // points to 1.
    EXPECT_EQ(read_link_targets(dir.file("again.pdf"), 0), std::vector<int>({1}));
    // The input file on disk still carries its Link annotation on page 1.
    EXPECT_EQ(read_annotation_subtypes(input, 0), QStringList({"Link"}));
}

TEST(Reorder, EmptyOrderIsRefusedRatherThanWritingNoPages)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    // An empty order must throw Error before any output file is created.
    EXPECT_THROW(reorder_pdf(input, {}, dir.file("out.pdf")), Error);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
}

TEST(Reorder, RepeatedOrOutsidePagesAreRefused)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    // The three orders cover a repeated page, an index past the last of three pages, and a
    // negative index.
    for (const QList<int>& order : {QList<int>{0, 1, 0}, QList<int>{3}, QList<int>{-1}}) {
        EXPECT_THROW(reorder_pdf(input, order, dir.file("out.pdf")), Error);
        EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    }
    // Using the input as the output is refused, and the input still reads as before.
    EXPECT_THROW(reorder_pdf(input, {1, 0}, input), Error);
    EXPECT_EQ(read_page_text(input, 0), "Page 1");
}

TEST(Reorder, TurnsAddToTheCopiesRotationOnly)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(4);
    // Page 1 sets no rotation of its own and takes the 90 from the page tree, so a reorder must
    // resolve the inherited value.
    plan.tree_rotation = 90;
    plan.pages[0].inherit_rotation = true;  // 90 from the page tree
    plan.pages[1].rotation = 270;
    plan.pages[3].rotation = 180;
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const qpdf::Document source = qpdf::Document::open(input);
    const QString out = dir.file("out.pdf");
    // Order 4 1 2 3, turned 90, 90, 180, −90 (a left turn).
    reorder_pdf(source, {3, 0, 1, 2}, out, {90, 90, 180, -90});
    ASSERT_EQ(read_page_count(out), 4);
    EXPECT_EQ(read_page_text(out, 0), "Page 4");
    // Source rotations are 90, 270, 0 and 180. Page 4: 180+90=270. Page 1: 90+90=180. Page 2:
    // 270+180=450, which is 90 mod 360. Page 3: 0−90=−90, which is 270.
    const int expected[] = {270, 180, 90, 270};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read_rotation(out, i), expected[i]) << "page " << i;
    EXPECT_EQ(qpdf_check(out), "");
    // The loaded document keeps its rotations for the next run.
    reorder_pdf(source, {0, 1}, dir.file("plain.pdf"), {0, 0});
    // Zero turns give back the source rotations, including page 1's inherited 90.
    EXPECT_EQ(read_rotation(dir.file("plain.pdf"), 0), 90);
    EXPECT_EQ(read_rotation(dir.file("plain.pdf"), 1), 270);
}

TEST(Reorder, TurnsThatDoNotFitTheOrderAreRefused)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    for (const QList<int>& turns : {QList<int>{90}, QList<int>{90, 0, 0, 0}, QList<int>{45, 0}}) {
        // Turns are passed as the last argument against a two-page order. One turn is too few,
        // four are too many, and 45 is not a multiple of 90.
        EXPECT_THROW(reorder_pdf(input, {0, 1}, dir.file("out.pdf"), {}, turns), Error);
        EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    }
}
