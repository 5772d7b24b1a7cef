// Extracting pages, read back with qpdf and pdftotext.

#include "core/error.h"
#include "core/ops/extract.h"
#include "core/qpdf/document.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

TEST(Extract, OrderAndRepetitionsKeptEachCopyWithItsOwnAnnotations)
{
    TempDir dir;
    // The first page of five gets a text note and a checkbox field, so the copies of page 1 carry
    // annotations.
    PdfPlan plan = PdfPlan::numbered(5);
    plan.pages[0].notes.push_back(Note{});
    plan.pages[0].fields.push_back(FormField{FormField::Kind::Checkbox, "agree", "Yes"});
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    const QString out = dir.file("out.pdf");
    // The page order and the repeats are kept, and the return value is the number of pages
    // written, here 3.
    EXPECT_EQ(extract_pdf(input, "3, 1, 1", out), 3);
    ASSERT_EQ(read_page_count(out), 3);
    EXPECT_EQ(read_page_text(out, 0), "Page 3");
    // Page 1 carries the note and the checkbox, so only the start of its text is compared.
    EXPECT_TRUE(read_page_text(out, 1).startsWith("Page 1"));
    EXPECT_TRUE(read_page_text(out, 2).startsWith("Page 1"));
    EXPECT_EQ(read_annotation_subtypes(out, 2), QStringList({"Text", "Widget"}));
    // Each copy of page 1 has its own annotation objects and its own field, and the field names of
    // the two copies differ.
    EXPECT_FALSE(pages_share_annotations(out, 1, 2));
    ASSERT_EQ(read_page_field_names(out, 1).size(), 1);
    ASSERT_EQ(read_page_field_names(out, 2).size(), 1);
    EXPECT_NE(read_page_field_names(out, 1), read_page_field_names(out, 2));
    EXPECT_EQ(qpdf_check(out), "");
}

TEST(Extract, RejectedTextWritesNothing)
{
    // Error messages are compared against the English texts in the cases below.
    use_shipped_translations();
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 5);
    const QString out = dir.file("out.pdf");
    struct Case {
        const char* text;
        const char* message;  // part of the error text
    };
    // The cases are a page beyond the count (named, with the document size), unreadable text
    // (echoed), an empty list and a descending range. Each one must throw and leave no output.
    for (const Case& c : {Case{"2, 9", "These pages are not in the document (5 pages): 9"}, Case{"x", "x"}, Case{",", "Enter the pages to extract."},
                          Case{"3-1", "Enter the pages to extract."}}) {
        try {
            extract_pdf(input, c.text, out);
            // ADD_FAILURE lets the remaining cases still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(c.message)) << c.text << ": " << e.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(out)) << c.text;
    }
}

TEST(Extract, EncryptedInputWithItsPassword)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.encryption = Encryption::Aes128;
    plan.user_password = "user";
    plan.owner_password = "owner";
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    // Without the password the input cannot be read. With the user password, one page is written.
    EXPECT_THROW(extract_pdf(input, "2", dir.file("out.pdf")), qpdf::PasswordError);
    EXPECT_EQ(extract_pdf(input, "2", dir.file("out.pdf"), "user"), 1);
    // The pages keep the input's protection.
    EXPECT_EQ(read_encryption(dir.file("out.pdf"), "user"), Encryption::Aes128);
    EXPECT_EQ(read_page_text(dir.file("out.pdf"), 0, "user"), "Page 2");
}
