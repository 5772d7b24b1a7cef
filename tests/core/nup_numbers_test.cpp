// N-up arithmetic and output, and page numbers with existing-number detection.

#include "core/error.h"
#include "core/ops/nup.h"
#include "core/ops/page_numbers.h"
#include "support/fixtures.h"
#include "support/fixtures_images.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Picks an entry of LAYOUTS by index. The comments in the tests read index 0 as 2-up, 1 as 4-up, 2
// as 2 columns by 3 rows, and 4 as 16-up.
NUpOptions layout(int index, NUpOrientation orientation = NUpOrientation::Auto)
{
    NUpOptions o;
    o.layout = LAYOUTS[size_t(index)];
    o.orientation = orientation;
    return o;
}

// The whole text of a page by pdftotext, without trimming lines away.
QString page_text_raw(const QString& pdf, int index)
{
    // pdftotext takes 1-based page numbers for -f and -l, hence index + 1. The "-" argument sends
    // the text to standard output, and -layout keeps the words in their positions on the line.
    QProcess p;
    p.start("pdftotext", {"-f", QString::number(index + 1), "-l", QString::number(index + 1), "-layout", pdf, "-"});
    // The call waits up to 30 s, and the output is read whether or not the process finished.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Text without white space: extractors disagree on the spaces of short labels.
QString squeezed(QString text)
{
    // Removes every whitespace character, so "Page 1 of 3" compares as "Page1of3".
    return text.remove(QRegularExpression("\\s"));
}

}  // namespace

TEST(NUp, OrientationAndCells)
{
    // 4-up on A4: equal cell areas, so portrait stays.
    EXPECT_EQ(nup_sheet_size(layout(1)), QSizeF(595, 842));
    // 2-up: 555 × 397 in portrait against 802 × 273.5 in landscape.
    const NUpOptions two = layout(0);
    EXPECT_EQ(nup_sheet_size(two), QSizeF(595, 842));
    // The numbers fit a 20-point margin and an 8-point gap: (842 − 40 − 8) / 2 = 397. Portrait
    // wins because 555 × 397 = 220,335, which is more than 802 × 273.5 = 219,347.
    EXPECT_EQ(nup_cell_size(two, QSizeF(595, 842)), QSizeF(555, 397));
    EXPECT_EQ(nup_cell_size(two, QSizeF(842, 595)), QSizeF(802, 273.5));
    // A margin of 100 with 16-up on A4 portrait still leaves cells; too large a margin does not.
    NUpOptions sixteen = layout(4, NUpOrientation::Portrait);
    sixteen.margin = 100;
    const QSizeF cell = nup_cell_size(sixteen, QSizeF(595, 842));
    EXPECT_GT(cell.width(), 0);
    EXPECT_GT(cell.height(), 0);
    sixteen.margin = 300;
    // Margins of 300 on each side are more than the sheet's 595-point width, so the cell width
    // comes out as 0.
    EXPECT_EQ(nup_cell_size(sixteen, QSizeF(595, 842)).width(), 0);
}

TEST(NUp, FillingOrder)
{
    NUpOptions six = layout(2, NUpOrientation::Portrait);  // 2 columns, 3 rows
    six.order = NUpOrder::ColumnByColumn;
    const QSizeF cell = nup_cell_size(six, QSizeF(595, 842));
    // Slots 0, 1, 2 fill the left column top to bottom.
    EXPECT_EQ(nup_cell_origin(six, cell, 0).x(), nup_cell_origin(six, cell, 2).x());
    EXPECT_LT(nup_cell_origin(six, cell, 0).y(), nup_cell_origin(six, cell, 1).y());
    EXPECT_GT(nup_cell_origin(six, cell, 3).x(), nup_cell_origin(six, cell, 0).x());
    six.order = NUpOrder::RowByRow;
    // In row-by-row order, slots 0 and 1 share a y.
    EXPECT_EQ(nup_cell_origin(six, cell, 0).y(), nup_cell_origin(six, cell, 1).y());
    // A landscape page in a portrait cell is scaled by its width and centred vertically.
    const QRectF placed = nup_placement(QRectF(0, 0, 100, 200), QSizeF(842, 595));
    EXPECT_DOUBLE_EQ(placed.width(), 100);
    EXPECT_NEAR(placed.center().y(), 100, 1e-9);
}

TEST(NUp, SheetsHoldThePagesInOrder)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 9);
    const NUpResult result = nup_pdf(input, dir.file("out.pdf"), layout(1));
    // Nine pages, four to a sheet, need 3 sheets, and the third holds page 9 alone.
    EXPECT_EQ(result.sheets, 3);
    ASSERT_EQ(read_page_count(dir.file("out.pdf")), 3);
    EXPECT_EQ(read_page_size(dir.file("out.pdf"), 0), QSizeF(595, 842));
    const QString first = page_text_raw(dir.file("out.pdf"), 0);
    // With -layout, the first row reads page 1 then page 2, and page 3 follows in the next row.
    EXPECT_LT(first.indexOf("Page 1"), first.indexOf("Page 2"));
    EXPECT_LT(first.indexOf("Page 2"), first.indexOf("Page 3"));
    EXPECT_TRUE(page_text_raw(dir.file("out.pdf"), 2).contains("Page 9"));
    EXPECT_TRUE(qpdf_check(dir.file("out.pdf")).isEmpty());
}

TEST(NUp, RotatedSourcePagesAndRefusals)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[1].rotation = 90;
    const QString input = make_pdf(dir.file("rot.pdf"), plan);
    // The rotated second page must still show its text on the first 2-up sheet.
    nup_pdf(input, dir.file("out.pdf"), layout(0));
    EXPECT_TRUE(page_text_raw(dir.file("out.pdf"), 0).contains("Page 2"));
    NUpOptions tiny = layout(4, NUpOrientation::Portrait);
    tiny.margin = 300;
    // An impossible layout throws Error and must leave no output file behind.
    EXPECT_THROW(nup_pdf(input, dir.file("none.pdf"), tiny), Error);
    EXPECT_FALSE(QFileInfo::exists(dir.file("none.pdf")));
}

TEST(NUp, RotatedSourcesLandUprightInTheirCells)
{
    // Four square pages, each with a red mark at the top-left of its contents and turned
    // 0, 90, 180 and 270 degrees: shown upright, the mark is at the top-left, top-right,
    // bottom-right and bottom-left corner of each cell's page.
    TempDir dir;
    PdfPlan plan;
    for (const int rotation : {0, 90, 180, 270}) {
        PagePlan page;
        page.size = QSizeF(400, 400);
        page.rotation = rotation;
        page.lines = QStringList{};
        page.rects = {{QRectF(20, 20, 80, 80), QColor(255, 0, 0)}};
        plan.pages.push_back(page);
    }
    const QString input = make_pdf(dir.file("turned.pdf"), plan);
    const QString out = dir.file("out.pdf");
    NUpOptions options;
    options.layout = {2, 2};
    options.orientation = NUpOrientation::Portrait;
    nup_pdf(input, out, options);
    const QSizeF sheet = nup_sheet_size(options);
    const QSizeF cell = nup_cell_size(options, sheet);
    // The samples sit at 15% and 85% of each placed page. The mark covers 20..100 of 400 points,
    // which is 5% to 25%, so only one sample can land on it.
    const QPointF corners[] = {{0.15, 0.15}, {0.85, 0.15}, {0.85, 0.85}, {0.15, 0.85}};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        // Finds where the slot's 400 × 400 page lies in its cell on the sheet.
        const QRectF placed = nup_placement(QRectF(nup_cell_origin(options, cell, slot), cell), QSizeF(400, 400));
        for (int corner = 0; corner < 4; ++corner) {
            const QPointF at = placed.topLeft() + QPointF(corners[corner].x() * placed.width(), corners[corner].y() * placed.height());
            const QColor pixel = rendered_pixel(out, 0, int(at.x()), int(at.y()));
            const bool red = pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
            // Only the corner whose number matches the slot is red: slot 0 (0°) at the top left,
            // slot 1 (90°) at the top right, and so on.
            EXPECT_EQ(red, corner == slot) << "corner " << corner << " " << pixel.name().toStdString();
        }
    }
}

TEST(PageNumbers, LabelsAndPlacement)
{
    PageNumberOptions o;
    o.start_page = 3;
    // Starting at page 3 of 10 numbers 8 pages, and the first of them is zero-based index 2.
    const QList<int> pages = numbered_pages(10, o);
    ASSERT_EQ(pages.size(), 8);
    EXPECT_EQ(pages.first(), 2);
    EXPECT_EQ(page_number_label("{n}", 1, 8, 1), "1");
    EXPECT_EQ(page_number_label("{n}", 8, 8, 1), "8");
    // The results show n and total both offset by (first − 1): 1 + 5 − 1 = 5 and 10 + 5 − 1 = 14.
    EXPECT_EQ(page_number_label("{n} / {total}", 1, 10, 5), "5 / 14");
    EXPECT_EQ(page_number_label("{n} / {total}", 10, 10, 5), "14 / 14");
    o.start_page = 11;
    // A start page past the last page numbers nothing.
    EXPECT_TRUE(numbered_pages(10, o).isEmpty());
    o.start_page = 1;
    o.pages = "2, 4-5";
    // The 1-based range "2, 4-5" becomes the zero-based indices 1, 3 and 4.
    EXPECT_EQ(numbered_pages(10, o), QList<int>({1, 3, 4}));
    // Margin and band height are checked as exact values for font sizes 48 and 6.
    EXPECT_EQ(page_number_margin(48), 56);
    EXPECT_EQ(page_number_band_height(48), 192);
    EXPECT_EQ(page_number_margin(6), 18);
    o.position = "br";
    o.font_size = 10;
    const QPointF at = page_number_position(QSizeF(595, 842), "12", o);
    // For "12" at size 10 in the bottom right, x comes out 28 points in from the right edge and y
    // 15 points above the bottom.
    EXPECT_DOUBLE_EQ(at.x(), 595 - 18 - 10);
    EXPECT_DOUBLE_EQ(at.y(), 842 - 18 + 3);
}

TEST(PageNumbers, ExistingNumberPattern)
{
    // Accepted forms include a bare or padded number, "n / m" with or without spaces, "Page n",
    // "of" forms in Spanish, German and English, and upper case.
    for (const char* yes : {"3", " 12 ", "3 / 10", "3/10", "Page 3", "página 3 de 10", "Seite 2 von 9", "PAGE 4 OF 5"})
        EXPECT_TRUE(looks_like_page_number(QString::fromUtf8(yes))) << yes;
    // Dashes around the number, an unfinished "of", other words, a trailing dot, an abbreviation
    // and the empty string are all refused.
    for (const char* no : {"- 3 -", "Page 3 of", "Chapter 3", "3.", "p. 3", ""})
        EXPECT_FALSE(looks_like_page_number(QString::fromUtf8(no))) << no;
}

TEST(PageNumbers, FoundNumbersAreRemovedOrKept)
{
    TempDir dir;
    // An old footer, "Page N of 3", low in the bottom band of every page.
    PdfPlan plan = PdfPlan::numbered(3);
    for (int i = 0; i < 3; ++i) {
        QStringList lines;
        for (int l = 0; l < 24; ++l)
            lines << QString();
        // The 24 empty lines push the footer down to the 25th line, low on the page.
        lines << QStringLiteral("Page %1 of 3").arg(i + 1);
        plan.pages[size_t(i)].lines = lines;
    }
    const QString input = make_pdf(dir.file("footer.pdf"), plan);
    // The fixture's footer must be readable as text first; otherwise the removal checks below
    // would prove nothing.
    ASSERT_TRUE(squeezed(read_page_text(input, 0)).contains("Page1of3")) << read_page_text(input, 0).toStdString();

    PageNumberOptions o;
    o.pattern = "{n} / {total}";
    int asked = -1;
    // The callback receives the number of existing page numbers found, 3 here (one per page), and
    // returns what to do with them.
    const PageNumberResult removed = write_page_numbers(input, dir.file("removed.pdf"), o, [&](int n) {
        asked = n;
        return ExistingNumbers::Remove;
    });
    // The callback sees the number of old page numbers found, one per page here.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(removed.written);
    // The old footer's text is really gone, and the new number is there.
    const QString text = squeezed(read_page_text(dir.file("removed.pdf"), 1));
    EXPECT_FALSE(text.contains("Page2of3")) << text.toStdString();
    EXPECT_TRUE(text.contains("2/3")) << text.toStdString();

    // Keep leaves the old footer in place and adds the new label beside it.
    const PageNumberResult kept = write_page_numbers(input, dir.file("kept.pdf"), o, [](int) { return ExistingNumbers::Keep; });
    EXPECT_TRUE(kept.written);
    EXPECT_TRUE(squeezed(read_page_text(dir.file("kept.pdf"), 1)).contains("Page2of3"));
    EXPECT_TRUE(squeezed(read_page_text(dir.file("kept.pdf"), 1)).contains("2/3"));

    // Cancel writes nothing at all: written is false and no file appears.
    const PageNumberResult cancelled = write_page_numbers(input, dir.file("none.pdf"), o, [](int) { return ExistingNumbers::Cancel; });
    EXPECT_FALSE(cancelled.written);
    EXPECT_FALSE(QFileInfo::exists(dir.file("none.pdf")));

    // The number is not looked for in the top band when the position is at the bottom.
    o.position = "tc";
    // With the label at the top centre, the footer at the bottom is not found, so the callback is
    // never asked.
    int top_asked = 0;
    write_page_numbers(input, dir.file("top.pdf"), o, [&](int) {
        ++top_asked;
        return ExistingNumbers::Keep;
    });
    EXPECT_EQ(top_asked, 0);
}

TEST(PageNumbers, StartPageAndRotatedPages)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(4);
    plan.pages[3].rotation = 90;
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    PageNumberOptions o;
    o.start_page = 3;
    o.pattern = "{n} / {total}";
    // An empty callback is passed here; the checks below still expect the numbers to be written.
    write_page_numbers(input, dir.file("out.pdf"), o, {});
    // The pages before the start page get no label, so no "/" appears on page 1.
    EXPECT_FALSE(read_page_text(dir.file("out.pdf"), 0).contains("/"));
    // Only the 2 pages from the start page on are counted, so the third page is labelled "1/2".
    EXPECT_TRUE(squeezed(read_page_text(dir.file("out.pdf"), 2)).contains("1/2"));
    EXPECT_TRUE(squeezed(read_page_text(dir.file("out.pdf"), 3)).contains("2/2"));
    EXPECT_TRUE(qpdf_check(dir.file("out.pdf")).isEmpty());
}

TEST(PageNumbers, EncryptedInputsKeepTheirEncryptionAndPasswords)
{
    // Files that open without a password but have an owner password: the numbered copy opens
    // the same way in qpdf, MuPDF and poppler, with the same passwords.
    TempDir dir;
    // Each method gets an owner password and no user password.
    for (const Encryption method : {Encryption::Rc4_40, Encryption::Rc4_128, Encryption::Aes128, Encryption::Aes256}) {
        SCOPED_TRACE(int(method));
        PdfPlan plan = PdfPlan::numbered(2);
        plan.encryption = method;
        plan.owner_password = "boss";
        const QString input = make_pdf(dir.file(QStringLiteral("in%1.pdf").arg(int(method))), plan);
        const QString out = dir.file(QStringLiteral("out%1.pdf").arg(int(method)));
        write_page_numbers(input, out, PageNumberOptions{}, {});
        // The numbered copy must keep the input's encryption method.
        EXPECT_EQ(read_encryption(out), method);
        EXPECT_EQ(qpdf_check(out), "");
        // qpdf must accept the copy both without a password and with the owner password "boss".
        EXPECT_EQ(qpdf_check(out, "boss"), "");
        EXPECT_EQ(read_page_count(out, "boss"), 2);
        EXPECT_TRUE(squeezed(read_page_text(out, 1)).contains("Page2")) << read_page_text(out, 1).toStdString();
        QProcess mutool;
        // mutool info exiting with code 0 shows that MuPDF also opens the copy.
        mutool.start("mutool", {"info", out});
        ASSERT_TRUE(mutool.waitForFinished(30000));
        EXPECT_EQ(mutool.exitCode(), 0) << mutool.readAllStandardError().toStdString();
    }
}

TEST(PageNumbers, HostileFilesNeitherHangNorCrashNorLosePages)
{
    TempDir dir;
    // A page tree that claims 1,410,065,407 pages over one real page, and a chain of objects
    // too deep for a recursive walk.
    for (const QString& input : {make_lying_count_pdf(dir.file("lying.pdf"), 1410065407LL), make_deep_pdf(dir.file("deep.pdf"), 100000)}) {
        SCOPED_TRACE(input.toStdString());
        const QString out = dir.file("out.pdf");
        // The claimed count of 1,410,065,407 pages and the 100,000-deep chain must still yield the
        // one real page, numbered once.
        const PageNumberResult result = write_page_numbers(input, out, PageNumberOptions{}, {});
        EXPECT_TRUE(result.written);
        EXPECT_EQ(result.numbered, 1);
        EXPECT_EQ(read_page_count(out), 1);
        EXPECT_EQ(qpdf_check(out), "");
        EXPECT_TRUE(squeezed(read_page_text(out, 0)).contains("Page1"));
        // The output is removed so that the next input writes a new file.
        QFile::remove(out);
    }
}

TEST(NUp, GapAndMarginOutsideTheirRangeAreRefused)
{
    TempDir dir;
    const QString input = make_pdf(dir.path(), "in.pdf", 2);
    struct Case {
        double gap, margin;
    };
    // Each case sets only one value out of range (gap −1 or above MAX_NUP_GAP, margin −0.5 or
    // above MAX_NUP_MARGIN) and keeps the other valid. Each must throw and leave no file.
    for (const Case& c : {Case{-1, 20}, Case{MAX_NUP_GAP + 1, 20}, Case{8, -0.5}, Case{8, MAX_NUP_MARGIN + 1}}) {
        NUpOptions options;
        options.gap = c.gap;
        options.margin = c.margin;
        EXPECT_THROW(nup_pdf(input, dir.file("out.pdf"), options), Error) << c.gap << " " << c.margin;
        EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    }
    // Values exactly at the limits are accepted, and the two pages fit on one sheet.
    NUpOptions edge;
    edge.gap = MAX_NUP_GAP;
    edge.margin = MAX_NUP_MARGIN;
    EXPECT_EQ(nup_pdf(input, dir.file("out.pdf"), edge).sheets, 1);
}
