// The encryption page, driven as a user would.

#include "app/tools/encrypt.h"
#include "app/widgets.h"
#include "prompt_recorder.h"
#include "support/fixtures.h"
#include "widget_lookup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Builds a two-page PDF locked with RC4-128 under separate user and owner passwords, and returns
// the path make_pdf gives back.
QString make_locked(const QString& path)
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Rc4_128;
    plan.user_password = "user";
    plan.owner_password = "owner";
    return make_pdf(path, plan);
}

}  // namespace

TEST(EncryptPage, ModeSwitchesGroupsAndOutputName)
{
    TempDir dir;
    EncryptPage page([](const QString&) {});
    page.show();
    auto* grp_enc = named<QGroupBox>(page, "grp_enc");
    EXPECT_TRUE(grp_enc->isVisible());
    auto* grp_dec = named<QGroupBox>(page, "grp_dec");
    EXPECT_FALSE(grp_dec->isVisible());
    EXPECT_EQ(named<QLineEdit>(page, "edit_owner")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(named<QLineEdit>(page, "edit_pwd")->echoMode(), QLineEdit::Password);

    // The page cannot count pages in a locked file, so its label shows "?", and in encrypt mode
    // the output name gets the "_enc" suffix.
    page._load_input(make_locked(dir.file("doc.pdf")));
    EXPECT_EQ(page.info_label()->text(), QString::fromUtf8("? pages  ·  Encrypted"));
    EXPECT_EQ(page.output_field()->path(), dir.file("doc_enc.pdf"));
    // Index 1 of the mode combo is decrypt; switching swaps the visible group box and renames the
    // output to "_dec" for the same input.
    named<QComboBox>(page, "cmb_mode")->setCurrentIndex(1);
    EXPECT_FALSE(grp_enc->isVisible());
    EXPECT_TRUE(grp_dec->isVisible());
    EXPECT_EQ(page.output_field()->path(), dir.file("doc_dec.pdf"));

    // Loading a new file keeps the decrypt mode chosen above, so the plain file's output also gets
    // "_dec".
    page._load_input(make_pdf(dir.path(), "plain.pdf", 3));
    EXPECT_EQ(page.info_label()->text(), QString::fromUtf8("3 pages  ·  Not encrypted"));
    EXPECT_EQ(page.output_field()->path(), dir.file("plain_dec.pdf"));
}

TEST(EncryptPage, PasswordChecksThenEncryption)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "doc.pdf", 1);
    QStringList statuses;
    EncryptPage page([&](const QString& m) { statuses << m; });
    page._load_input(input);
    // Each prompt the page shows is appended to asked in order, and the size checks below count
    // one per _run call.
    PromptRecorder prompts;
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].text, "Enter an owner password.");
    named<QLineEdit>(page, "edit_owner")->setText("secret");
    auto* edit_owner_confirm = named<QLineEdit>(page, "edit_owner_confirm");
    // The confirmation differs only in letter case, which must still count as a mismatch.
    edit_owner_confirm->setText("secreT");
    page._run();
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(prompts.asked[1].text, "The owner passwords do not match.");
    // A failed password check must not write any output file.
    EXPECT_FALSE(QFileInfo::exists(dir.file("doc_enc.pdf")));

    edit_owner_confirm->setText("secret");
    page._run();
    ASSERT_EQ(prompts.asked.size(), 3);
    EXPECT_EQ(prompts.asked[2].text, "The PDF was encrypted:\n" + dir.file("doc_enc.pdf"));
    EXPECT_EQ(statuses.last(), QString::fromUtf8("✔  doc_enc.pdf"));
    // No user password: the owner password opens the file.
    EXPECT_THROW(read_page_count(dir.file("doc_enc.pdf")), std::exception);
    // With only an owner password set, the page encrypts with AES-256.
    EXPECT_EQ(read_encryption(dir.file("doc_enc.pdf"), "secret"), Encryption::Aes256);
}

TEST(EncryptPage, DecryptWarnsOnAWrongPasswordAndFeedsThePipeline)
{
    TempDir dir;
    const QString input = make_locked(dir.file("doc.pdf"));
    EncryptPage page([](const QString&) {});
    // Compact mode takes the input path directly instead of going through _load_input.
    page.set_compact_mode(true, input);
    named<QComboBox>(page, "cmb_mode")->setCurrentIndex(1);
    auto* edit_pwd = named<QLineEdit>(page, "edit_pwd");
    edit_pwd->setText("guess");
    PromptRecorder prompts;
    QSignalSpy done(&page, &BasePage::pipeline_done);
    page._run();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::Warning);
    EXPECT_EQ(prompts.asked[0].text, "The password is incorrect.");
    // A wrong password only warns and emits no pipeline_done.
    EXPECT_EQ(done.size(), 0);

    // The owner password of the locked file is accepted for decryption.
    edit_pwd->setText("owner");
    page._run();
    ASSERT_EQ(done.size(), 1);
    const QString result = done[0][0].toString();
    // In compact mode the output is named with "_result" rather than "_dec", and it keeps both
    // source pages.
    EXPECT_EQ(QFileInfo(result).fileName(), "doc_result.pdf");
    EXPECT_FALSE(read_is_encrypted(result));
    EXPECT_EQ(read_page_count(result), 2);
    page.cleanup_pipeline();
}
