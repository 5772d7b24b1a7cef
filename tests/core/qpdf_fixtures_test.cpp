// The fixture builders produce what they promise, read back by tools independent of them
// (qpdf's own reading and poppler's pdftotext).

#include "support/fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <gtest/gtest.h>

#include <QFile>

using namespace folvio::testing;

// One plan exercises several builder options together: page 2 gets Letter size and a 270 rotation,
// page 3 gets its own two lines, and the document gets a non-ASCII title. The untouched pages keep
// the A4 size and "Page N" text that PdfPlan::numbered gives them.
TEST(QpdfFixtures, PagesSizesRotationsTextAndInfo)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.pages[1].size = kLetter;
    plan.pages[1].rotation = 270;
    // Parentheses and a backslash are characters that must be escaped inside a PDF literal string.
    // Reading the page back must give them verbatim, with the two lines joined by a single
    // newline.
    plan.pages[2].lines = QStringList{QStringLiteral("Total (net): 5\\6"), QStringLiteral("second")};
    // The accented title checks that non-ASCII info values survive the round trip, not only ASCII
    // ones.
    plan.info = {{"Title", "T\u00edtulo"}};
    const QString path = make_pdf(dir.file("f.pdf"), plan);

    EXPECT_EQ(read_page_count(path), 3);
    EXPECT_EQ(read_page_size(path, 0), kA4);
    EXPECT_EQ(read_page_size(path, 1), kLetter);
    EXPECT_EQ(read_rotation(path, 0), 0);
    EXPECT_EQ(read_rotation(path, 1), 270);
    EXPECT_EQ(read_page_text(path, 0), "Page 1");
    EXPECT_EQ(read_page_text(path, 2), "Total (net): 5\\6\nsecond");
    EXPECT_EQ(read_info(path, "Title"), "T\u00edtulo");
    // The plan sets no encryption, so the built file must not read as encrypted.
    EXPECT_FALSE(read_is_encrypted(path));
}

TEST(QpdfFixtures, FormFieldsAreInTheAcroForm)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(1);
    // Only the checkbox is given an explicit rectangle; the text field is left to the builder's
    // own placement. The fields are expected back in the order they are listed.
    plan.pages[0].fields = {{FormField::Kind::Text, "name", "Alice"}, {FormField::Kind::Checkbox, "agree", "Yes", QRectF(72, 300, 16, 16)}};
    const QString path = make_pdf(dir.file("form.pdf"), plan);

    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    QPDFAcroFormDocumentHelper form(pdf);
    ASSERT_TRUE(form.hasAcroForm());
    std::vector<QPDFFormFieldObjectHelper> fields = form.getFormFields();
    // ASSERT rather than EXPECT, so that fields[1] below is never indexed past the end of the
    // vector.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].getFullyQualifiedName(), "name");
    EXPECT_EQ(fields[0].getValueAsString(), "Alice");
    EXPECT_TRUE(fields[0].isText());
    EXPECT_EQ(fields[1].getFullyQualifiedName(), "agree");
    EXPECT_TRUE(fields[1].isCheckbox());
    // A checkbox value is a PDF name, so getName returns it with its leading slash.
    EXPECT_EQ(fields[1].getValue().getName(), "/Yes");
}

TEST(QpdfFixtures, EncryptionVariantsDamagedAndTruncatedFiles)
{
    TempDir dir;
    // Each method's file is named by the enum's integer value, so the four files never overwrite
    // each other.
    for (Encryption method : {Encryption::Rc4_40, Encryption::Rc4_128, Encryption::Aes128, Encryption::Aes256}) {
        PdfPlan plan = PdfPlan::numbered(1);
        plan.encryption = method;
        plan.user_password = "u";
        plan.owner_password = "o";
        const QString path = make_pdf(dir.file(QStringLiteral("e%1.pdf").arg(int(method))), plan);
        EXPECT_TRUE(read_is_encrypted(path));
        EXPECT_EQ(read_encryption(path, "u"), method);
        EXPECT_EQ(read_page_text(path, 0, "u"), "Page 1");
        // Without the password the text reader is expected to give an empty string rather than
        // throw.
        EXPECT_EQ(read_page_text(path, 0), "") << "the user password is required";
    }

    EXPECT_THROW(read_page_count(make_damaged_pdf(dir.file("d.pdf"))), std::exception);
    // The truncated file is exactly 100 bytes and still opens as an ordinary file; only its PDF
    // content is cut off.
    const QString truncated = make_truncated_pdf(dir.file("t.pdf"), 100);
    EXPECT_EQ(QFile(truncated).size(), 100);
    EXPECT_TRUE(QFile(truncated).open(QIODevice::ReadOnly));
}
