// folvio-cli watermark

#include "cli_support.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

// Each page has a blue square and the stamp a red one inside its area; the pixel checked shows
// which lies on top.
TEST(CliWatermark, BeneathByDefaultAboveOnRequest)
{
    TempDir dir;
    PdfPlan doc = PdfPlan::numbered(2);
    for (PagePlan& page : doc.pages)
        page.rects.push_back({QRectF(100, 100, 100, 100), QColor(0, 0, 255)});
    const QString input = make_pdf(dir.file("in.pdf"), doc);
    PdfPlan stamp = PdfPlan::numbered(1);
    stamp.pages[0].lines = QStringList{};
    stamp.pages[0].rects.push_back({QRectF(120, 120, 40, 40), QColor(255, 0, 0)});
    const QString stamp_path = make_pdf(dir.file("stamp.pdf"), stamp);

    CliRun run = run_cli({"watermark", input, "--stamp", stamp_path, "-o", dir.file("below.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // With --pages 2 and --above only page 2 shows the red stamp over the blue; page 1 still shows
    // blue at the same pixel.
    run = run_cli({"watermark", input, "--stamp", stamp_path, "--pages", "2", "--above", "-o", dir.file("above.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(render_page_image(dir.file("below.pdf"), 1).pixelColor(140, 140), QColor(0, 0, 255));
    EXPECT_EQ(render_page_image(dir.file("above.pdf"), 1).pixelColor(140, 140), QColor(255, 0, 0));
    EXPECT_EQ(render_page_image(dir.file("above.pdf"), 0).pixelColor(140, 140), QColor(0, 0, 255));

    // A missing --stamp is a usage error; a stamp file that does not exist ends with 1, and
    // neither writes bad.pdf.
    EXPECT_EQ(run_cli({"watermark", input, "-o", dir.file("bad.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"watermark", input, "--stamp", dir.file("gone.pdf"), "-o", dir.file("bad.pdf")}).status, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("bad.pdf")));
}
