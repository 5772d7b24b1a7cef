// folvio-cli edit and folvio-cli form

#include "cli_support.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "support/fixtures_tools.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

namespace {

// Writes the bytes to path, replacing anything already there, and returns the path so a fixture
// file can be made and named in one expression.
QString write_text(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

}  // namespace

TEST(CliEdit, WritesTheEditsWithOneBasedPages)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[1].lines = QStringList{"Public", "Private"};  // baselines 96 and 126
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    // Edit pages count from 1, so page 2 here is plan.pages[1]. The redact rect spans y 105 to
    // 130, which takes in the baseline 126 of "Private" but not the baseline 96 of "Public".
    const QString edits = write_text(dir.file("edits.json"), R"([
        {"type": "redact", "page": 2, "rect": [60, 105, 400, 130]},
        {"type": "text", "page": 1, "point": [72, 300], "text": "Added by hand", "size": 14},
        {"type": "note", "page": 2, "point": [300, 400], "text": "Look"}
    ])");
    const QString out = dir.file("out.pdf");
    CliRun run = run_cli({"edit", input, "--edits", edits, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // On success the tool prints the output path on standard output.
    EXPECT_EQ(run.out.trimmed(), out);
    EXPECT_TRUE(read_page_text(out, 0).contains("Added by hand"));
    EXPECT_TRUE(read_page_text(out, 1).contains("Public"));
    EXPECT_FALSE(read_page_text(out, 1).contains("Private"));
    // The note edit becomes an annotation of subtype Text on the second page. The read helpers
    // count pages from 0.
    EXPECT_EQ(read_annotation_subtypes(out, 1).first(), "Text");
}

TEST(CliEdit, SaysWhatARedactionLeftInTheFileAndCleansMetadataOnRequest)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    // The name is both in the page text and in the Subject entry, so redacting the page alone
    // leaves it in the file's metadata.
    plan.pages[0].lines = QStringList{"Public", "Marjorie"};
    plan.info = {{"Subject", "Letter to Marjorie"}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString edits = write_text(dir.file("edits.json"), R"([{"type": "redact", "page": 1, "rect": [60, 105, 400, 130]}])");
    const QString out = dir.file("out.pdf");
    CliRun run = run_cli({"edit", input, "--edits", edits, "-o", out});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Without --clean-metadata the run still succeeds. It warns on standard error, quoting the
    // text that is left, and keeps Subject as it was.
    EXPECT_TRUE(run.err.contains("Marjorie")) << run.err.toStdString();
    EXPECT_EQ(read_info(out, "Subject"), "Letter to Marjorie");
    // The same edits again with --clean-metadata: the warning goes away and Subject is emptied.
    run = run_cli({"edit", input, "--edits", edits, "--clean-metadata", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Marjorie")) << run.err.toStdString();
    EXPECT_EQ(read_info(out, "Subject"), "");
    EXPECT_FALSE(read_page_text(out, 0).contains("Marjorie"));
}

TEST(CliEdit, BadUsageAndFailures)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    const QString out = dir.file("out.pdf");
    const QString bad_page = write_text(dir.file("bad.json"), R"([{"type": "redact", "page": 3, "rect": [0, 0, 9, 9]}])");
    const QString broken = write_text(dir.file("broken.json"), "[{");
    // Leaving out --edits is bad usage, status 2.
    EXPECT_EQ(run_cli({"edit", input, "-o", out}).status, 2);
    CliRun run = run_cli({"edit", input, "--edits", bad_page, "-o", out});
    EXPECT_EQ(run.status, 1);
    // Messages number edits from 1 and name each by its type and page. Page 3 of a one-page file
    // is a failure, status 1.
    EXPECT_TRUE(run.err.contains("Edit 1 (redact, page 3)")) << run.err.toStdString();
    // Unparsable JSON is a failure (1), not bad usage.
    EXPECT_EQ(run_cli({"edit", input, "--edits", broken, "-o", out}).status, 1);
    // Writing over the input is refused as a failure (1).
    EXPECT_EQ(run_cli({"edit", input, "--edits", bad_page, "-o", input}).status, 1);
    // None of the failing runs leaves out.pdf behind.
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(CliForm, ListsAndFillsFields)
{
    TempDir dir;
    const QString input = make_form_pdf(dir.file("in.pdf"));
    // With no --set, form lists each field as its name, a tab, then its value.
    CliRun run = run_cli({"form", input});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList lines = run.out.trimmed().split('\n');
    // The listing order is not checked, so the lines are sorted before comparing.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"agree\tOff", "colour\tRed", "name\tAda", "size\tS"}));

    const QString out = dir.file("out.pdf");
    run = run_cli({"form", input, "--set", "name=Ada Lovelace", "--set", "agree=On", "--set", "colour=Blue", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // agree and colour come back as PDF names with a leading slash, name and size as plain text.
    // size was not set and keeps S.
    EXPECT_EQ(qpdf_form_values(out), (QStringList{"name=Ada Lovelace", "agree=/On", "colour=/Blue", "size=S"}));

    // --set without '=' and -o without any --set are both bad usage (2).
    EXPECT_EQ(run_cli({"form", input, "--set", "agree", "-o", dir.file("x.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"form", input, "-o", dir.file("x.pdf")}).status, 2);
    // A value the field does not offer is a failure (1) whose message names the field. None of the
    // three runs writes x.pdf.
    run = run_cli({"form", input, "--set", "size=XXL", "-o", dir.file("x.pdf")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("size")) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file("x.pdf")));
}
