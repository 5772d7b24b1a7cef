// Watermarks, read back as pixels rendered by poppler and with qpdf.

#include "core/error.h"
#include "core/ops/watermark.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kGreen(0, 160, 0);

// The colour at a point (points, top-left origin) of a page rendered at 72 dpi.
QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// Three A4 pages, each with an opaque blue square from (100, 100) to (200, 200).
QString make_target(const QString& path)
{
    PdfPlan plan = PdfPlan::numbered(3);
    for (PagePlan& page : plan.pages)
        page.rects.push_back({QRectF(100, 100, 100, 100), kBlue});
    return make_pdf(path, plan);
}

// An A4 stamp: a red square from (150, 150) to (250, 250) on its first page, a green one
// elsewhere on its second page (which must never be used).
QString make_stamp(const QString& path)
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[0].lines = QStringList{};
    plan.pages[0].rects.push_back({QRectF(150, 150, 100, 100), kRed});
    plan.pages[1].lines = QStringList{};
    plan.pages[1].rects.push_back({QRectF(400, 600, 50, 50), kGreen});
    return make_pdf(path, plan);
}

}  // namespace

TEST(Watermark, BeneathAndAboveOnASetOfPagesWithoutMovingTheStamp)
{
    TempDir dir;
    const QString input = make_target(dir.file("in.pdf"));
    const QString stamp = make_stamp(dir.file("stamp.pdf"));
    for (const bool above : {false, true}) {
        const QString out = dir.file(above ? "above.pdf" : "below.pdf");
        watermark_pdf(input, stamp, "2, 2-3", above, out);
        ASSERT_EQ(read_page_count(out), 3);
        EXPECT_EQ(qpdf_check(out), "");
        EXPECT_EQ(read_page_text(out, 1), "Page 2");

        const QImage untouched = render_page_image(out, 0);
        ASSERT_FALSE(untouched.isNull());
        EXPECT_TRUE(near(pixel(untouched, 225, 225), Qt::white));
        for (const int page : {1, 2}) {
            const QImage image = render_page_image(out, page);
            ASSERT_FALSE(image.isNull());
            // Where only one of the two squares is, it shows; where they overlap, the layer decides.
            EXPECT_TRUE(near(pixel(image, 125, 125), kBlue));
            EXPECT_TRUE(near(pixel(image, 225, 225), kRed));
            EXPECT_TRUE(near(pixel(image, 175, 175), above ? kRed : kBlue)) << "above " << above;
            // Same place, same size: the stamp's edges are where they were drawn.
            EXPECT_TRUE(near(pixel(image, 247, 247), kRed));
            EXPECT_TRUE(near(pixel(image, 253, 253), Qt::white));
            EXPECT_TRUE(near(pixel(image, 247, 253), Qt::white));
            // Only the first page of the stamp file is used.
            EXPECT_TRUE(near(pixel(image, 425, 625), Qt::white));
        }
    }
}

TEST(Watermark, SmallerStampLandsNearTheLowerLeftCorner)
{
    TempDir dir;
    const QString input = make_target(dir.file("in.pdf"));
    PdfPlan small;
    PagePlan page;
    page.size = QSizeF(200, 200);
    page.lines = QStringList{};
    page.rects.push_back({QRectF(10, 10, 50, 50), kRed});  // 140 to 190 points above the bottom
    small.pages.push_back(page);
    const QString stamp = make_pdf(dir.file("small.pdf"), small);
    watermark_pdf(input, stamp, "", true, dir.file("out.pdf"));
    const QImage image = render_page_image(dir.file("out.pdf"), 0);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(pixel(image, 35, 842 - 165), kRed));
    EXPECT_TRUE(near(pixel(image, 35, 842 - 200), Qt::white));
    EXPECT_TRUE(near(pixel(image, 35, 165), Qt::white));
}

TEST(Watermark, UnusableStampOrPagesWriteNothing)
{
    use_shipped_translations();
    TempDir dir;
    const QString input = make_target(dir.file("in.pdf"));
    const QString stamp = make_stamp(dir.file("stamp.pdf"));
    const QString empty = make_pdf(dir.file("empty.pdf"), PdfPlan{});
    const QString out = dir.file("out.pdf");
    try {
        watermark_pdf(input, empty, "", false, out);
        ADD_FAILURE() << "a stamp without pages was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The watermark file has no pages.");
    }
    EXPECT_THROW(watermark_pdf(input, make_damaged_pdf(dir.file("bad.pdf")), "", false, out), Error);
    EXPECT_THROW(watermark_pdf(input, stamp, "4", false, out), Error);
    EXPECT_THROW(watermark_pdf(input, stamp, "", false, stamp), Error);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(read_page_count(stamp), 2);
}
