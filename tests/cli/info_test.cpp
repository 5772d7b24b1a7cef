// folvio-cli info

#include "cli_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliInfo, PrintsTheReportInEnglish)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    // Report rows are a two-space indent, a label padded to a fixed column, then the value. The
    // creation date is printed as year-month-day and hour:minute:second.
    plan.info = {{"Title", "Plans"}, {"CreationDate", "D:20260213104540Z"}};
    const QString path = make_pdf(dir.file("plans.pdf"), plan);
    const CliRun run = run_cli({"info", path});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("  Pages           2\n"));
    EXPECT_TRUE(run.out.contains("  Title           Plans\n"));
    EXPECT_TRUE(run.out.contains("  Created         2026-02-13 10:45:40\n"));
    // Page size shows points, then millimetres on a second line, aligned under the value.
    EXPECT_TRUE(run.out.contains(QString::fromUtf8("  Page size  595 × 842 pt\n                   210 × 297 mm")));

    // A damaged file is a failure (1); info with no file is usage (2).
    const CliRun bad = run_cli({"info", make_damaged_pdf(dir.file("bad.pdf"))});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(run_cli({"info"}).status, 2);
}

TEST(CliInfo, ProtectedFilesTakeAPasswordAndSayWhatIsWrong)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.encryption = Encryption::Rc4_128;
    plan.user_password = "user";
    const QString path = make_pdf(dir.file("locked.pdf"), plan);
    const CliRun opened = run_cli({"info", path, "--password", "user"});
    EXPECT_EQ(opened.status, 0) << opened.err.toStdString();
    EXPECT_TRUE(opened.out.contains("  Pages           3\n"));
    // No password and a wrong password both fail (1). Each has its own message naming the file.
    const CliRun missing = run_cli({"info", path});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(path + " needs a password.")) << missing.err.toStdString();
    const CliRun wrong = run_cli({"info", path, "--password", "nope"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.err.contains("The password does not open " + path)) << wrong.err.toStdString();
}
