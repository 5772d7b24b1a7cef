// A protected input gives a result protected as it is, on the command line too: the
// password given opens the input, and the output asks for the same passwords.

#include "cli_support.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"

#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliProtection, RotateCompressAndMergeKeepTheInputsProtection)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.encryption = Encryption::Aes128;
    plan.user_password = QStringLiteral("userpw");
    plan.owner_password = QStringLiteral("ownerpw");
    const QString locked = make_pdf(dir.file("locked.pdf"), plan);
    const QString expected = qpdf_show_encryption(locked, QStringLiteral("userpw"));

    CliRun run = run_cli({"rotate", locked, "--angle", "90", "--password", "userpw", "-o", dir.file("r.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(qpdf_show_encryption(dir.file("r.pdf"), "userpw"), expected);
    EXPECT_TRUE(qpdf_show_encryption(dir.file("r.pdf"), "ownerpw").contains("Supplied password is owner password"));

    // Compress (an AES-256 input, written by encrypt) takes its password from standard input.
    const QString scan = make_scanned_pdf(dir.file("scan.pdf"), 1, 200);
    const QString photo_locked = dir.file("photo_locked.pdf");
    run = run_cli({"encrypt", scan, "--owner", "ownerpw", "--user", "userpw", "-o", photo_locked});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = run_cli({"compress", photo_locked, "--password", "-", "-o", dir.file("c.pdf")}, "userpw\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(qpdf_show_encryption(dir.file("c.pdf"), "userpw"), qpdf_show_encryption(photo_locked, "userpw"));
    EXPECT_EQ(qpdf_check(dir.file("c.pdf"), "ownerpw"), QString());

    // Merge takes an owner-locked input's protection and says so.
    plan.user_password.clear();
    const QString owner_locked = make_pdf(dir.file("owner_locked.pdf"), plan);
    const QString plain = make_pdf(dir.path(), "plain.pdf", 1);
    run = run_cli({"merge", plain, owner_locked, "-o", dir.file("m.pdf")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(owner_locked)) << run.err.toStdString();
    EXPECT_EQ(qpdf_show_encryption(dir.file("m.pdf")), qpdf_show_encryption(owner_locked));
}
