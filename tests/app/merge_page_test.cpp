// The merge page, driven as a user would.

#include "app/tools/merge.h"
#include "app/tools/rotate.h"
#include "app/widgets.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "widget_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

TEST(MergePage, ListOrderingAndAutoLoad)
{
    MergePage page([](const QString&) {});
    page._on_drop({"/x/a.pdf", "/x/b.pdf", "/x/c.pdf"});
    page.auto_load("/x/b.pdf");  // already listed: not again
    page.auto_load("/x/d.pdf");
    page.auto_load("");
    EXPECT_EQ(page.paths(), QStringList({"/x/a.pdf", "/x/b.pdf", "/x/c.pdf", "/x/d.pdf"}));
    auto* lst = named<QListWidget>(page, "lst");
    lst->setCurrentRow(0);
    page._up();  // already first
    page._dn();
    EXPECT_EQ(lst->currentRow(), 1);
    lst->setCurrentRow(3);
    page._dn();  // already last
    page._up();
    EXPECT_EQ(page.paths(), QStringList({"/x/b.pdf", "/x/a.pdf", "/x/d.pdf", "/x/c.pdf"}));
    // A drag inside the list moves the row the same way.
    lst->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0);
    EXPECT_EQ(page.paths(), QStringList({"/x/c.pdf", "/x/b.pdf", "/x/a.pdf", "/x/d.pdf"}));
    lst->setCurrentRow(1);
    page._remove();
    EXPECT_EQ(page.paths(), QStringList({"/x/c.pdf", "/x/a.pdf", "/x/d.pdf"}));
    // The output field proposes its file name, not the hint for opening a file.
    EXPECT_EQ(page.output_field()->findChild<QLabel*>("drop_zone_lbl")->text(), "merged.pdf");
    // The document of another tab takes the place of the one the page added itself.
    page.auto_load("/x/e.pdf");
    EXPECT_EQ(page.paths(), QStringList({"/x/c.pdf", "/x/a.pdf", "/x/e.pdf"}));
}

TEST(MergePage, RunAsksOnceForTheOutputThenReusesIt)
{
    TempDir dir;
    QDir().mkpath(dir.file("docs"));
    const QString a = make_pdf(dir.file("docs"), "a.pdf", 2);
    const QString b = make_pdf(dir.path(), "b.pdf", 1);
    QStringList statuses;
    MergePage page([&](const QString& m) { statuses << m; });
    PromptRecorder prompts;

    page._on_drop({a});
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_EQ(prompts.asked[0].text, "Add at least two PDF files to merge.");

    page._add_files();  // the dialog is cancelled: nothing is added
    EXPECT_EQ(page.paths().size(), 1);
    prompts.answer_paths({b, a});
    page._add_files();
    prompts.asked.clear();
    prompts.answer_paths({dir.file("joined.pdf")});
    page._run();
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::SaveFile);
    EXPECT_EQ(QDir::cleanPath(prompts.asked[0].text), dir.file("docs/a_merged.pdf"));
    EXPECT_EQ(prompts.asked[1].kind, prompts::Kind::Information);
    EXPECT_EQ(prompts.asked[1].text, "The files were merged into:\n" + dir.file("joined.pdf"));
    EXPECT_EQ(read_page_count(dir.file("joined.pdf")), 5);
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  PDF → joined.pdf"));

    // The field now holds the path: no second dialog.
    prompts.asked.clear();
    named<QListWidget>(page, "lst")->clear();
    page._on_drop({b, b});
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Information);
    EXPECT_EQ(read_page_count(dir.file("joined.pdf")), 2);
}

TEST(MergePage, UnreadableInputShowsTheError)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 1);
    MergePage page([](const QString&) {});
    page.output_field()->set_path(dir.file("out.pdf"));
    page._on_drop({a, dir.file("gone.pdf")});
    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Critical);
    EXPECT_EQ(prompts.asked[0].title, "Error");
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
}

TEST(MergePage, TheResultTakesTheFirstProtectedInputsProtectionAndSaysSo)
{
    TempDir dir;
    const QString plain = make_pdf(dir.path(), "plain.pdf", 1);
    // Owner-locked: it opens without a password but forbids changes.
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Aes256;
    plan.owner_password = QStringLiteral("owner");
    const QString locked = make_pdf(dir.file("locked.pdf"), plan);
    MergePage page([](const QString&) {});
    PromptRecorder prompts;
    page._on_drop({plain, locked});
    prompts.answer_paths({dir.file("joined.pdf")});
    page._run();
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(prompts.asked[1].kind, prompts::Kind::Information);
    EXPECT_EQ(prompts.asked[1].text, "The files were merged into:\n" + dir.file("joined.pdf") +
                                         "\n\nThe merged file is protected as locked.pdf is: the same passwords open it, with the same "
                                         "permissions.");
    EXPECT_EQ(qpdf_show_encryption(dir.file("joined.pdf")), qpdf_show_encryption(locked));
}

TEST(MergePage, CompactModeOffersNoOtherSourceFile)
{
    // The merge page reads a list of files, not one source: "use a different file" has no
    // meaning there, while a page with one source offers it.
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    MergePage merge([](const QString&) {});
    merge.set_compact_mode(true, input);
    auto* link = merge.findChild<QPushButton*>("compact_link");
    EXPECT_TRUE(!link || !link->isVisibleTo(&merge));
    RotatePage rotate([](const QString&) {});
    rotate.set_compact_mode(true, input);
    link = rotate.findChild<QPushButton*>("compact_link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isVisibleTo(&rotate));
}
