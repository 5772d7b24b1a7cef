// folvio-cli render and search, checked against MuPDF's own tool and the core search.

#include "cli_support.h"
#include "core/mupdf/document.h"
#include "core/mupdf/search.h"
#include "support/fixtures.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace mu = folvio::mu;
using namespace folvio::testing;

namespace {

// Page 1 is 200 × 100 points with no text, a red square over its left half and a note at (150,
// 10); page 2 holds two lines that both contain "find me" in different case.
PdfPlan sample()
{
    PdfPlan plan;
    PagePlan first;
    first.size = QSizeF(200, 100);
    first.lines = QStringList{};
    first.rects = {{QRectF(0, 0, 100, 100), QColor(255, 0, 0)}};
    first.notes = {{QRectF(150, 10, 20, 20), QStringLiteral("note")}};
    PagePlan second;
    second.lines = QStringList{"Find me", "and find ME again"};
    plan.pages = {first, second};
    return plan;
}

}  // namespace

TEST(ViewerCli, RenderWritesThePageAtTheAskedResolution)
{
    TempDir dir;
    const QString input = make_pdf(dir.file("doc.pdf"), sample());
    // At 144 dpi each point is 2 pixels, so 200 × 100 points give 400 × 200; pixel (50, 100) is
    // point (25, 50) inside the red square, and (250, 150) is point (125, 75), outside square and
    // note, so white.
    const CliRun run = run_cli({"render", input, "--page", "1", "--dpi", "144", "-o", dir.file("p1.png")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage image(dir.file("p1.png"));
    ASSERT_EQ(image.size(), QSize(400, 200));
    EXPECT_EQ(image.pixelColor(50, 100), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(250, 150), QColor(255, 255, 255));

    // The same pixels as MuPDF's own tool, annotations included.
    if (!QStandardPaths::findExecutable("mutool").isEmpty()) {
        QProcess mutool;
        mutool.start("mutool", {"draw", "-q", "-r", "144", "-o", dir.file("m1.png"), input, "1"});
        ASSERT_TRUE(mutool.waitForFinished(60000));
        const QImage reference = QImage(dir.file("m1.png")).convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32) == reference);
    }
    // Without annotations the note is gone; night mode inverts.
    ASSERT_EQ(run_cli({"render", input, "--page", "1", "--dpi", "144", "--no-annotations", "--night", "-o", dir.file("n1.png")}).status, 0);
    const QImage night(dir.file("n1.png"));
    EXPECT_EQ(night.pixelColor(50, 100), QColor(0, 255, 255));
    EXPECT_EQ(night.pixelColor(320, 40), QColor(0, 0, 0));
    EXPECT_NE(image.pixelColor(320, 40), QColor(255, 255, 255));  // the note's icon

    // Usage errors and failures.
    EXPECT_EQ(run_cli({"render", input, "-o", dir.file("x.png")}).status, 2);  // no page
    // Page 0, a negative dpi and a missing output are usage errors; a page past the end ends with
    // 1 and names both the page asked for and the count.
    EXPECT_EQ(run_cli({"render", input, "--page", "0", "-o", dir.file("x.png")}).status, 2);
    EXPECT_EQ(run_cli({"render", input, "--page", "1", "--dpi", "-3", "-o", dir.file("x.png")}).status, 2);
    EXPECT_EQ(run_cli({"render", input, "--page", "1"}).status, 2);  // no output
    const CliRun beyond = run_cli({"render", input, "--page", "3", "-o", dir.file("x.png")});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(beyond.err.contains("The document has no page 3 (it has 2).")) << beyond.err.toStdString();
    EXPECT_EQ(run_cli({"render", make_damaged_pdf(dir.file("bad.pdf")), "--page", "1", "-o", dir.file("x.png")}).status, 1);
}

TEST(ViewerCli, SearchPrintsEveryHitWithItsRectangle)
{
    TempDir dir;
    const QString input = make_pdf(dir.file("doc.pdf"), sample());
    // The padded query is trimmed; each hit prints as "page left top right bottom" with page 2,
    // matched within 0.01 to the core search, which is asked for page index 1.
    const CliRun run = run_cli({"search", input, "  find me "});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    const QList<QRectF> expected = mu::search_page(mu::open_document(input), 1, "find me");
    ASSERT_EQ(lines.size(), expected.size());
    ASSERT_EQ(lines.size(), 2);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(' ');
        ASSERT_EQ(f.size(), 5) << lines[i].toStdString();
        EXPECT_EQ(f[0], "2");
        EXPECT_NEAR(f[1].toDouble(), expected[i].left(), 0.01);
        EXPECT_NEAR(f[2].toDouble(), expected[i].top(), 0.01);
        EXPECT_NEAR(f[3].toDouble(), expected[i].right(), 0.01);
        EXPECT_NEAR(f[4].toDouble(), expected[i].bottom(), 0.01);
    }
    // No hits is not an error: status 0 and no output; a query of only spaces is a usage error.
    const CliRun none = run_cli({"search", input, "absent"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_EQ(run_cli({"search", input, "   "}).status, 2);

    PdfPlan locked = sample();
    locked.encryption = Encryption::Aes256;
    locked.user_password = "secret";
    locked.owner_password = "owner";
    const QString enc = make_pdf(dir.file("locked.pdf"), locked);
    EXPECT_EQ(run_cli({"search", enc, "find"}).status, 1);
    // Without a password the encrypted file fails with 1; "-" reads the password from standard
    // input, here given as "secret" and a newline.
    const CliRun opened = run_cli({"search", enc, "find", "--password", "-"}, "secret\n");
    EXPECT_EQ(opened.status, 0) << opened.err.toStdString();
    EXPECT_EQ(opened.out.split('\n', Qt::SkipEmptyParts).size(), 2);
}

TEST(ViewerCli, RenderReportsAPageTooLargeToDrawAndWritesNothing)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "a4.pdf", 1);
    // 2400 dpi makes the page too large to draw: status 1, the message, and no PNG left behind.
    const CliRun run = run_cli({"render", input, "--page", "1", "--dpi", "2400", "-o", dir.file("page.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("Page 1 is too large to draw.")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("page.png")));
}
