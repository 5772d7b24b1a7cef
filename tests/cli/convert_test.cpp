// folvio-cli convert

#include "cli_support.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliConvert, ImagesIntoAFolderAndFilesWithProgress)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    // At 72 dpi one pixel is one point, so each image has the page's size in points; files are
    // numbered from page_001, and progress lines go to stderr.
    CliRun run = run_cli({"convert", input, "--to", "png", "--dpi", "72", "-o", dir.file("pages")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("page 2/2")) << run.err.toStdString();
    EXPECT_EQ(QDir(dir.file("pages")).entryList(QDir::Files), QStringList({"page_001.png", "page_002.png"}));
    EXPECT_EQ(QImageReader(dir.file("pages/page_002.png")).size(), QSize(595, 842));

    // For text output the written path is printed on stdout.
    run = run_cli({"convert", input, "--to", "txt", "-o", dir.file("out.txt")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("page 1/2") && run.err.contains("page 2/2")) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), dir.file("out.txt"));
    EXPECT_GT(QFileInfo(dir.file("out.txt")).size(), 0);
}

TEST(CliConvert, UsageAndFailures)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    // Each usage error exits with 2: a pdf target, no --to, a dpi of 100, and docx without -o.
    EXPECT_EQ(run_cli({"convert", input, "--to", "pdf", "-o", dir.file("x")}).status, 2);
    EXPECT_EQ(run_cli({"convert", input, "-o", dir.file("x")}).status, 2);
    EXPECT_EQ(run_cli({"convert", input, "--to", "png", "--dpi", "100", "-o", dir.file("x")}).status, 2);
    EXPECT_EQ(run_cli({"convert", input, "--to", "docx"}).status, 2);
    const QString bad = make_damaged_pdf(dir.file("bad.pdf"));
    // A damaged input fails with 1 and an error naming the file.
    const CliRun run = run_cli({"convert", bad, "--to", "docx", "-o", dir.file("x.docx")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("bad.pdf")) << run.err.toStdString();
    // Hidden files are listed too, so the check finds no output or leftover of any kind beside the
    // two inputs.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"bad.pdf", "in.pdf"}));
}
