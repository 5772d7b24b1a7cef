// The extract and rotate pages, driven as a user would.

#include "app/tools/extract.h"
#include "app/tools/rotate.h"
#include "app/widgets.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "widget_lookup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// The runs go in order on one page. The prompt list is cleared before each run, so each size check
// counts only that run's messages.
TEST(ExtractPage, ChecksThenWritesInTheOrderWritten)
{
    TempDir dir;
    // The page count of 5 is what the "5 pages" label and the range check on page 9 below depend
    // on.
    const QString input = make_pdf(dir.path(), "in.pdf", 5);
    QStringList statuses;
    ExtractPage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;
    // With no input loaded, the run stops at its first check and asks exactly once, before any
    // output is chosen.
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, "Select a valid PDF file.");

    page._load_input(input);
    EXPECT_EQ(page.info_label()->text(), "5 pages");
    // The output name comes from the input: in.pdf gives in_extracted.pdf in the same folder.
    EXPECT_EQ(page.output_field()->path(), dir.file("in_extracted.pdf"));
    auto* edit_pages = named<QLineEdit>(page, "edit_pages");
    // Text that is only spaces counts as an empty page list.
    edit_pages->setText("   ");
    prompts.asked.clear();
    page._run();  // warned before any dialog or file
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, "Enter the pages to extract.");

    // Page 2 is valid and page 9 is not, so the critical message lists only 9 and nothing is
    // written.
    edit_pages->setText("2, 9");
    prompts.asked.clear();
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(prompts.asked[0].text, "These pages are not in the document (5 pages): 9");
    EXPECT_FALSE(QFileInfo::exists(dir.file("in_extracted.pdf")));

    // The order and duplicates are kept: "3, 1, 1" makes a 3-page file, and both the message and
    // the status report that count.
    edit_pages->setText("3, 1, 1");
    prompts.asked.clear();
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, "3 page(s) extracted to:\n" + dir.file("in_extracted.pdf"));
    EXPECT_EQ(read_page_count(dir.file("in_extracted.pdf")), 3);
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  3 → in_extracted.pdf"));
}

TEST(RotatePage, NormalAndPipelineRuns)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    QStringList statuses;
    RotatePage page([&](const QString& m) { statuses << m; });
    page._load_input(input);
    named<QLineEdit>(page, "edit_pages")->setText("2");
    // Index 1 of the angle list gives 180 degrees, as the rotation checks below show.
    named<QComboBox>(page, "cmb_angle")->setCurrentIndex(1);
    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    // read_rotation takes a zero-based index, so index 1 is page 2, the only page listed, while
    // page 1 stays at 0.
    EXPECT_EQ(read_rotation(dir.file("in_rotated.pdf"), 1), 180);
    EXPECT_EQ(read_rotation(dir.file("in_rotated.pdf"), 0), 0);
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  PDF → in_rotated.pdf"));

    // Compact mode on the viewer's document: the result goes to a temporary file.
    RotatePage compact([](const QString&) {});
    // No page list is set on this page, and all three pages end up rotated. Index 2 gives 270
    // degrees.
    compact.set_compact_mode(true, input);
    named<QComboBox>(compact, "cmb_angle")->setCurrentIndex(2);
    // The spy's first argument of each emission is the result path, read below as done[0][0].
    QSignalSpy done(&compact, &BasePage::pipeline_done);
    prompts.asked.clear();
    compact._run();
    EXPECT_TRUE(prompts.asked.isEmpty());
    ASSERT_EQ(done.size(), 1);
    const QString result = done[0][0].toString();
    EXPECT_EQ(QFileInfo(result).fileName(), "in_rotated.pdf");
    // The result goes to a folder other than the input's, so the user's folder gets no file.
    EXPECT_NE(QFileInfo(result).absolutePath(), dir.path());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_rotation(result, i), 270);
    // cleanup_pipeline comes last so the temporary result can still be read by the checks above.
    ASSERT_TRUE(compact.toast());
    compact.cleanup_pipeline();
}

// "1-x" fails to parse, so the run shows one critical message and writes no file.
TEST(RotatePage, RejectedPagesShowTheParserMessage)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    RotatePage page([](const QString&) {});
    page._load_input(input);
    named<QLineEdit>(page, "edit_pages")->setText("1-x");
    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_FALSE(QFileInfo::exists(dir.file("in_rotated.pdf")));
}
