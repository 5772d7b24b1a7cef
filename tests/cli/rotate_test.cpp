// folvio-cli rotate

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

// Angles add to the rotation a page already has: page 1's 90 plus 270 is 360, read back as 0,
// while page 3, with none, reads 270.
TEST(CliRotate, ChosenOrAllPages)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.pages[0].rotation = 90;
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    CliRun run = run_cli({"rotate", input, "--angle", "270", "-o", dir.file("all.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(read_rotation(dir.file("all.pdf"), 0), 0);
    EXPECT_EQ(read_rotation(dir.file("all.pdf"), 2), 270);
    // With --pages 3 only page 3 turns; page 1 keeps its own 90.
    run = run_cli({"rotate", input, "--pages", "3", "--angle", "180", "-o", dir.file("one.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(read_rotation(dir.file("one.pdf"), 0), 90);
    EXPECT_EQ(read_rotation(dir.file("one.pdf"), 2), 180);

    // 45 and a missing --angle are usage errors (status 2); page 0 is parsed but refused with
    // status 1.
    EXPECT_EQ(run_cli({"rotate", input, "--angle", "45", "-o", dir.file("bad.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"rotate", input, "-o", dir.file("bad.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"rotate", input, "--pages", "0", "--angle", "90", "-o", dir.file("bad.pdf")}).status, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("bad.pdf")));
}
