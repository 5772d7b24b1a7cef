// A refusal is one line in the user's words; what the PDF library said follows only with
// --verbose, marked as detail.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

namespace {

// Empty pieces are dropped, so a trailing newline does not count as a line.
QStringList lines_of(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One page whose content is split over two streams, the first of which does not inflate.
QString make_split_damaged_content_pdf(const QString& path)
{
    // Objects are listed in order, so the stream that claims FlateDecode but holds plain bytes is
    // object 4, as the expected detail line says. The second stream's /Length is computed from its
    // text, so only the first stream is broken.
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Second part) Tj ET";
    return make_raw_pdf(path, {
                                  "<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [4 0 R 5 0 R] "
                                  "/Resources << /Font << /F1 6 0 R >> >> >>",
                                  "<< /Length 12 /Filter /FlateDecode >>\nstream\nnot deflated\nendstream",
                                  "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              });
}

}  // namespace

TEST(CliMessages, ARefusalIsOneLineAndTheLibrarysWordsComeWithVerbose)
{
    TempDir dir;
    const QString cycle = make_page_tree_cycle_pdf(dir.file("cycle.pdf"));
    const QString garbage = make_damaged_pdf(dir.file("garbage.pdf"));
    // Each case gives the arguments, the text the single plain line must contain, and the library
    // text the detail line must contain. An empty library text matches any detail.
    const struct {
        const char* what;
        QStringList args;
        const char* plain;    // in the one line
        const char* library;  // in the detail line
    } cases[] = {
        {"render of a page tree cycle",
         {"render", cycle, "--page", "1", "-o", dir.file("page.png")},
         "cycle.pdf is damaged",
         "cycle in page tree"},
        {"search of a page tree cycle", {"search", cycle, "word"}, "cycle.pdf is damaged", "cycle in page tree"},
        {"rotate of a file no engine reads", {"rotate", garbage, "--angle", "90", "-o", dir.file("r.pdf")}, "garbage.pdf is damaged", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun quiet = run_cli(c.args);
        // Without --verbose, a failure (1) prints exactly one line, without the word detail.
        EXPECT_EQ(quiet.status, 1);
        const QStringList said = lines_of(quiet.err);
        ASSERT_EQ(said.size(), 1) << quiet.err.toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String(c.plain))) << said[0].toStdString();
        EXPECT_FALSE(quiet.err.contains(QLatin1String("detail"))) << quiet.err.toStdString();

        // --verbose keeps the same first line and adds exactly one more, which starts with
        // "folvio-cli: detail: ".
        const CliRun verbose = run_cli(QStringList(c.args) << QStringLiteral("--verbose"));
        EXPECT_EQ(verbose.status, 1);
        const QStringList told = lines_of(verbose.err);
        ASSERT_EQ(told.size(), 2) << verbose.err.toStdString();
        EXPECT_EQ(told[0], said[0]);
        EXPECT_TRUE(told[1].startsWith(QLatin1String("folvio-cli: detail: "))) << told[1].toStdString();
        EXPECT_TRUE(told[1].contains(QLatin1String(c.library))) << told[1].toStdString();
    }
    // No failing case writes its output file.
    EXPECT_FALSE(QFileInfo::exists(dir.file("page.png")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("r.pdf")));
}

TEST(CliMessages, NUpRefusesAPageWithDamagedSplitContentInPlainWords)
{
    TempDir dir;
    const QString input = make_split_damaged_content_pdf(dir.file("split.pdf"));
    // nup refuses the page: the plain line names the page and the file, and the detail line names
    // the undecodable stream by its object reference.
    const CliRun run = run_cli({"nup", input, "-o", dir.file("sheets.pdf"), "--verbose"});
    EXPECT_EQ(run.status, 1);
    const QStringList said = lines_of(run.err);
    ASSERT_EQ(said.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(said[0].startsWith(QLatin1String("folvio-cli: Page 1 of ")) && said[0].contains(QLatin1String("split.pdf is damaged")))
        << said[0].toStdString();
    EXPECT_EQ(said[1], QStringLiteral("folvio-cli: detail: content stream 4 0 R cannot be decoded"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("sheets.pdf")));
    // The page tools that copy pages keep such a page as it is.
    const CliRun rotate = run_cli({"rotate", input, "--angle", "90", "-o", dir.file("turned.pdf")});
    // rotate succeeds (0) but still warns on standard error that it kept the damaged content.
    EXPECT_EQ(rotate.status, 0) << rotate.err.toStdString();
    EXPECT_TRUE(rotate.err.contains(QLatin1String("damaged content copied as it is"))) << rotate.err.toStdString();
}
