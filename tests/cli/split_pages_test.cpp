// folvio-cli conventions, split and pages.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

// Help exits 0; no command, an unknown command, an unknown option and a missing --range all exit
// 2.
TEST(Cli, HelpAndUsageStatuses)
{
    EXPECT_EQ(run_cli({"--help"}).status, 0);
    EXPECT_EQ(run_cli({}).status, 2);
    EXPECT_EQ(run_cli({"no-such-command"}).status, 2);
    const CliRun help = run_cli({"split", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--range"));
    EXPECT_EQ(run_cli({"split", "--bogus", "x.pdf"}).status, 2);
    EXPECT_EQ(run_cli({"split", "x.pdf"}).status, 2);  // no --range
}

// Four rows over five pages: a named range, a reversed one, one named with a folder part, and one
// past the end; the two bad rows are reported by row number with an en dash, and the good rows are
// still written while the run ends with status 1.
TEST(Cli, SplitWritesValidRowsAndReportsInvalidOnes)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "doc.pdf", 5);
    const CliRun run = run_cli(
        {"split", input, "--range", "1-2:first", "--range", "4-3", "--range", "3-5:../evil/last.pdf", "--range", "2-9"});
    EXPECT_EQ(run.status, 1);  // some rows were invalid
    EXPECT_TRUE(run.err.contains(QString::fromUtf8("Row 2: 4\u20133 invalid"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8("Row 4: 2\u20139 invalid")));
    ASSERT_EQ(read_page_count(dir.file("first.pdf")), 2);
    EXPECT_EQ(read_page_text(dir.file("first.pdf"), 1), "Page 2");
    // The name "../evil/last.pdf" ends up as last.pdf beside the input, with its three pages
    // starting at page 3.
    ASSERT_EQ(read_page_count(dir.file("last.pdf")), 3);
    EXPECT_EQ(read_page_text(dir.file("last.pdf"), 0), "Page 3");

    TempDir out;
    // An output folder two levels deep that does not exist yet is created, and an unnamed row is
    // written as part_1.pdf.
    const CliRun ok = run_cli({"split", input, "--range", "5-5", "--out-dir", out.file("new/sub")});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_EQ(read_page_text(out.file("new/sub/part_1.pdf"), 0), "Page 5");
}

TEST(Cli, SplitFailures)
{
    TempDir dir;
    const QString damaged = make_damaged_pdf(dir.file("bad.pdf"));
    const CliRun bad = run_cli({"split", damaged, "--range", "1-1"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(bad.err.isEmpty());
    // A part never replaces its input.
    const QString input = make_pdf(dir.path(), "doc.pdf", 3);
    const qint64 size = QFileInfo(input).size();
    // A part named like its input is refused with status 1; the input keeps its size and its three
    // pages.
    const CliRun over = run_cli({"split", input, "--range", "1-1:doc.pdf"});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(QFileInfo(input).size(), size);
    EXPECT_EQ(read_page_count(input), 3);
}

TEST(Cli, PagesPrintsIndicesOrTheParserError)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "doc.pdf", 10);
    // "1-3, 5,5" on ten pages prints zero-based indices 0 1 2 4 4: spaces are ignored and a
    // repeated page is kept.
    const CliRun ok = run_cli({"pages", input, "1-3, 5,5"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(ok.out.contains("pages: 10"));
    EXPECT_TRUE(ok.out.contains("indices: 0 1 2 4 4"));
    // Only the pages past the end are listed: 9 is in a ten-page document, so the error names 12
    // and 15.
    const CliRun bad = run_cli({"pages", input, "9, 12, 15"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains("These pages are not in the document (10 pages): 12, 15")) << bad.err.toStdString();
    // A missing page list is a usage error.
    EXPECT_EQ(run_cli({"pages", input}).status, 2);
}
