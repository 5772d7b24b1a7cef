// folvio-cli reorder

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

// Four pages ordered "3, 1" give a two-page output: pages left out of the order are dropped, the
// order is kept, and a space after the comma is accepted.
TEST(CliReorder, OrderDropsPagesLeftOut)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 4);
    const CliRun run = run_cli({"reorder", input, "--order", "3, 1", "-o", dir.file("out.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(read_page_count(dir.file("out.pdf")), 2);
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 0), "Page 3");
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 1), "Page 1");

    // A non-number entry and a missing --order are usage errors (status 2); a page named twice or
    // a page past the end (5 of 4) end with status 1; none of the four writes bad.pdf.
    EXPECT_EQ(run_cli({"reorder", input, "--order", "1,x", "-o", dir.file("bad.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"reorder", input, "-o", dir.file("bad.pdf")}).status, 2);
    const CliRun twice = run_cli({"reorder", input, "--order", "2,2", "-o", dir.file("bad.pdf")});
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(twice.err.contains("more than once")) << twice.err.toStdString();
    EXPECT_EQ(run_cli({"reorder", input, "--order", "5", "-o", dir.file("bad.pdf")}).status, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("bad.pdf")));
}

TEST(CliReorder, PagesCanBeTurnedAsTheyAreOrdered)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    // An entry may carry ":angle"; -90 is read back as 270, and page 1, given no angle, keeps 0.
    const CliRun run = run_cli({"reorder", input, "--order", "3:90,1,2:-90", "-o", dir.file("out.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 0), "Page 3");
    EXPECT_EQ(read_rotation(dir.file("out.pdf"), 0), 90);
    EXPECT_EQ(read_rotation(dir.file("out.pdf"), 1), 0);
    EXPECT_EQ(read_rotation(dir.file("out.pdf"), 2), 270);
    // An angle that is not a multiple of 90, a non-number angle and a second angle on one entry
    // are each refused with some non-zero status, and nothing is written.
    for (const char* bad : {"1:45", "1:x", "1:90:90"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(run_cli({"reorder", input, "--order", bad, "-o", dir.file("bad.pdf")}).status, 0);
        EXPECT_FALSE(QFileInfo::exists(dir.file("bad.pdf")));
    }
}
