// folvio-cli compress, page-numbers and nup.

#include "cli_support.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace folvio::testing;

// A 200-dpi scan at level low must come out smaller, with a "bytes ->" report; an unknown level is
// a usage error.
TEST(CliTransform, CompressReportsSizesAndNoGain)
{
    TempDir dir;
    const QString scan = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    const CliRun run = run_cli({"compress", scan, "--level", "low", "-o", dir.file("small.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("bytes ->"));
    EXPECT_LT(QFileInfo(dir.file("small.pdf")).size(), QFileInfo(scan).size());
    EXPECT_EQ(run_cli({"compress", scan, "--level", "huge", "-o", dir.file("x.pdf")}).status, 2);
    // Compressing an already compressed file may or may not gain; only when it does not, the run
    // must end with 1, report no size reduction, and write nothing.
    const CliRun again = run_cli({"compress", dir.file("small.pdf"), "-o", dir.file("smaller.pdf")});
    if (again.status != 0) {
        EXPECT_EQ(again.status, 1);
        EXPECT_TRUE(again.err.contains("No size reduction"));
        EXPECT_FALSE(QFileInfo::exists(dir.file("smaller.pdf")));
    }
}

TEST(CliTransform, PageNumbersAndNup)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 10);
    // Starting at 5 over ten pages, the last page reads 14/14: the total is shifted too (5 + 9 =
    // 14); white space is removed because extracted text may split the number.
    const CliRun numbers = run_cli({"page-numbers", input, "--format", "1", "--start-number", "5", "-o", dir.file("num.pdf")});
    EXPECT_EQ(numbers.status, 0) << numbers.err.toStdString();
    EXPECT_TRUE(read_page_text(dir.file("num.pdf"), 9).remove(QRegularExpression("\\s")).contains("14/14"));
    EXPECT_EQ(run_cli({"page-numbers", input, "--position", "middle", "-o", dir.file("x.pdf")}).status, 2);

    // Layout 9 over ten pages needs two sheets (9 + 1); layout 5 and position "middle" are usage
    // errors.
    const CliRun nup = run_cli({"nup", input, "--layout", "9", "--order", "column", "-o", dir.file("nup.pdf")});
    EXPECT_EQ(nup.status, 0) << nup.err.toStdString();
    EXPECT_EQ(read_page_count(dir.file("nup.pdf")), 2);
    EXPECT_EQ(run_cli({"nup", input, "--layout", "5", "-o", dir.file("y.pdf")}).status, 2);
}
