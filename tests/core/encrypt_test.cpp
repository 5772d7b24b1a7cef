// Encryption and decryption, read back with qpdf and pdftotext.

#include "core/error.h"
#include "core/ops/encrypt.h"
#include "core/qpdf/document.h"
#include "support/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Builds a two-page numbered PDF at path, protected with the given method and passwords, and
// returns the path that make_pdf gives back.
QString make_locked(const QString& path, Encryption method, const QString& user, const QString& owner)
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = method;
    plan.user_password = user;
    plan.owner_password = owner;
    return make_pdf(path, plan);
}

// Reports whether the page count can be read with the given password. Any std::exception counts as
// a refusal, so a damaged file also gives false.
bool opens_with(const QString& path, const QString& password)
{
    try {
        read_page_count(path, password);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TEST(Encrypt, Aes256OpeningOnlyWithTheRightPasswords)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.info = {{"Title", "Plans"}};
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString out = dir.file("out.pdf");
    // A password outside Latin-1 works too: revision 6 takes UTF-8.
    const QString owner = QString::fromUtf8("öwner-€");
    // The owner password comes before the user password. No method is passed, and the next check
    // expects AES-256.
    encrypt_pdf(input, out, owner, "reader");
    EXPECT_EQ(read_encryption(out, "reader"), Encryption::Aes256);
    EXPECT_FALSE(opens_with(out, ""));
    EXPECT_FALSE(opens_with(out, "wrong"));
    EXPECT_TRUE(opens_with(out, "reader"));
    EXPECT_TRUE(opens_with(out, owner));
    // Page indexes start at zero, so index 1 is the second page, whose text is "Page 2".
    EXPECT_EQ(read_page_text(out, 1, "reader"), "Page 2");
    EXPECT_EQ(read_info(out, "Title", "reader"), "Plans");
    // An empty string from qpdf_check means qpdf reported no problem.
    EXPECT_EQ(qpdf_check(out, "reader"), "");
    // Neither password is in the file.
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Scans the raw bytes for each password. The owner password is matched in its UTF-8 form.
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("reader"));
    EXPECT_FALSE(bytes.contains(owner.toUtf8()));
}

TEST(Encrypt, EmptyUserPasswordMeansTheOwnerPassword)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 1);
    const QString out = dir.file("out.pdf");
    // Only an owner password is given. The file still refuses an empty password and opens with the
    // owner password.
    encrypt_pdf(input, out, "secret");
    EXPECT_FALSE(opens_with(out, ""));
    EXPECT_TRUE(opens_with(out, "secret"));
    // An empty owner password throws Error and leaves no file at the output path.
    EXPECT_THROW(encrypt_pdf(input, dir.file("none.pdf"), ""), Error);
    EXPECT_FALSE(QFileInfo::exists(dir.file("none.pdf")));
}

TEST(Decrypt, EveryStandardVariantWithUserOrOwnerPassword)
{
    TempDir dir;
    const struct {
        Encryption method;
        const char* name;
    } variants[] = {
        {Encryption::Rc4_40, "rc4-40"}, {Encryption::Rc4_128, "rc4-128"}, {Encryption::Aes128, "aes-128"}, {Encryption::Aes256, "aes-256"}};
    // Each variant is locked with the same user and owner passwords and then decrypted once with
    // each of them.
    for (const auto& v : variants) {
        const QString input = make_locked(dir.file(QStringLiteral("%1.pdf").arg(v.name)), v.method, "user", "owner");
        // ASSERT stops this test here if the fixture did not use the intended method, because the
        // decryption checks below would mean nothing.
        ASSERT_EQ(read_encryption(input, "user"), v.method) << v.name;
        for (const char* password : {"user", "owner"}) {
            const QString out = dir.file(QStringLiteral("%1-%2-out.pdf").arg(v.name, password));
            decrypt_pdf(input, out, password);
            // After decryption the file must open without any password. Both checks below read it
            // with none.
            EXPECT_FALSE(read_is_encrypted(out)) << v.name << " " << password;
            EXPECT_EQ(read_page_text(out, 1), "Page 2") << v.name << " " << password;
        }
        const QString wrong = dir.file(QStringLiteral("%1-wrong.pdf").arg(v.name));
        // A wrong password and an empty one both throw qpdf::PasswordError. Neither attempt may
        // leave a file at the shared output path.
        EXPECT_THROW(decrypt_pdf(input, wrong, "nope"), qpdf::PasswordError) << v.name;
        EXPECT_THROW(decrypt_pdf(input, wrong, ""), qpdf::PasswordError) << v.name;
        EXPECT_FALSE(QFileInfo::exists(wrong));
    }
}

TEST(Decrypt, PlainInputIsCopiedWhateverThePassword)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    // For an unencrypted input the password is ignored and the output is a plain copy.
    decrypt_pdf(input, dir.file("out.pdf"), "anything");
    EXPECT_FALSE(read_is_encrypted(dir.file("out.pdf")));
    EXPECT_EQ(read_page_count(dir.file("out.pdf")), 2);
}

TEST(Probe, PagesAndEncryptionState)
{
    TempDir dir;
    const PdfState plain = probe_pdf(make_pdf(dir.path(), "plain.pdf", 3));
    EXPECT_EQ(plain.pages, 3);
    EXPECT_FALSE(plain.encrypted);
    // Only an owner password: readable without one, but encrypted.
    const PdfState owner_only = probe_pdf(make_locked(dir.file("owner.pdf"), Encryption::Aes128, "", "owner"));
    EXPECT_EQ(owner_only.pages, 2);
    EXPECT_TRUE(owner_only.encrypted);
    const PdfState locked = probe_pdf(make_locked(dir.file("locked.pdf"), Encryption::Aes256, "user", "owner"));
    // A page count of -1 means the probe could not open the file without a password, yet it still
    // reports the file as encrypted.
    EXPECT_EQ(locked.pages, -1);
    EXPECT_TRUE(locked.encrypted);
    // A damaged file throws Error instead of returning a state.
    EXPECT_THROW(probe_pdf(make_damaged_pdf(dir.file("bad.pdf"))), Error);
}
