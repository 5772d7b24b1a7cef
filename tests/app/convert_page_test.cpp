// The conversion page, driven through its widgets and public operations.

#include "app/tools/convert.h"
#include "app/widgets.h"
#include "core/convert/convert.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Widgets are looked up by object name; null means the page has no child of that name, which the
// tests assert against.
QComboBox* combo(ConvertPage& page, const char* name)
{
    return page.findChild<QComboBox*>(QString::fromLatin1(name));
}

// isVisibleTo asks relative to the page, so the answer holds whether or not the page is on screen;
// a null widget counts as hidden.
bool shown(ConvertPage& page, QWidget* widget)
{
    return widget && widget->isVisibleTo(&page);
}

// Files only, sorted by name, so lists compare the same whatever order the directory returns.
QStringList files(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

}  // namespace

TEST(ConvertPage, FormatSwitchShowsTheRightSectionAndNamesTheOutput)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "report.pdf", 3);
    ConvertPage page([](const QString&) {});
    QComboBox* format = combo(page, "cmb_format");
    QComboBox* dpi = combo(page, "cmb_dpi");
    ASSERT_TRUE(format && dpi);
    // Entries 0 to 7 are PNG, JPEG, DOCX, TXT, PPTX, XLSX, HTML and EPUB, as the tests below index
    // them.
    ASSERT_EQ(format->count(), 8);
    EXPECT_EQ(format->itemText(0), t("tool.convert.png"));
    EXPECT_EQ(format->itemText(7), t("tool.convert.epub"));
    EXPECT_EQ(format->currentIndex(), 0);
    // Index 1 of the resolution list is 150 DPI, the value the next test's first status reports.
    EXPECT_EQ(dpi->currentIndex(), 1);
    auto* dpi_box = page.findChild<QGroupBox*>("_grp_dpi");
    // PNG at start: the resolution and the folder section show, the file section does not.
    EXPECT_TRUE(shown(page, dpi_box));
    EXPECT_TRUE(shown(page, page.folder_field()));
    EXPECT_FALSE(shown(page, page.file_field()));

    page._load_input(input);
    EXPECT_EQ(page.input_field()->path(), input);
    EXPECT_TRUE(page.info_label()->text().startsWith("3 pages")) << page.info_label()->text().toStdString();
    // Loading sets the folder to the input's own folder, while the file field stays empty as long
    // as an image format is chosen.
    EXPECT_EQ(QDir(page.folder_field()->path()), QDir(dir.path()));
    EXPECT_EQ(page.file_field()->path(), "");

    format->setCurrentIndex(2);  // DOCX
    // A single-file format names the output after the input with the format's extension:
    // report.pdf becomes report.docx.
    EXPECT_EQ(page.file_field()->path(), dir.file("report.docx"));
    EXPECT_FALSE(shown(page, dpi_box));
    EXPECT_FALSE(shown(page, page.folder_field()));
    EXPECT_TRUE(shown(page, page.file_field()));
    format->setCurrentIndex(3);  // TXT
    EXPECT_EQ(page.file_field()->path(), dir.file("report.txt"));
    format->setCurrentIndex(1);  // JPEG
    EXPECT_TRUE(shown(page, dpi_box));
    EXPECT_TRUE(shown(page, page.folder_field()));

    // A damaged input says so in the information label.
    QFile bad(dir.file("bad.pdf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("%PDF-1.7\nnothing here\n");
    bad.close();
    page._load_input(dir.file("bad.pdf"));
    // With an empty e the translated error text is only its fixed prefix, so the label matches
    // whatever message the reader gave.
    EXPECT_TRUE(page.info_label()->text().startsWith(t("tool.split.error_info", {{"e", ""}}))) << page.info_label()->text().toStdString();
}

TEST(ConvertPage, ConvertsToEveryFormatAndReports)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "report.pdf", 3);
    QStringList statuses;
    ConvertPage page([&](const QString& m) { statuses << m; });
    page._load_input(input);
    auto* result = page.findChild<QLabel*>("lbl_result");
    ASSERT_NE(result, nullptr);
    PromptRecorder prompts;

    // The images go to a folder that does not exist yet; the run creates it and numbers pages with
    // three digits.
    page.folder_field()->set_path_silently(dir.file("pages"));
    page._run();
    EXPECT_EQ(files(dir.file("pages")), QStringList({"page_001.png", "page_002.png", "page_003.png"}));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].title, t("msg.done"));
    EXPECT_EQ(prompts.asked[0].text, t("tool.convert.done_images", {{"n", 3}, {"folder", dir.file("pages")}}));
    EXPECT_EQ(statuses.first(), QString::fromUtf8("→ PNG @ 150 DPI…"));
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  3 images"));
    EXPECT_EQ(result->text(), QString::fromUtf8("  3 → ") + dir.file("pages"));

    const char* names[] = {"docx", "txt", "pptx", "xlsx", "html", "epub"};
    const char* upper[] = {"DOCX", "TXT", "PPTX", "XLSX", "HTML", "EPUB"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        prompts.asked.clear();
        statuses.clear();
        combo(page, "cmb_format")->setCurrentIndex(2 + i);
        EXPECT_EQ(result->text(), "") << "the last result named a file of another format";
        const QString out = dir.file(QStringLiteral("report.%1").arg(QLatin1String(names[i])));
        EXPECT_EQ(page.file_field()->path(), out);
        page._run();
        EXPECT_TRUE(QFileInfo(out).size() > 0);
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
        // CONVERT_FORMATS is indexed like the combo box, so entry 2 + i holds the done text of the
        // format just chosen.
        const QString done_key = QString::fromLatin1(CONVERT_FORMATS[size_t(2 + i)].done_key);
        EXPECT_EQ(prompts.asked[0].text, t(done_key, {{"path", out}}));
        EXPECT_EQ(statuses.first(), QString::fromUtf8("→ %1…").arg(QLatin1String(upper[i])));
        EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  %1 → %2").arg(QLatin1String(upper[i]), out));
        EXPECT_EQ(result->text(), QString::fromUtf8("  → report.%1").arg(QLatin1String(names[i])));
    }
}

TEST(ConvertPage, CancelKeepsWrittenImagesAndLeavesNoPartialFile)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "long.pdf", 40);
    QStringList statuses;
    ConvertPage page([&](const QString& m) { statuses << m; });
    page._load_input(input);
    combo(page, "cmb_dpi")->setCurrentIndex(2);  // 300 dpi: slow enough to cancel midway
    page.folder_field()->set_path_silently(dir.file("pages"));
    PromptRecorder prompts;

    int ticks = 0;
    bool second_start_ignored = false;
    QTimer ticker;
    // The timer fires while _run has not returned, so _run keeps the event loop going during the
    // conversion; the slot acts only while the progress dialog exists and a run is in progress.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        auto* dialog = page.findChild<QProgressDialog*>("convert_progress");
        if (!dialog || !page.running())
            return;
        if (++ticks == 2) {
            // A second start while one runs does nothing (no box, no second dialog).
            page._run();
            second_start_ignored = prompts.asked.isEmpty() && page.findChildren<QProgressDialog*>().size() == 1;
        }
        // Cancelling once two images are on disk puts the kept count between 2 and 39.
        if (QDir(dir.file("pages")).entryList(QDir::Files).size() >= 2)
            dialog->cancel();
    });
    ticker.start(10);
    page._run();
    ticker.stop();
    EXPECT_TRUE(second_start_ignored);
    const int kept = int(files(dir.file("pages")).size());
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 40);
    for (const QString& name : files(dir.file("pages")))
        EXPECT_TRUE(name.startsWith("page_") && name.endsWith(".png")) << name.toStdString() << " (no temporary file is left)";
    EXPECT_EQ(statuses.last(), t("progress.cancelled"));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, t("tool.convert.images_kept", {{"n", kept}, {"folder", dir.file("pages")}}));

    // A cancelled single-file conversion leaves nothing.
    prompts.asked.clear();
    combo(page, "cmb_format")->setCurrentIndex(4);  // PPTX: renders every page
    // The first slot stays connected and also cancels now, since the pages folder still holds its
    // images; either one stops the PPTX run.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (auto* dialog = page.findChild<QProgressDialog*>("convert_progress"); dialog && page.running())
            dialog->cancel();
    });
    ticker.start(10);
    page._run();
    ticker.stop();
    EXPECT_FALSE(QFileInfo::exists(dir.file("long.pptx")));
    EXPECT_EQ(files(dir.path()), QStringList({"long.pdf"}));
    // A cancelled single-file run shows no box at all, unlike the image run, which reports the
    // images it kept.
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(statuses.last(), t("progress.cancelled"));
}

TEST(ConvertPage, FailuresShowTheErrorBoxAndWriteNothing)
{
    TempDir dir;
    ConvertPage page([](const QString&) {});
    PromptRecorder prompts;

    // With no input loaded the run stops at a warning before any file is touched.
    page._run();  // no input
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_EQ(prompts.asked[0].text, t("msg.select_valid_pdf"));

    // A damaged PDF.
    prompts.asked.clear();
    const QString bad = make_damaged_pdf(dir.file("bad.pdf"));
    page._load_input(bad);
    combo(page, "cmb_format")->setCurrentIndex(2);
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(prompts.asked[0].title, t("msg.error"));
    // Only the damaged input remains: the failed conversion leaves neither output nor partial file
    // beside it.
    EXPECT_EQ(files(dir.path()), QStringList({"bad.pdf"}));
    EXPECT_EQ(page.findChild<QLabel*>("lbl_result")->text(), "");

    // The disk fills up while the output is written (a file-size limit, which holds for root
    // too): the existing file at the destination stays as it was and nothing else is left.
    prompts.asked.clear();
    const QString input = make_pdf(dir.path(), "good.pdf", 2);
    page._load_input(input);
    const QString out = dir.file("good.docx");
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit drops to 300 bytes, so the saved limits can be set back afterwards.
    small.rlim_cur = 300;
    setrlimit(RLIMIT_FSIZE, &small);
    page._run();
    // Restored before any assertion, so a failing ASSERT cannot leave the limit in force for later
    // tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(files(dir.path()), QStringList({"bad.pdf", "good.docx", "good.pdf"}));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old contents");
}
