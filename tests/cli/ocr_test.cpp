// folvio-cli ocr

#include "cli_support.h"
#include "support/fixtures.h"
#include "support/fixtures_scans.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliOcr, TextAndSearchablePdfWithProgressAndErrors)
{
    TempDir dir;
    std::vector<ScanPage> pages(2);
    pages[0].lines = {"Northern lighthouse"};
    pages[1].lines = {"Southern harbour"};
    const QString input = make_scan_pdf(dir.file("scan.pdf"), pages);

    // Two jobs for two pages. Progress ("page N/M") and the summary go to standard error, and the
    // output path goes to standard output.
    CliRun run = run_cli({"ocr", input, "--format", "txt", "--jobs", "2", "-o", dir.file("scan.txt")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), dir.file("scan.txt"));
    EXPECT_TRUE(run.err.contains("page 1/2")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("2 of 2 pages recognised")) << run.err.toStdString();
    QFile text(dir.file("scan.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Pages in the text output are separated by form feeds, so two pages give two parts.
    // simplified() drops the whitespace around the words.
    const QList<QByteArray> parts = text.readAll().split('\f');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].simplified(), "Northern lighthouse");
    EXPECT_EQ(parts[1].simplified(), "Southern harbour");

    run = run_cli({"ocr", input, "--lang", "eng", "-o", dir.file("scan_ocr.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The PDF output carries the recognised text on its pages, where the reader finds it as page
    // text.
    EXPECT_EQ(read_page_text(dir.file("scan_ocr.pdf"), 1).simplified(), "Southern harbour");

    // Bad usage (2) and failures (1) write nothing.
    const struct {
        QStringList args;
        int status;
    } cases[] = {
        {{"--format", "docx"}, 2},
        {{"--jobs", "0"}, 2},
        {{"--lang", "xyz"}, 1},
        {{"--password", "nope"}, 0},  // an unprotected file ignores a password
    };
    // out.pdf is removed before each case, so its presence afterwards can only come from that run.
    for (const auto& c : cases) {
        QFile::remove(dir.file("out.pdf"));
        run = run_cli(QStringList{"ocr", input, "-o", dir.file("out.pdf")} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(dir.file("out.pdf")), c.status == 0) << c.args.join(' ').toStdString();
    }
    // The error quotes the unknown language name.
    EXPECT_TRUE(run_cli({"ocr", input, "--lang", "xyz", "-o", dir.file("x.pdf")}).err.contains("\"xyz\""));
    // After all runs the folder holds only the input and the three outputs written by successful
    // runs. x.pdf and no other file is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"out.pdf", "scan.pdf", "scan.txt", "scan_ocr.pdf"}));
}
