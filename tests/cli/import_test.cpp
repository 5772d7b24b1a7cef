// folvio-cli import

#include "cli_support.h"
#include "support/fixtures.h"
#include "support/fixtures_office.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliImport, TypeFromTheFirstFileOrGiven)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const QString a = make_image(dir.file("a.jpg"), 120, 60, 72);
    const QString b = make_image(dir.file("b.png"), 30, 90, 72);
    CliRun run = run_cli({"import", a, b, "-o", dir.file("images.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Progress is reported on standard error as "file N/M".
    EXPECT_TRUE(run.err.contains(QStringLiteral("file 2/2"))) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), dir.file("images.pdf"));
    EXPECT_EQ(read_page_count(dir.file("images.pdf")), 2);
    // Each image becomes one page, and the second page takes the second image's 30 by 90 size.
    EXPECT_EQ(read_page_size(dir.file("images.pdf"), 1), QSizeF(30, 90));

    // A file whose extension says nothing needs --type.
    QFile::copy(dir.file("book.xlsx"), dir.file("book.dat"));
    // The .dat extension names no type, so importing it without --type is usage (2).
    EXPECT_EQ(run_cli({"import", dir.file("book.dat"), "-o", dir.file("x.pdf")}).status, 2);
    run = run_cli({"import", "--type", "xlsx", dir.file("book.dat"), "-o", dir.file("x.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // With --type xlsx the copy imports as the workbook: three pages, with "alpha" on the first.
    EXPECT_EQ(read_page_count(dir.file("x.pdf")), 3);
    EXPECT_TRUE(read_page_text(dir.file("x.pdf"), 0).contains(QStringLiteral("alpha")));
}

TEST(CliImport, BadUsageAndFailures)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    // A type that is not an import type, no input files, and no -o are each usage errors (2).
    EXPECT_EQ(run_cli({"import", "--type", "pdf", dir.file("book.epub"), "-o", dir.file("x.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"import", "-o", dir.file("x.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"import", dir.file("book.epub")}).status, 2);
    // A DOCX that is really a workbook fails, naming it.
    QFile::copy(dir.file("book.xlsx"), dir.file("fake.docx"));
    // The real DOCX comes first, so the failure is on the second input. The message names that
    // file, and no partial x.pdf is left.
    const CliRun run = run_cli({"import", dir.file("report.docx"), dir.file("fake.docx"), "-o", dir.file("x.pdf")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(dir.file("fake.docx"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file("x.pdf")));
}
