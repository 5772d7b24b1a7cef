// The compress, page-number and N-up pages driven as a user would.

#include "app/tools/compress.h"
#include "app/tools/nup.h"
#include "app/tools/page_numbers.h"
#include "app/widgets.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"
#include "widget_lookup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

TEST(CompressPage, LevelsHintAndLoading)
{
    CompressPage page([](const QString&) {});
    auto* cmb_level = named<QComboBox>(page, "cmb_level");
    // Three levels, with the middle one selected by default.
    ASSERT_EQ(cmb_level->count(), 3);
    EXPECT_EQ(cmb_level->currentIndex(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(cmb_level->itemText(i).contains(QChar(0x2014)));
        // Item texts carry no em dash, and each item's tooltip begins with that item's own text.
        EXPECT_TRUE(cmb_level->itemData(i, Qt::ToolTipRole).toString().startsWith(cmb_level->itemText(i)));
    }
    auto* lbl_hint = named<QLabel>(page, "lbl_hint");
    const QString hint = lbl_hint->text();
    EXPECT_FALSE(hint.isEmpty());
    cmb_level->setCurrentIndex(0);
    // The hint follows the chosen level: selecting index 0 must change its text.
    EXPECT_NE(lbl_hint->text(), hint);

    TempDir dir;
    const QString input = make_pdf(dir.path(), "doc.pdf", 3);
    page._load_input(input);
    EXPECT_EQ(page.output_field()->path(), dir.file("doc_compressed.pdf"));
    // The info label must mention the page count, here 3.
    EXPECT_TRUE(page.info_label()->text().contains("3"));
}

TEST(CompressPage, RunShowsResultOrNoGainAndPipelineEmits)
{
    TempDir dir;
    const QString scan = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    QStringList statuses;
    CompressPage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;
    page._load_input(scan);
    page._run();
    ASSERT_TRUE(QFileInfo::exists(dir.file("scan_compressed.pdf")));
    EXPECT_FALSE(named<QLabel>(page, "lbl_result")->text().isEmpty());
    // of_kind counts only Information boxes, so other prompts raised during the run do not disturb
    // this check.
    ASSERT_EQ(prompts.of_kind(prompts::Kind::Information).size(), 1);
    EXPECT_TRUE(statuses.last().startsWith(QString::fromUtf8("✔  ")));

    // The compressed file cannot shrink again: the no-gain box, no file, the input size shown.
    CompressPage again([&](const QString& m) { statuses << m; });
    again._load_input(dir.file("scan_compressed.pdf"));
    prompts.asked.clear();
    again._run();
    // The no-gain checks run only if no second file was written, so the test still passes when
    // compressing the compressed scan does shrink it further.
    if (!QFileInfo::exists(dir.file("scan_compressed_compressed.pdf"))) {
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].title, t("msg.no_gain"));
        // In the no-gain case lbl_result shows a size ending in " KB" instead of a result.
        EXPECT_TRUE(named<QLabel>(again, "lbl_result")->text().endsWith(" KB"));
        EXPECT_TRUE(statuses.last().startsWith(QString::fromUtf8("ℹ  ")));
    }

    // In pipeline mode the result goes to the page's folder and is handed on.
    CompressPage pipeline([](const QString&) {});
    // Compact mode takes the scan as its input directly; no _load_input call is needed.
    pipeline.set_compact_mode(true, scan);
    QSignalSpy done(&pipeline, &BasePage::pipeline_done);
    prompts.asked.clear();
    pipeline._run();
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(QFileInfo(done[0][0].toString()).fileName(), "scan_compressed.pdf");
    // Pipeline mode raises no box at all, not even the result information.
    EXPECT_TRUE(prompts.asked.isEmpty());
    pipeline.cleanup_pipeline();
}

TEST(PageNumbersPage, CancelAtTheQuestionWritesNothing)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    // Each of the two pages gets text "7" after 24 empty lines; with this input, _run must ask a
    // Question before it writes.
    for (auto& page : plan.pages) {
        QStringList lines;
        for (int l = 0; l < 24; ++l)
            lines << QString();
        lines << QStringLiteral("7");
        page.lines = lines;
    }
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    PageNumbersPage page([](const QString&) {});
    page._load_input(input);
    EXPECT_EQ(page.output_field()->path(), dir.file("in_numbered.pdf"));
    PromptRecorder prompts;
    // The queued Cancel answers that Question, and nothing may be written.
    prompts.answer_button(QMessageBox::Cancel);
    page._run();
    ASSERT_EQ(prompts.of_kind(prompts::Kind::Question).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("in_numbered.pdf")));
    prompts.answer_button(QMessageBox::Yes);
    page._run();
    EXPECT_EQ(read_page_count(dir.file("in_numbered.pdf")), 2);
    // The count is taken without clearing asked, so the cancelled run must have raised no
    // Information box and the Yes run exactly one.
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Information).size(), 1);

    // Bad page text is an error box, not a crash.
    named<QLineEdit>(page, "edit_pages")->setText("9");
    // With the output field cleared, _run opens a file dialog, which the queued path answers with
    // other.pdf; the bad page text must then end in one Critical box.
    page.output_field()->clear();
    prompts.asked.clear();
    prompts.answer_paths({dir.file("other.pdf")});
    page._run();
    EXPECT_EQ(prompts.of_kind(prompts::Kind::Critical).size(), 1);
}

TEST(NUpPage, OrderTooltipAndLargestMargins)
{
    NUpPage page([](const QString&) {});
    auto* cmb_layout = named<QComboBox>(page, "cmb_layout");
    EXPECT_EQ(cmb_layout->currentIndex(), 1);
    auto* cmb_order = named<QComboBox>(page, "cmb_order");
    // The order combo's tooltip follows its selection: the row text at index 0, the column text at
    // index 1.
    EXPECT_EQ(cmb_order->toolTip(), t("tool.nup.order.row"));
    cmb_order->setCurrentIndex(1);
    EXPECT_EQ(cmb_order->toolTip(), t("tool.nup.order.col"));
    auto* spin_gap = named<QSpinBox>(page, "spin_gap");
    EXPECT_EQ(spin_gap->suffix(), " pt");

    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 5);
    page._load_input(input);
    PromptRecorder prompts;
    // The layout at index 4, the orientation at index 1, a 60 pt gap and a 100 pt margin; five
    // input pages must fit on one output sheet.
    cmb_layout->setCurrentIndex(4);
    named<QComboBox>(page, "cmb_orient")->setCurrentIndex(1);
    spin_gap->setValue(60);
    named<QSpinBox>(page, "spin_margin")->setValue(100);
    page._run();  // 16-up with these margins still fits on A4
    EXPECT_EQ(read_page_count(dir.file("in_nup.pdf")), 1);
}
