// The watermark page, driven as a user would.

#include "app/tools/watermark.h"
#include "app/widgets.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"
#include "widget_lookup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// The layer box offers exactly two choices in a fixed order, and then each missing input stops a
// run with its own prompt.
TEST(WatermarkPage, LayerChoicesAndChecks)
{
    TempDir dir;
    WatermarkPage page([](const QString&) {});
    auto* cmb_layer = named<QComboBox>(page, "cmb_layer");
    ASSERT_EQ(cmb_layer->count(), 2);
    EXPECT_EQ(cmb_layer->itemText(0), "Behind");
    EXPECT_EQ(cmb_layer->itemText(1), "On top");
    EXPECT_EQ(cmb_layer->itemData(1, Qt::ToolTipRole).toString(), "On top (the watermark covers the page content)");

    // Three runs give three prompts. The first has no input file. The second has an input but no
    // watermark. The third names a watermark file that does not exist, and it gets the same prompt
    // as an empty field.
    PromptRecorder prompts;
    page._run();
    page._load_input(make_pdf(dir.path(), "doc.pdf", 2));
    // Loading the input fills the output path next to it: doc.pdf becomes doc_watermark.pdf.
    EXPECT_EQ(page.output_field()->path(), dir.file("doc_watermark.pdf"));
    page._run();
    page.watermark_field()->set_path(dir.file("missing.pdf"));
    page._run();
    ASSERT_EQ(prompts.asked.size(), 3);
    EXPECT_EQ(prompts.asked[0].text, "Select the PDF file to watermark.");
    EXPECT_EQ(prompts.asked[1].text, "Select the watermark PDF file.");
    EXPECT_EQ(prompts.asked[2].text, "Select the watermark PDF file.");
}

TEST(WatermarkPage, StampsOnTopOfTheChosenPages)
{
    TempDir dir;
    PdfPlan doc = PdfPlan::numbered(2);
    // Each page gets a blue square covering 100–200, and the stamp's red square at 120–160 sits
    // inside it.
    for (PagePlan& page : doc.pages)
        page.rects.push_back({QRectF(100, 100, 100, 100), QColor(0, 0, 255)});
    const QString input = make_pdf(dir.file("doc.pdf"), doc);
    PdfPlan stamp = PdfPlan::numbered(1);
    // The stamp has no text lines, so the red square is its only content.
    stamp.pages[0].lines = QStringList{};
    stamp.pages[0].rects.push_back({QRectF(120, 120, 40, 40), QColor(255, 0, 0)});
    QStringList statuses;
    WatermarkPage page([&](const QString& m) { statuses << m; });
    page._load_input(input);
    page.watermark_field()->set_path(make_pdf(dir.file("stamp.pdf"), stamp));
    // The page list "2" selects only the second page, and layer index 1 is "On top".
    named<QLineEdit>(page, "edit_pages")->setText("2");
    named<QComboBox>(page, "cmb_layer")->setCurrentIndex(1);
    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, "Watermark applied:\n" + dir.file("doc_watermark.pdf"));
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  → doc_watermark.pdf"));
    const QImage first = render_page_image(dir.file("doc_watermark.pdf"), 0);
    const QImage second = render_page_image(dir.file("doc_watermark.pdf"), 1);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // The first page was not chosen, so it keeps its blue. On the second page the red stamp lies
    // over the blue.
    EXPECT_EQ(first.pixelColor(140, 140), QColor(0, 0, 255));
    EXPECT_EQ(second.pixelColor(140, 140), QColor(255, 0, 0));
}
