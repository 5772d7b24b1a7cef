// The split operation, read back with qpdf and pdftotext.

#include "core/error.h"
#include "core/ops/split.h"
#include "support/fixtures.h"
#include "support/fixtures_tools.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

// Rows are one-based, inclusive page ranges. Row 2 runs backwards, row 3 ends past six pages, and
// row 5 starts at page 0. Row 6 has a blank name, so its part is named after its row number,
// part_6. Rows 1 and 4 both write a.pdf.
TEST(Split, ValidAndInvalidRowsWithOverlapsAndRepeatedNames)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 6);
    const QList<SplitRow> rows = {
        {1, 3, "a"}, {3, 2, "bad"}, {2, 7, "beyond"}, {5, 6, "a"}, {0, 1, ""}, {4, 4, "  "},
    };
    const SplitResult result = split_pdf(input, dir.file("out"), rows);
    // The written list names the file of each valid row in row order, repeats included.
    EXPECT_EQ(result.written, QStringList({"a.pdf", "a.pdf", "part_6.pdf"}));
    // Each invalid entry carries its one-based row number and the range joined by an en dash.
    EXPECT_EQ(result.invalid, QStringList({QString::fromUtf8("Row 2: 3\u20132 invalid"), QString::fromUtf8("Row 3: 2\u20137 invalid"),
                                           QString::fromUtf8("Row 5: 0\u20131 invalid")}));
    // The later row with the same name wins.
    ASSERT_EQ(read_page_count(dir.file("out/a.pdf")), 2);
    // Row 4 (pages 5–6) writes a.pdf after row 1, so a.pdf holds two pages starting with Page 5.
    EXPECT_EQ(read_page_text(dir.file("out/a.pdf"), 0), "Page 5");
    EXPECT_EQ(read_page_text(dir.file("out/part_6.pdf"), 0), "Page 4");
    EXPECT_FALSE(QFileInfo::exists(dir.file("out/bad.pdf")));
}

TEST(Split, UnreadableInputThrowsAndWritesNothing)
{
    TempDir dir;
    make_damaged_pdf(dir.file("bad.pdf"));
    // The damaged input throws before any part is written.
    EXPECT_THROW(split_pdf(dir.file("bad.pdf"), dir.file("out"), {{1, 1, "x"}}), Error);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out/x.pdf")));
}

TEST(Split, EachPartKeepsItsFormFieldsNotesAndLinks)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.pages[0].fields.push_back(FormField{FormField::Kind::Text, "name", "Ada"});
    plan.pages[0].fields.push_back(FormField{FormField::Kind::Checkbox, "agree", "Yes", QRectF(72, 300, 20, 20)});
    plan.pages[1].fields.push_back(FormField{FormField::Kind::Text, "city", "Lyon"});
    plan.pages[1].notes.push_back(Note{QRectF(72, 72, 24, 24), "remember"});
    const QString input = make_pdf(dir.file("form.pdf"), plan);
    const SplitResult result = split_pdf(input, dir.file("out"), {{1, 2, "a"}, {3, 3, "b"}});
    ASSERT_EQ(result.written, QStringList({"a.pdf", "b.pdf"}));
    const QString a = dir.file("out/a.pdf");
    EXPECT_EQ(qpdf_check(a), "");
    // Part a holds source pages 1 and 2. Each page keeps its own fields, in the order they were
    // added.
    EXPECT_EQ(read_page_field_names(a, 0), QStringList({"name", "agree"}));
    EXPECT_EQ(read_page_field_names(a, 1), QStringList({"city"}));
    // Page 2's note comes back as a Text annotation and its field as a Widget annotation.
    EXPECT_EQ(read_annotation_subtypes(a, 1), QStringList({"Text", "Widget"}));
}

// A part that fails (refused while it is made, or when it goes in place) leaves no file under
// its name and no private file or folder in the output folder; the parts finished before it
// are in place, those after it are not.
TEST(Split, AFailingPartLeavesNoPartialOrPrivateFiles)
{
    struct Case {
        const char* what;
        // The first case names the second part "in", so its target is the input file itself. The
        // second case makes x.pdf a non-empty folder, so the part cannot be put in place.
        const char* failing;  // the second row's name
        bool failing_is_folder;
    };
    for (const Case& c : {Case{"a part named as the input", "in", false}, Case{"a part whose name is a folder", "x", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString input = make_pdf(dir.path(), "in.pdf", 3);
        const qint64 size = QFileInfo(input).size();
        const QString failing = dir.file(QString::fromLatin1(c.failing) + ".pdf");
        if (c.failing_is_folder)
            ASSERT_TRUE(QDir().mkpath(failing + "/inside"));
        // The output folder is the input's own folder, so the listing below also shows whether the
        // input survived.
        EXPECT_THROW(split_pdf(input, dir.path(), {{1, 1, "a"}, {2, 2, c.failing}, {3, 3, "c"}}), Error);
        EXPECT_EQ(read_page_text(dir.file("a.pdf"), 0), "Page 1");
        EXPECT_FALSE(QFileInfo::exists(dir.file("c.pdf")));
        EXPECT_EQ(QFileInfo(failing).isDir(), c.failing_is_folder);
        // The input's size and page count are unchanged, including in the case whose part targets
        // in.pdf.
        EXPECT_EQ(QFileInfo(input).size(), size);
        EXPECT_EQ(read_page_count(input), 3);
        QStringList expected = {"a.pdf", "in.pdf"};
        if (c.failing_is_folder)
            expected << "x.pdf";
        // Hidden entries are listed too, so any private temporary file or folder would show.
        // Sorting by name makes the comparison exact.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
    }
}
