// The import page, driven through its widgets and public operations.

#include "app/tools/import.h"
#include "app/widgets.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "support/fixtures_office.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Finds a descendant widget by its object name and gives null when there is none, which the
// callers guard with ASSERT before use.
template <class W>
W* child(ImportPage& page, const char* name)
{
    return page.findChild<W*>(QString::fromLatin1(name));
}

// Writes the bytes as they are and returns the path, so one call both makes a file and names it.
QString write_text(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

TEST(ImportPage, FileListFollowsTheTypeAndNamesTheOutput)
{
    TempDir dir;
    ImportPage page([](const QString&) {});
    auto* type = child<QComboBox>(page, "cmb_type");
    auto* list = child<QListWidget>(page, "file_list");
    ASSERT_TRUE(type && list);
    // The type list has eight entries, and the tests below pick types by index: 1 for images, 3
    // and 7 for the document types used with them.
    EXPECT_EQ(type->count(), 8);
    EXPECT_EQ(type->itemText(4), t("tool.import.type_pptx"));
    // InternalMove lets the user reorder files by dragging, and the list order is the order in
    // which files are converted.
    EXPECT_EQ(list->dragDropMode(), QAbstractItemView::InternalMove);

    PromptRecorder prompts;
    type->setCurrentIndex(1);
    // The answered paths need not exist, since adding only lists them. The list keeps the dialog's
    // order, b.png first.
    prompts.answer_paths({dir.file("b.png"), dir.file("a.jpg")});
    child<QPushButton>(page, "add_btn")->click();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::OpenFiles);
    EXPECT_EQ(prompts.asked[0].filter, t("file_filter.images"));
    EXPECT_EQ(page.files(), QStringList({dir.file("b.png"), dir.file("a.jpg")}));
    // The output is named after the first file added, b.png → b.pdf in its folder, not after the
    // second.
    EXPECT_EQ(page.output_field()->path(), dir.file("b.pdf"));
    // Later additions keep the output name; duplicates are allowed.
    page.add_files({dir.file("b.png")});
    EXPECT_EQ(page.files().size(), 3);
    EXPECT_EQ(page.output_field()->path(), dir.file("b.pdf"));

    // Changing the type clears the files, because the listed files belong to the old type.
    type->setCurrentIndex(3);  // another type empties the list
    EXPECT_TRUE(page.files().isEmpty());
    page.add_files({dir.file("x.docx")});
    child<QPushButton>(page, "remove_btn")->click();
    EXPECT_TRUE(page.files().isEmpty());

    // Nothing to convert: a warning, and no dialog.
    prompts.asked.clear();
    // With an empty list the run warns and returns, so no save dialog is shown.
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_EQ(prompts.asked[0].text, t("tool.import.select_file"));
}

TEST(ImportPage, ConvertsInListOrderAndReportsFailuresByFile)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    QStringList statuses;
    ImportPage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;
    // Index 7 is the type used here for the .epub file.
    child<QComboBox>(page, "cmb_type")->setCurrentIndex(7);
    page.add_files({dir.file("book.epub")});
    // Setting the output path ahead of time means the run needs no save dialog, so its only prompt
    // is the done box.
    page.output_field()->set_path(dir.file("book_out.pdf"));
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    EXPECT_EQ(prompts.asked[0].text, t("tool.import.done", {{"path", dir.file("book_out.pdf")}}));
    EXPECT_EQ(child<QLabel>(page, "lbl_result")->text(), QStringLiteral("  → book_out.pdf"));
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  PDF → ") + dir.file("book_out.pdf"));
    // The fixture book has three chapters, and each becomes one page.
    EXPECT_EQ(read_page_count(dir.file("book_out.pdf")), 3);  // one page per chapter

    // A damaged second file: the error names it, the earlier result stays untouched.
    const QByteArray before = [&] {
        QFile f(dir.file("book_out.pdf"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    write_text(dir.file("broken.epub"), "not a zip at all");
    // The list now holds book.epub and then broken.epub. The failure comes from the second file,
    // and the error text starts with that file's path.
    page.add_files({dir.file("broken.epub")});
    prompts.asked.clear();
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(prompts.asked[0].title, t("msg.error"));
    EXPECT_TRUE(prompts.asked[0].text.startsWith(dir.file("broken.epub"))) << prompts.asked[0].text.toStdString();
    // After a failure the result label is emptied rather than left naming the earlier output.
    EXPECT_TRUE(child<QLabel>(page, "lbl_result")->text().isEmpty());
    QFile f(dir.file("book_out.pdf"));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
}

TEST(ImportPage, RunsOffTheGuiThreadCannotStartTwiceAndCancels)
{
    TempDir dir;
    QByteArray text;
    // About 200,000 lines give the conversion enough work that the 20 ms timer fires several times
    // before it ends.
    for (int i = 0; i < 200000; ++i)
        text += "A fairly ordinary line of text that keeps the layout busy for a while.\n";
    const QString big = write_text(dir.file("big.txt"), text);
    QStringList statuses;
    ImportPage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;
    page.add_files({big});
    page.output_field()->set_path(dir.file("big.pdf"));

    // The timer callbacks run while _run is still going, which shows that _run keeps handling
    // events until the run ends.
    int ticks = 0;
    bool second_start_ignored = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        auto* dialog = page.findChild<QProgressDialog*>("import_progress");
        // Ticks that come before the progress dialog exists are counted but do nothing else.
        if (!dialog)
            return;
        // On tick 2 a second start is tried. It must return without making a second progress
        // dialog.
        if (ticks == 2) {
            EXPECT_TRUE(page.running());
            EXPECT_FALSE(page.action_button()->isEnabled());
            page._run();  // returns at once: one run at a time
            second_start_ignored = page.findChildren<QProgressDialog*>("import_progress").size() == 1;
        }
        // From tick 4 on, each tick cancels the dialog until the run stops and _run returns.
        if (ticks > 3)
            dialog->cancel();
    });
    ticker.start(20);
    page._run();
    ticker.stop();
    EXPECT_TRUE(second_start_ignored);
    EXPECT_GT(ticks, 3);
    EXPECT_FALSE(page.running());
    EXPECT_TRUE(page.action_button()->isEnabled());
    EXPECT_TRUE(prompts.asked.isEmpty());
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), t("progress.cancelled"));
    // Including hidden files shows that cancelling leaves no partial output or hidden temporary
    // file beside the input.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.txt"}));
}

TEST(ImportPage, WheelOverTheTypeScrollsTheFormUntilTheListHasFocus)
{
    TempDir dir;
    ImportPage page([](const QString&) {});
    page.resize(400, 300);
    page.show();
    auto* type = child<QComboBox>(page, "cmb_type");
    ASSERT_TRUE(type);
    // The files are there because changing the type empties the list, so a wheel that changed the
    // type would show up in the file count.
    page.add_files({dir.file("a.txt"), dir.file("b.txt")});
    const int before = type->currentIndex();
    auto wheel_down = [&] {
        // An angle delta of (0, -120) is one wheel notch downward, aimed at a point inside the
        // drop-down.
        QWheelEvent event(QPointF(5, 5), type->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(type, &event);
    };
    wheel_down();
    EXPECT_EQ(type->currentIndex(), before) << "an unfocused drop-down keeps its choice";
    EXPECT_EQ(page.files().size(), 2) << "and the file list stays";
    // With StrongFocus the drop-down takes focus from a click or Tab but not from the wheel, so
    // the wheel passes on to the form.
    EXPECT_EQ(type->focusPolicy(), Qt::StrongFocus);
    type->setFocus();
    QApplication::processEvents();
    // On some platforms setFocus does not take effect without an active window, so the focused
    // case is checked only when focus was gained.
    if (type->hasFocus()) {
        wheel_down();
        EXPECT_NE(type->currentIndex(), before) << "with the focus the wheel chooses";
    }
}
