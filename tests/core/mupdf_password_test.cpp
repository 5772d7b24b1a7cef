// Encrypted documents with MuPDF: passwords, and saving with and without encryption.

#include "core/mupdf/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace mu = folvio::mu;
using namespace folvio::testing;

namespace {

// Builds a two-page numbered PDF with the given encryption and passwords; the file name carries
// the method's integer value, so each method in a loop gets its own file in the same TempDir.
QString encrypted_pdf(const TempDir& dir, Encryption method, const QString& user, const QString& owner)
{
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = method;
    plan.user_password = user;
    plan.owner_password = owner;
    return make_pdf(dir.file(QStringLiteral("enc%1.pdf").arg(int(method))), plan);
}

}  // namespace

TEST(MupdfPassword, EveryEncryptionNeedsAndAcceptsOnlyItsPasswords)
{
    TempDir dir;
    // Every method is tried with the same pair of passwords, and SCOPED_TRACE tags each failure
    // with the method's integer value.
    for (Encryption method : {Encryption::Rc4_40, Encryption::Rc4_128, Encryption::Aes128, Encryption::Aes256}) {
        SCOPED_TRACE(int(method));
        const QString path = encrypted_pdf(dir, method, "user-pw", "owner-pw");
        for (const QString& good : {QStringLiteral("user-pw"), QStringLiteral("owner-pw")}) {
            // A new Document is opened for each good password, so a successful authenticate on one
            // pass cannot make the next pass succeed.
            mu::Document doc = mu::open_document(path);
            ASSERT_TRUE(mu::needs_password(doc));
            // The wrong and the empty password must both be refused before the good one is tried
            // on the same Document.
            EXPECT_FALSE(mu::authenticate(doc, "wrong"));
            EXPECT_FALSE(mu::authenticate(doc, ""));
            // ASSERT ends this pass if the good password fails, because the page reads below would
            // then mean nothing.
            ASSERT_TRUE(mu::authenticate(doc, good)) << good.toStdString();
            EXPECT_EQ(mu::page_count(doc), 2);
            // page_text takes a zero-based index, so index 1 is the second page, "Page 2".
            EXPECT_EQ(mu::page_text(doc, 1).trimmed(), "Page 2");
        }
    }
}

TEST(MupdfPassword, OwnerPasswordOnlyOpensWithoutAsking)
{
    TempDir dir;
    // An empty user password with an owner password: needs_password must be false, and the first
    // page reads without calling authenticate.
    const QString path = encrypted_pdf(dir, Encryption::Aes256, "", "owner-pw");
    mu::Document doc = mu::open_document(path);
    EXPECT_FALSE(mu::needs_password(doc));
    EXPECT_EQ(mu::page_text(doc, 0).trimmed(), "Page 1");
    // Checking for "AES" shows the file is still encrypted even though it opened without asking;
    // the whole value is printed on failure.
    EXPECT_TRUE(mu::metadata(doc, "encryption").contains("AES")) << mu::metadata(doc, "encryption").toStdString();
}

TEST(MupdfSave, EncryptsDecryptsAndRewritesReadably)
{
    TempDir dir;
    const QString plain = make_pdf(dir.path(), "plain.pdf", 3);

    {
        // Each save runs in its own block, so the Document's lifetime ends before the checks below
        // read the saved file.
        mu::Document doc = mu::open_document(plain);
        mu::SaveOptions options;
        options.encryption = mu::Encryption::Aes256;
        // A non-ASCII user password must survive encryption and be accepted again by the external
        // readers.
        options.user_password = "s\u00e9same";
        options.owner_password = "boss";
        mu::save(doc, dir.file("aes.pdf"), options);
    }
    // qpdf_check is expected to return an empty string here, with the user password given to qpdf.
    EXPECT_EQ(qpdf_check(dir.file("aes.pdf"), "s\u00e9same"), "");
    EXPECT_EQ(read_encryption(dir.file("aes.pdf"), "s\u00e9same"), Encryption::Aes256);
    EXPECT_EQ(read_page_text(dir.file("aes.pdf"), 2, "s\u00e9same"), "Page 3");
    // The wrong password must make the reader throw, not return a count.
    EXPECT_THROW(read_page_count(dir.file("aes.pdf"), "wrong"), std::exception);

    {
        mu::Document doc = mu::open_document(dir.file("aes.pdf"));
        // Authenticating with the owner password "boss" must be enough to save an unencrypted copy
        // through Encryption::None.
        ASSERT_TRUE(mu::authenticate(doc, "boss"));
        mu::SaveOptions options;
        options.encryption = mu::Encryption::None;
        mu::save(doc, dir.file("open.pdf"), options);
    }
    EXPECT_FALSE(read_is_encrypted(dir.file("open.pdf")));
    EXPECT_EQ(read_page_text(dir.file("open.pdf"), 0), "Page 1");

    {
        mu::Document doc = mu::open_document(plain);
        mu::SaveOptions options;
        // A rewrite with garbage level 4, compression and sanitizing must still pass qpdf and keep
        // all three pages and their text.
        options.garbage = 4;
        options.compress = true;
        options.sanitize = true;
        mu::save(doc, dir.file("clean.pdf"), options);
    }
    EXPECT_EQ(qpdf_check(dir.file("clean.pdf")), "");
    EXPECT_EQ(read_page_count(dir.file("clean.pdf")), 3);
    EXPECT_EQ(read_page_text(dir.file("clean.pdf"), 1), "Page 2");
}
