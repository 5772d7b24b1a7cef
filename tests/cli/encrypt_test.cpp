// folvio-cli encrypt and decrypt: passwords from options or standard input, never echoed.

#include "cli_support.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio::testing;

TEST(CliEncrypt, PasswordsFromOptionsOrStandardInput)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    CliRun run = run_cli({"encrypt", input, "--owner", "boss", "--user", "staff", "-o", dir.file("a.pdf")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // encrypt uses AES-256 when no method is given. The user password and the owner password both
    // open the result.
    EXPECT_EQ(read_encryption(dir.file("a.pdf"), "staff"), Encryption::Aes256);
    EXPECT_EQ(read_page_count(dir.file("a.pdf"), "boss"), 2);

    // Both secrets from standard input, owner first.
    run = run_cli({"encrypt", input, "--owner", "-", "--user", "-", "-o", dir.file("b.pdf")}, "top-secret\nday-pass\n");
    // The first '-' takes the first line of standard input and the second '-' the next, so the
    // order of the lines decides which password is which.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(read_page_count(dir.file("b.pdf"), "day-pass"), 2);
    EXPECT_EQ(read_page_count(dir.file("b.pdf"), "top-secret"), 2);
    // Passwords read from standard input must not show up on either output stream.
    EXPECT_FALSE((run.out + run.err).contains("top-secret"));
    EXPECT_FALSE((run.out + run.err).contains("day-pass"));

    // No password at all, or an empty owner password, is bad usage (2), and c.pdf is never
    // written.
    EXPECT_EQ(run_cli({"encrypt", input, "-o", dir.file("c.pdf")}).status, 2);
    EXPECT_EQ(run_cli({"encrypt", input, "--owner", "", "-o", dir.file("c.pdf")}).status, 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file("c.pdf")));
}

TEST(CliDecrypt, RightAndWrongPasswords)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    plan.encryption = Encryption::Rc4_40;
    plan.user_password = "user";
    plan.owner_password = "owner";
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    // The owner password of an RC4 40-bit file also decrypts it. '-' reads that password from
    // standard input.
    CliRun run = run_cli({"decrypt", input, "--password", "-", "-o", dir.file("out.pdf")}, "owner\n");
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(read_is_encrypted(dir.file("out.pdf")));
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 0), "Page 1");

    // A wrong password fails (1) with a message that does not repeat the password, and no output
    // file is written.
    run = run_cli({"decrypt", input, "--password", "hunter2", "-o", dir.file("bad.pdf")});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_FALSE(run.err.contains("hunter2"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("bad.pdf")));
}
