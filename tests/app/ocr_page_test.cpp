// The OCR page, driven through its widgets and public operations.

#include "app/tools/ocr.h"
#include "app/widgets.h"
#include "core/settings/i18n.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "support/fixtures_scans.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Looks up a combo box of the page by object name and returns null when none has it, which is why
// each caller checks the result with ASSERT_NE.
QComboBox* combo(OcrPage& page, const char* name)
{
    return page.findChild<QComboBox*>(QString::fromLatin1(name));
}

// Collects the texts of all items in order, so a whole combo box can be compared in one check.
QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

}  // namespace

TEST(OcrPage, LanguageListRebuiltFromTesseractsCodes)
{
    OcrPage page([](const QString&) {});
    QComboBox* lang = combo(page, "cmb_lang");
    ASSERT_NE(lang, nullptr);
    // Before Tesseract was asked: the six fixed entries, the first selected.
    EXPECT_EQ(page.lang_codes(), QStringList({"por", "eng", "por+eng", "spa", "fra", "deu"}));
    EXPECT_EQ(items(lang).first(), t("tool.ocr.lang.pt"));
    EXPECT_EQ(lang->currentIndex(), 0);

    lang->setCurrentIndex(1);  // eng
    // The answer keeps Tesseract's order and drops "osd". Known codes get a translated or language
    // name, while an unknown code such as chi_sim shows as itself, and "por+eng" is appended
    // because both "por" and "eng" are present.
    page._update_lang_combo({"eng", "osd", "ita", "por", "chi_sim"});
    EXPECT_EQ(page.lang_codes(), QStringList({"eng", "ita", "por", "chi_sim", "por+eng"}));
    EXPECT_EQ(items(lang), QStringList({t("tool.ocr.lang.en"), "Italian", t("tool.ocr.lang.pt"), "chi_sim", t("tool.ocr.lang.pt_en")}));
    // eng moves from index 1 to index 0, so the selection follows the code, not the index.
    EXPECT_EQ(page.lang_codes().value(lang->currentIndex()), "eng") << "the selected code stays selected";

    lang->setCurrentIndex(3);  // chi_sim, gone from the next answer
    // With "por" gone there is no "por+eng" entry, and since the selected chi_sim is missing, the
    // first entry is selected.
    page._update_lang_combo({"osd", "deu", "fra"});
    EXPECT_EQ(page.lang_codes(), QStringList({"deu", "fra"}));
    EXPECT_EQ(lang->currentIndex(), 0);

    // When nothing usable is left, the list falls back to eng alone.
    page._update_lang_combo({"osd"});
    EXPECT_EQ(page.lang_codes(), QStringList({"eng"}));
    EXPECT_EQ(items(lang), QStringList({t("tool.ocr.lang.en")}));
}

TEST(OcrPage, OutputNameFollowsTheFormat)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "report.v2.pdf", 2);
    OcrPage page([](const QString&) {});
    QComboBox* fmt = combo(page, "cmb_fmt");
    ASSERT_NE(fmt, nullptr);
    // Index 1 is the text format; with no input loaded there is no output name to change.
    fmt->setCurrentIndex(1);  // before any input: nothing to rename
    EXPECT_EQ(page.output_field()->path(), "");
    page._load_input(input);
    // Only the last extension is replaced: "report.v2.pdf" becomes "report.v2_ocr.txt", and each
    // change of format swaps just the extension.
    EXPECT_EQ(page.output_field()->path(), dir.file("report.v2_ocr.txt"));
    EXPECT_EQ(page.info_label()->text(), t("edit.status.pages", {{"n", 2}}));
    fmt->setCurrentIndex(0);
    EXPECT_EQ(page.output_field()->path(), dir.file("report.v2_ocr.pdf"));
    fmt->setCurrentIndex(1);
    EXPECT_EQ(page.output_field()->path(), dir.file("report.v2_ocr.txt"));
}

TEST(OcrPage, MissingTesseractGivesTheHint)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    OcrPage page([](const QString&) {});
    page._load_input(input);
    // No candidates, and PATH pointing at a folder that holds only in.pdf, leave no place to find
    // Tesseract. PATH is restored before the asserts, since a failing ASSERT returns early and
    // later tests need the real one.
    page.set_tesseract_candidates({});
    PromptRecorder prompts;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    page._run();
    qputenv("PATH", path);
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(prompts.asked[0].title, t("tool.ocr.tess_not_found"));
    EXPECT_TRUE(prompts.asked[0].text.contains("sudo apt install tesseract-ocr")) << prompts.asked[0].text.toStdString();
    // Nothing is written when Tesseract is missing.
    EXPECT_FALSE(QFileInfo::exists(dir.file("in_ocr.pdf")));
}

TEST(OcrPage, RunsOffTheGuiThreadAndCancels)
{
    TempDir dir;
    // Four pages of two text lines each, so recognition lasts long enough to be cancelled midway.
    std::vector<ScanPage> pages(4);
    for (ScanPage& p : pages)
        p.lines = {"Window stays responsive", "while pages are recognised"};
    const QString input = make_scan_pdf(dir.file("scan.pdf"), pages);
    QStringList statuses;
    OcrPage page([&](const QString& m) { statuses << m; });
    page._load_input(input);
    combo(page, "cmb_fmt")->setCurrentIndex(1);
    PromptRecorder prompts;

    // Cancel as soon as the dialog shows; the GUI thread keeps handling events meanwhile.
    int ticks = 0;
    QTimer ticker;
    // This fires every 20 ms only while the GUI thread handles events, so more than five ticks
    // during _run shows the work runs elsewhere. It cancels once the ocr_progress dialog exists
    // and five ticks have passed.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* dialog = page.findChild<QProgressDialog*>("ocr_progress"); dialog && ticks > 5)
            dialog->cancel();
    });
    ticker.start(20);
    page._run();
    ticker.stop();
    EXPECT_GT(ticks, 5);
    // A cancelled run asks nothing, reports the cancelled status and leaves only the input in the
    // folder.
    EXPECT_TRUE(prompts.asked.isEmpty());
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last(), t("progress.cancelled"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"scan.pdf"}));

    // A whole run: the language list now is Tesseract's, the result is reported.
    page._run();
    // A completed run rebuilds the language list from Tesseract's answer, with "osd" filtered out
    // as before.
    EXPECT_TRUE(page.lang_codes().contains("eng"));
    EXPECT_FALSE(page.lang_codes().contains("osd"));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    EXPECT_EQ(prompts.asked[0].text, t("tool.ocr.done", {{"path", dir.file("scan_ocr.txt")}}));
    EXPECT_TRUE(statuses.last().startsWith(QString::fromUtf8("✔  OCR → ") + dir.file("scan_ocr.txt")));
    QFile text(dir.file("scan_ocr.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // The text output separates pages with form feeds: four pages give three.
    EXPECT_EQ(text.readAll().count('\f'), 3);
}
