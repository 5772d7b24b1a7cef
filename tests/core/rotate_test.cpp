// Rotation, read back with qpdf.

#include "core/error.h"
#include "core/ops/rotate.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// Each page starts at a different rotation so that every wrap-around is checked. For example, page
// 4 at 270 plus 180 gives 450 % 360 = 90.
TEST(Rotate, AngleAddsToTheExistingRotation)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(4);
    const int existing[] = {0, 90, 180, 270};
    for (int i = 0; i < 4; ++i)
        plan.pages[size_t(i)].rotation = existing[i];
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    for (const int angle : {90, 180, 270}) {
        const QString out = dir.file(QStringLiteral("out%1.pdf").arg(angle));
        // An empty page string is expected to select every page, since all four pages are checked
        // for the turn.
        rotate_pdf(input, "", angle, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read_rotation(out, i), (existing[i] + angle) % 360) << "page " << i << " + " << angle;
    }
    // 90 + 270 is a full turn: upright again.
    EXPECT_EQ(read_rotation(dir.file("out270.pdf"), 1), 0);
}

TEST(Rotate, ChosenPagesTurnOnceAndTheDocumentStaysWhole)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.info = {{"Title", "Report"}};
    plan.outline = {{"Second", 1, {}}};
    plan.pages[2].fields.push_back(FormField{FormField::Kind::Text, "name", "Ada"});
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString out = dir.file("out.pdf");
    // Spaces and a repeated page number still turn page 2 only once: 90, not 180.
    rotate_pdf(input, " 2, 2 ", 90, out);
    ASSERT_EQ(read_page_count(out), 3);
    EXPECT_EQ(read_rotation(out, 0), 0);
    EXPECT_EQ(read_rotation(out, 1), 90);
    EXPECT_EQ(read_rotation(out, 2), 0);
    // startsWith is used because page 3 also carries a form field, so its text may hold more than
    // the page label.
    EXPECT_TRUE(read_page_text(out, 2).startsWith("Page 3"));
    EXPECT_EQ(read_info(out, "Title"), "Report");
    EXPECT_EQ(qpdf_check(out), "");
}

TEST(Rotate, BadAngleOrPagesWriteNothing)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    const QString out = dir.file("out.pdf");
    // 45 is not a quarter turn, page "3" is beyond two pages, and the output equals the input. All
    // three are refused, so out.pdf never appears and the input stays upright.
    EXPECT_THROW(rotate_pdf(input, "", 45, out), Error);
    EXPECT_THROW(rotate_pdf(input, "3", 90, out), Error);
    EXPECT_THROW(rotate_pdf(input, "", 90, input), Error);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(read_rotation(input, 0), 0);
}
