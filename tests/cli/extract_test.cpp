// folvio-cli extract

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliExtract, PagesWithRepetitionsAndParserErrors)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 5);
    // Pages may repeat and come in any order: "5, 2-3, 5" gives pages 5, 2, 3, 5. That is four
    // pages, and the last (index 3) is page 5.
    const CliRun run = run_cli({"extract", input, "--pages", "5, 2-3, 5", "-o", dir.file("out.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(read_page_count(dir.file("out.pdf")), 4);
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 3), "Page 5");

    const CliRun range = run_cli({"extract", input, "--pages", "6", "-o", dir.file("bad.pdf")});
    EXPECT_EQ(range.status, 1);
    // A page past the end is a failure (1) whose message gives the page count and the missing
    // pages. Leaving out --pages is usage (2).
    EXPECT_TRUE(range.err.contains("These pages are not in the document (5 pages): 6")) << range.err.toStdString();
    EXPECT_EQ(run_cli({"extract", input, "-o", dir.file("bad.pdf")}).status, 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file("bad.pdf")));
}
