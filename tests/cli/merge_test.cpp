// folvio-cli merge

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliMerge, JoinsInOrderAndRefusesBadUse)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 2);
    const QString b = make_pdf(dir.path(), "b.pdf", 1);
    // Inputs are joined in argument order and may repeat: b, a, b gives 1 + 2 + 1 = 4 pages. Index
    // 2 is a's second page.
    const CliRun run = run_cli({"merge", b, a, b, "-o", dir.file("out.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(read_page_count(dir.file("out.pdf")), 4);
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 2), "Page 2");

    // A single input and a missing -o are usage (2). A missing input fails (1) and writes nothing.
    // Writing over an input also fails and leaves it with its 2 pages.
    EXPECT_EQ(run_cli({"merge", a, "-o", dir.file("one.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"merge", a, b}).status, 2);  // no -o
    const CliRun missing = run_cli({"merge", a, dir.file("gone.pdf"), "-o", dir.file("x.pdf")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(missing.err.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file("x.pdf")));
    EXPECT_EQ(run_cli({"merge", a, b, "-o", a}).status, 1);
    EXPECT_EQ(read_page_count(a), 2);
}
