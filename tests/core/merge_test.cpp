// Merging, read back with qpdf and pdftotext.

#include "core/error.h"
#include "core/ops/merge.h"
#include "core/qpdf/document.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// A PDF whose pages read "<prefix>1", "<prefix>2" …
QString make_lettered(const QString& path, const QString& prefix, int pages)
{
    PdfPlan plan;
    for (int i = 0; i < pages; ++i) {
        PagePlan page;
        page.lines = QStringList{prefix + QString::number(i + 1)};
        plan.pages.push_back(page);
    }
    return make_pdf(path, plan);
}

QStringList texts(const QString& path)
{
    QStringList out;
    for (int i = 0, n = read_page_count(path); i < n; ++i)
        out << read_page_text(path, i);
    return out;
}

// Only the output itself may appear in the folder: no temporary file survives a run.
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

TEST(Merge, ListOrderWithTheSameFileTwice)
{
    TempDir dir;
    const QString a = make_lettered(dir.file("a.pdf"), "A", 2);
    const QString b = make_lettered(dir.file("b.pdf"), "B", 1);
    EXPECT_EQ(merge_pdfs({b, a, b}, dir.file("out.pdf")), 4);
    EXPECT_EQ(texts(dir.file("out.pdf")), QStringList({"B1", "A1", "A2", "B1"}));
    EXPECT_EQ(qpdf_check(dir.file("out.pdf")), "");
}

TEST(Merge, PagesKeepNotesLinksAndFormFields)
{
    TempDir dir;
    PdfPlan form_plan = PdfPlan::numbered(1);
    form_plan.pages[0].notes.push_back(Note{{72, 72, 24, 24}, "remember", "Ann"});
    form_plan.pages[0].fields.push_back(FormField{FormField::Kind::Text, "name", "Ada"});
    const QString form = make_pdf(dir.file("form.pdf"), form_plan);
    // Page 1 links forward to page 3, page 3 back to page 2.
    const QString linked = make_linked_pdf(dir.file("linked.pdf"), 3, {{0, 2, false}, {2, 1, true}});

    ASSERT_EQ(merge_pdfs({form, linked, form}, dir.file("out.pdf")), 5);
    const QString out = dir.file("out.pdf");
    EXPECT_EQ(read_annotation_subtypes(out, 0), QStringList({"Text", "Widget"}));
    EXPECT_EQ(read_annotation_subtypes(out, 4), QStringList({"Text", "Widget"}));
    EXPECT_FALSE(pages_share_annotations(out, 0, 4));
    // Both copies of the field are in the form; the second was renamed to stay distinct.
    const QStringList first = read_page_field_names(out, 0), second = read_page_field_names(out, 4);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(first[0], "name");
    EXPECT_NE(second[0], first[0]);
    // The links lead to the copies of their pages, forward links included.
    EXPECT_EQ(read_link_targets(out, 1), std::vector<int>({3}));
    EXPECT_EQ(read_link_targets(out, 3), std::vector<int>({2}));
    EXPECT_EQ(qpdf_check(out), "");
}

TEST(Merge, FailuresWriteNothing)
{
    TempDir dir;
    const QString a = make_pdf(dir.path(), "a.pdf", 2);
    make_damaged_pdf(dir.file("bad.pdf"));
    PdfPlan locked = PdfPlan::numbered(1);
    locked.encryption = Encryption::Aes256;
    locked.user_password = "u";
    locked.owner_password = "o";
    make_pdf(dir.file("locked.pdf"), locked);

    EXPECT_THROW(merge_pdfs({}, dir.file("out.pdf")), Error);
    EXPECT_THROW(merge_pdfs({a, dir.file("missing.pdf")}, dir.file("out.pdf")), Error);
    EXPECT_THROW(merge_pdfs({a, dir.file("bad.pdf")}, dir.file("out.pdf")), Error);
    EXPECT_THROW(merge_pdfs({a, dir.file("locked.pdf")}, dir.file("out.pdf")), qpdf::PasswordError);
    EXPECT_EQ(files_in(dir.path()), QStringList({"a.pdf", "bad.pdf", "locked.pdf"}));

    // An output that is one of the inputs is refused before anything is read or written.
    const qint64 size = QFileInfo(a).size();
    EXPECT_THROW(merge_pdfs({a, a}, a), Error);
    EXPECT_EQ(QFileInfo(a).size(), size);
    EXPECT_EQ(read_page_count(a), 2);

    // A failed run leaves an existing output as it was.
    make_pdf(dir.path(), "out.pdf", 7);
    EXPECT_THROW(merge_pdfs({a, dir.file("bad.pdf")}, dir.file("out.pdf")), Error);
    EXPECT_EQ(read_page_count(dir.file("out.pdf")), 7);
}
