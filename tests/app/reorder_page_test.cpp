// The reorder page, driven as a user would.

#include "app/tools/reorder.h"
#include "app/widgets.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "widget_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// The steps build on each other: the empty-page checks come before anything is loaded, the edits
// before the run, and the final _reset must bring back all four pages of the loaded file, not the
// three left after the edits.
TEST(ReorderPage, LoadEditAndRun)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 4);
    QStringList statuses;
    ReorderPage page([&](const QString& m) { statuses << m; });
    // The recorder has no answers queued, so every box raised below gets its no/cancel answer.
    PromptRecorder prompts;
    page._reset();  // nothing loaded: nothing happens
    auto* lst = named<QListWidget>(page, "lst");
    EXPECT_EQ(lst->count(), 0);
    // With nothing loaded, _run raises exactly one box, asking for a file, and writes nothing.
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, "Open a PDF file first.");

    // auto_load must fill the input field without it emitting path_changed: zero signals are
    // expected.
    QSignalSpy input_reports(page.input_field(), &DropFileEdit::path_changed);
    page.auto_load(input);
    EXPECT_EQ(input_reports.size(), 0);
    EXPECT_EQ(page.info_label()->text(), "4 pages");
    // The output name is derived from the input in its own folder: in.pdf becomes
    // in_reordered.pdf.
    EXPECT_EQ(page.output_field()->path(), dir.file("in_reordered.pdf"));
    ASSERT_EQ(lst->count(), 4);
    // Rows are zero-based and labels one-based, so row 2 reads "Page 3".
    EXPECT_EQ(lst->item(2)->text(), "Page 3");

    // _up keeps the moved page selected, so _del then removes page 4 at its new row 2, not page 3.
    lst->setCurrentRow(3);
    page._up();   // 1 2 4 3
    page._del();  // removes the current row (4): 1 2 3
    lst->setCurrentRow(0);
    page._dn();  // 2 1 3
    // order() gives zero-based page indices: the displayed order 2 1 3 is {1, 0, 2}.
    EXPECT_EQ(page.order(), QList<int>({1, 0, 2}));
    // Cleared so that the run's single box is checked on its own.
    prompts.asked.clear();
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    EXPECT_EQ(prompts.asked[0].text, "Pages reordered:\n" + dir.file("in_reordered.pdf"));
    const QString out = dir.file("in_reordered.pdf");
    ASSERT_EQ(read_page_count(out), 3);
    EXPECT_EQ(read_page_text(out, 0), "Page 2");
    EXPECT_EQ(read_page_text(out, 2), "Page 3");
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  → in_reordered.pdf"));

    page._reset();
    EXPECT_EQ(page.order(), QList<int>({0, 1, 2, 3}));
}

TEST(ReorderPage, PipelineRunEmitsTheTemporaryResult)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 3);
    ReorderPage page([](const QString&) {});
    page.set_compact_mode(true, input);
    EXPECT_FALSE(page.input_field()->isVisibleTo(&page));
    // Moving row 2 up gives pages 1 3 2, so the result's page index 1 must read "Page 3".
    named<QListWidget>(page, "lst")->setCurrentRow(2);
    page._up();
    PromptRecorder prompts;
    // The spy must exist before _run, which emits pipeline_done from inside the call.
    QSignalSpy done(&page, &BasePage::pipeline_done);
    page._run();
    EXPECT_TRUE(prompts.asked.isEmpty());
    ASSERT_EQ(done.size(), 1);
    const QString result = done[0][0].toString();
    EXPECT_EQ(QFileInfo(result).fileName(), "in_reordered.pdf");
    // In compact mode the result keeps the usual file name but lands in a folder whose path
    // contains "folvio-", and nothing is written next to the input.
    EXPECT_TRUE(QFileInfo(result).absolutePath().contains("folvio-"));
    EXPECT_EQ(read_page_text(result, 1), "Page 3");
    EXPECT_FALSE(QFileInfo::exists(dir.file("in_reordered.pdf")));
    // Called only after the result has been read, since the result lives in the pipeline folder.
    page.cleanup_pipeline();
}

TEST(ReorderPage, FailedLoadForgetsThePreviousDocument)
{
    TempDir dir;
    const QString good = make_pdf(dir.path(), "good.pdf", 2);
    const QString bad = make_damaged_pdf(dir.file("bad.pdf"));
    ReorderPage page([](const QString&) {});
    // A good file is loaded first so the test can show that the failed second load discards it.
    page._load_input(good);
    page._load_input(bad);
    EXPECT_TRUE(page.info_label()->text().startsWith("Could not read the file: "));
    EXPECT_EQ(named<QListWidget>(page, "lst")->count(), 0);
    PromptRecorder prompts;
    page._run();  // must not write good.pdf's pages as bad_reordered.pdf
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_FALSE(QFileInfo::exists(dir.file("bad_reordered.pdf")));
}
