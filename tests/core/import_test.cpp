// Building PDFs from text, Markdown, images, DOCX, PPTX, XLSX, HTML and EPUB: page metrics
// read back with MuPDF's spans and poppler's pdftotext, image streams with qpdf, and
// failures that must name the file and leave no output.

#include "core/error.h"
#include "core/import/import.h"
#include "core/import/sources.h"
#include "core/mupdf/document.h"
#include "core/mupdf/edit.h"
#include "core/office/zip_writer.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/fixtures_edit.h"
#include "support/fixtures_office.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace folvio;
using namespace folvio::testing;

namespace {

QString write_text(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The spans of a page of an output, as MuPDF reads them back.
QList<mu::StyledSpan> spans(const QString& pdf, int page)
{
    const mu::Document doc = mu::open_document(pdf);
    return mu::styled_spans(mu::load_page(doc, page));
}

// The baseline y of the first span whose text starts with prefix; NaN when none does.
double baseline_of(const QList<mu::StyledSpan>& list, const QString& prefix)
{
    for (const auto& s : list)
        if (s.text.startsWith(prefix))
            return s.origin.y();
    return std::nan("");
}

// All text of the output by pdftotext, white space collapsed.
QString all_text(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-q"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

QString numbered_lines(int count, int width, const QString& fill = QStringLiteral("x"))
{
    QString text;
    for (int i = 1; i <= count; ++i) {
        QString line = QStringLiteral("L%1 ").arg(i, 3, 10, QLatin1Char('0'));
        line += QString(width - line.size(), fill.at(0));
        text += line + QLatin1Char('\n');
    }
    return text;
}

TEST(ImportText, LinesPerPageFollowTheAdvanceEstimate)
{
    // 40 characters advance 14 × (1 + 200/495) ≈ 19.66 points: 38 lines a page. 200
    // narrow characters fit on one line yet advance ≈ 42.28 points: 18 lines a page.
    struct Case {
        int width;
        QString fill;
        int per_page;
    };
    for (const Case& c : {Case{40, QStringLiteral("x"), 38}, Case{200, QStringLiteral("l"), 18}}) {
        SCOPED_TRACE(c.width);
        TempDir dir;
        const QString src = write_text(dir.file("in.txt"), numbered_lines(c.per_page + 1, c.width, c.fill).toUtf8());
        const QString out = dir.file("out.pdf");
        EXPECT_EQ(import_files(ImportType::Text, {src}, out).pages, 2);
        const auto first = spans(out, 0);
        EXPECT_DOUBLE_EQ(baseline_of(first, QStringLiteral("L001")), 60);
        const double advance = 14 * (1 + c.width * 5.0 / 495);
        EXPECT_NEAR(baseline_of(first, QStringLiteral("L002")) - 60, advance, 0.01);
        EXPECT_FALSE(std::isnan(baseline_of(first, QStringLiteral("L%1").arg(c.per_page, 3, 10, QLatin1Char('0')))));
        const auto second = spans(out, 1);
        EXPECT_DOUBLE_EQ(baseline_of(second, QStringLiteral("L%1").arg(c.per_page + 1, 3, 10, QLatin1Char('0'))), 60);
        // A full page followed only by the blank line after the source: no empty page.
        const QString full = write_text(dir.file("full.txt"), numbered_lines(c.per_page, c.width, c.fill).toUtf8());
        EXPECT_EQ(import_files(ImportType::Text, {full}, dir.file("full.pdf")).pages, 1);
    }
}

TEST(ImportText, SourcesRunOnWithOneBlankLineAndBlankLinesAdvance14)
{
    TempDir dir;
    const QString a = write_text(dir.file("a.txt"), "A\r\n\r\n\r\nB\r\n");  // CR LF line ends
    const QString b = write_text(dir.file("b.txt"), "C\rD");                // CR, no final line end
    const QString c = write_text(dir.file("c.txt"), "\xEF\xBB\xBF"
                                                    "E\n");  // byte-order mark
    const QString out = dir.file("out.pdf");
    EXPECT_EQ(import_files(ImportType::Text, {a, b, c}, out).pages, 1);
    const auto page = spans(out, 0);
    const double one = 14 * (1 + 5.0 / 495);  // a one-character line
    EXPECT_NEAR(baseline_of(page, "B") - baseline_of(page, "A"), one + 2 * 14, 0.01);
    EXPECT_NEAR(baseline_of(page, "C") - baseline_of(page, "B"), one + 14, 0.01);  // the blank line after a.txt
    EXPECT_NEAR(baseline_of(page, "D") - baseline_of(page, "C"), one, 0.01);
    EXPECT_NEAR(baseline_of(page, "E") - baseline_of(page, "D"), one + 14, 0.01);
    EXPECT_EQ(all_text(out), QStringLiteral("A B C D E"));
}

TEST(ImportText, LongLinesWrapInsideTheTextBoxAndKeepEveryWord)
{
    // Wide characters wrap into more lines than the estimate allows for: the next line must
    // still start below them.
    TempDir dir;
    QString words;
    for (int i = 0; i < 120; ++i)
        words += QStringLiteral("WWW%1 ").arg(i);
    const QString src = write_text(dir.file("in.txt"), (words + "\nNEXT\n").toUtf8());
    const QString out = dir.file("out.pdf");
    import_files(ImportType::Text, {src}, out);
    const auto boxes = read_word_boxes(out, 0);
    double lowest = 0;
    for (const auto& w : boxes) {
        EXPECT_LE(w.box.right(), 545.5) << w.text.toStdString();
        EXPECT_GE(w.box.left(), 49.5);
        if (w.text != QLatin1String("NEXT"))
            lowest = std::max(lowest, w.box.bottom());
    }
    for (const auto& w : boxes)
        if (w.text == QLatin1String("NEXT"))
            EXPECT_GT(w.box.top(), lowest);
    EXPECT_EQ(all_text(out), (words + "NEXT").simplified());
}

TEST(ImportText, TextOutsideLatinIsKeptAndTheFileStaysSmall)
{
    // Greek and Cyrillic come from an embedded font; Chinese, Japanese and Korean from CJK
    // fonts the reader supplies (embedding them would add megabytes).
    TempDir dir;
    const QString src = write_text(dir.file("intl.txt"),
                                   QStringLiteral("Ελληνικά Привет\n中文测试 ひらがな 한국어\n€ “quoted” • ← ≤\n").toUtf8());
    const QString out = dir.file("out.pdf");
    import_files(ImportType::Text, {src}, out);
    EXPECT_TRUE(qpdf_check(out).isEmpty()) << qpdf_check(out).toStdString();
    EXPECT_EQ(all_text(out), QStringLiteral("Ελληνικά Привет 中文测试 ひらがな 한국어 € “quoted” • ← ≤"));
    EXPECT_LT(QFileInfo(out).size(), 200 * 1024);
}

TEST(ImportText, TextThatIsNotUtf8IsRefusedWithItsName)
{
    TempDir dir;
    const QString good = write_text(dir.file("good.txt"), "fine\n");
    const QString bad = write_text(dir.file("latin1.txt"), "caf\xE9\n");
    const QString out = write_text(dir.file("out.pdf"), "old");
    try {
        import_files(ImportType::Text, {good, bad}, out);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(bad)) << e.what();
    }
    EXPECT_EQ(read_all(out), QByteArray("old"));
}

TEST(ImportText, ReadInPiecesTheLinesAreThoseOfTheWholeFile)
{
    // The text is read a piece at a time: line ends and characters cut by a piece's end
    // must come out as they do from the whole file.
    const qsizetype piece = TEXT_PIECE_BYTES;
    auto filled = [&](qsizetype at, const QByteArray& middle, const QByteArray& tail = "tail\n") {
        QByteArray bytes(at, 'a');
        for (qsizetype i = 100; i < at; i += 100)
            bytes[i] = '\n';
        return bytes + middle + tail;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"CR LF across the end of a piece", filled(piece - 1, "\r\n")},
        {"CR at the end of a piece, then a line", filled(piece - 1, "\r", "next\n")},
        {"CR LF CR LF from the end of a piece", filled(piece - 1, "\r\n\r\n")},
        {"a two-byte character cut", filled(piece - 1, "\xC3\xA9")},
        {"a three-byte character cut after one byte", filled(piece - 1, "\xE2\x82\xAC")},
        {"a three-byte character cut after two bytes", filled(piece - 2, "\xE2\x82\xAC")},
        {"a four-byte character cut after three bytes", filled(piece - 3, "\xF0\x9F\x98\x80")},
        {"a zero-width no-break space at the start of a piece", filled(piece, "\xEF\xBB\xBFz")},
        {"a byte-order mark, a last line without its end", "\xEF\xBB\xBF"
                                                           "first\r\nsecond\rthird"},
        {"nothing", ""},
        {"only line ends", "\n\r\n\r"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write_text(dir.file("in.txt"), c.bytes);
        QStringList lines;
        read_utf8_lines(path, [&](const QString& line) { lines << line; });
        EXPECT_TRUE(lines == split_lines(read_utf8_file(path))) << lines.size();
    }
    // Text that is not UTF-8 is refused wherever it stands, also at a piece's end and as
    // the cut-off start of a character at the very end of the file.
    for (const QByteArray& bad : {filled(piece - 1, "\xE9x"), filled(piece - 1, "\xE2\x82"), QByteArray("ok\n\xF0\x9F")}) {
        const QString path = write_text(dir.file("bad.txt"), bad);
        EXPECT_THROW(read_utf8_lines(path, [](const QString&) {}), Error);
    }
}

TEST(ImportMarkdown, LineRules)
{
    const QString rule(60, QChar(0x2500));
    struct Case {
        const char* line;
        Line expected;
    };
    const Case cases[] = {
        {"# Title", {QStringLiteral("Title"), 18, true}},
        {"  ## Two  ", {QStringLiteral("Two"), 15, true}},
        {"### Three", {QStringLiteral("Three"), 13, true}},
        {"#### Four", {QStringLiteral("Four"), 12, true}},
        {"##### Five", {QStringLiteral("##### Five"), 10, false}},
        {"- item", {QStringLiteral("  •  item"), 10, false}},
        {"* star item", {QStringLiteral("  •  star item"), 10, false}},
        {"**bold** and _it_", {QStringLiteral("bold and it"), 10, false}},
        {"snake_case", {QStringLiteral("snakecase"), 10, false}},
        {"# **Kept**", {QStringLiteral("**Kept**"), 18, true}},
        {"use `code` here", {QStringLiteral("use code here"), 10, false}},
        {"---", {rule, 8, false}},
        {"***", {rule, 8, false}},
        {"1. numbered [link](x)", {QStringLiteral("1. numbered [link](x)"), 10, false}},
    };
    for (const Case& c : cases) {
        const Lines lines = _md_to_lines(QString::fromUtf8(c.line));
        ASSERT_EQ(lines.size(), 1) << c.line;
        EXPECT_EQ(lines.first(), c.expected) << c.line << " -> " << lines.first().text.toStdString();
    }
    EXPECT_EQ(_md_to_lines(QStringLiteral("a\n  \nb")).at(1), (Line{QString(), 10, false}));
    const Lines fenced = _md_to_lines(QStringLiteral("```cpp\nint x = a_b;\n```"));
    ASSERT_EQ(fenced.size(), 1);
    EXPECT_EQ(fenced.first().text, QStringLiteral("int x = ab;"));
}

TEST(ImportMarkdown, ChunksOf55LinesAndFilesJoinedByARule)
{
    TempDir dir;
    QString text;
    for (int i = 1; i <= 119; ++i)
        text += QStringLiteral("line%1\n").arg(i);
    // With the rule line between two files: 119 + 4 lines ("", "───", "", "last") = 123.
    const QString a = write_text(dir.file("a.md"), text.toUtf8());
    const QString b = write_text(dir.file("b.md"), "last\n");
    const QString out = dir.file("out.pdf");
    // 55 = 49 + 6, 55 = 49 + 6, 13: five pages.
    EXPECT_EQ(import_files(ImportType::Markdown, {a, b}, out).pages, 5);
    EXPECT_TRUE(read_page_text(out, 0).endsWith(QStringLiteral("line49")));
    EXPECT_TRUE(read_page_text(out, 1).startsWith(QStringLiteral("line50")));
    EXPECT_TRUE(read_page_text(out, 2).startsWith(QStringLiteral("line56")));
    EXPECT_TRUE(read_page_text(out, 4).contains(QStringLiteral("line111")));
    const auto last = spans(out, 4);
    EXPECT_DOUBLE_EQ(baseline_of(last, QStringLiteral("line111")), 50);
    EXPECT_DOUBLE_EQ(baseline_of(last, QStringLiteral("line112")), 65);  // 10 × 1.5
    EXPECT_TRUE(read_page_text(out, 4).endsWith(QStringLiteral("last")));
}

TEST(ImportMarkdown, ThousandsOfPagesStayInOrderInOnePageTree)
{
    // Pages are appended to the page tree one after the other; the result must be a sound
    // tree with every page in its place.
    TempDir dir;
    QString text;
    const int chunks = 1500;  // of 55 lines: 49 on one page, 6 on the next
    for (int line = 0; line < chunks * 55; ++line)
        text += QStringLiteral("l%1\n").arg(line);
    const QString out = dir.file("out.pdf");
    const int pages = 2 * chunks;
    EXPECT_EQ(import_files(ImportType::Markdown, {write_text(dir.file("a.md"), text.toUtf8())}, out).pages, pages);
    EXPECT_TRUE(qpdf_check(out).isEmpty()) << qpdf_check(out).toStdString();
    EXPECT_EQ(read_page_count(out), pages);
    for (const int index : {0, 1, 1499, pages - 1}) {
        const int first_line = 55 * (index / 2) + (index % 2 ? 49 : 0);
        EXPECT_TRUE(read_page_text(out, index).startsWith(QStringLiteral("l%1\n").arg(first_line))) << index;
    }
}

TEST(ImportImages, EachImageGivesAPageOfItsSizeAndJpegBytesStayAsTheyAre)
{
    TempDir dir;
    const QString jpg = make_image(dir.file("a.jpg"), 300, 200, 72);
    const QString png = make_image(dir.file("b.png"), 100, 400, 144);
    const QString webp = make_image(dir.file("c.webp"), 240, 120, 0);
    const QString out = dir.file("out.pdf");
    EXPECT_EQ(import_files(ImportType::Images, {jpg, png, webp}, out).pages, 3);
    EXPECT_EQ(read_page_size(out, 0), QSizeF(300, 200));
    EXPECT_EQ(read_page_size(out, 1), QSizeF(50, 200));
    EXPECT_EQ(read_page_size(out, 2), QSizeF(180, 90));  // no resolution given: 96 dpi
    EXPECT_TRUE(qpdf_check(out).isEmpty()) << qpdf_check(out).toStdString();

    // The first image's stream holds the JPEG file byte for byte.
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out});
    list.waitForFinished();
    const QStringList rows = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(rows.size(), 5);
    const QStringList first = rows.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(first.at(8), QStringLiteral("jpeg"));
    QProcess raw;
    raw.start(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + first.at(10), QStringLiteral("--raw-stream-data"), out});
    raw.waitForFinished();
    EXPECT_EQ(raw.readAllStandardOutput(), read_all(jpg));
    // The others are stored losslessly (Flate), not as JPEG.
    EXPECT_NE(rows.at(3).split(QLatin1Char(' '), Qt::SkipEmptyParts).at(8), QStringLiteral("jpeg"));
    EXPECT_NE(rows.at(4).split(QLatin1Char(' '), Qt::SkipEmptyParts).at(8), QStringLiteral("jpeg"));
}

TEST(ImportImages, ExifOrientationTurnsThePage)
{
    // A JPEG whose EXIF orientation 6 says it is seen turned a quarter clockwise: the page
    // is turned with /Rotate, the JPEG bytes stay as they are.
    TempDir dir;
    QByteArray jpeg = read_all(make_image(dir.file("plain.jpg"), 120, 60, 72));
    QByteArray tiff("II*\0", 4);
    const unsigned char ifd[] = {8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    tiff.append(reinterpret_cast<const char*>(ifd), sizeof ifd);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(exif.size()) + 2;
    jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + exif);
    const QString src = write_text(dir.file("turned.jpg"), jpeg);
    const QString out = dir.file("out.pdf");
    import_files(ImportType::Images, {src}, out);
    EXPECT_EQ(read_rotation(out, 0), 90);
    EXPECT_EQ(read_page_size(out, 0), QSizeF(120, 60));  // the media box is the image's own
    const std::vector<QImage> images = extract_images(out, 0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(120, 60));
}

TEST(ImportLines, ADocumentWrittenOutWhileItIsBuiltKeepsEveryPage)
{
    // A long document goes out to a temporary file while it is built and is read back from
    // there: fonts added after that (Greek, CJK), pictures in the text, whole-page pictures
    // and bold text must all come out as they do from a document built in memory.
    TempDir dir;
    const QByteArray picture = read_all(make_image(dir.file("p.png"), 40, 30));
    auto build = [&](PdfBuilder& pdf, const QString& path) {
        const QStringList texts = {QStringLiteral("plain words"), QStringLiteral("Ελληνικά γράμματα"), QStringLiteral("中文测试"),
                                   QStringLiteral("Привет мир")};
        for (int i = 0; i < 12; ++i) {
            if (i == 5) {
                pdf.image_page(picture);
                continue;
            }
            pdf.new_page(A4_WIDTH, A4_HEIGHT);
            pdf.text(50, 60, QStringLiteral("page %1 %2").arg(i).arg(texts.at(i % texts.size())), 10, i % 3 == 0);
            if (i % 4 == 1)
                pdf.image(50, 100, 40, 30, picture);
        }
        pdf.save(path);
    };
    PdfBuilder in_memory;
    build(in_memory, dir.file("memory.pdf"));
    EXPECT_EQ(in_memory.spills(), 0);
    PdfBuilder spilled(1);  // out to the file after every page
    build(spilled, dir.file("spilled.pdf"));
    EXPECT_GE(spilled.spills(), 10);
    EXPECT_TRUE(qpdf_check(dir.file("spilled.pdf")).isEmpty()) << qpdf_check(dir.file("spilled.pdf")).toStdString();
    ASSERT_EQ(read_page_count(dir.file("spilled.pdf")), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_page_text(dir.file("spilled.pdf"), i), read_page_text(dir.file("memory.pdf"), i));
        if (i != 5)
            EXPECT_TRUE(read_page_text(dir.file("spilled.pdf"), i).startsWith(QStringLiteral("page %1").arg(i)));
    }
    auto images = [](const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).count(QStringLiteral(" image "));
    };
    EXPECT_GE(images(dir.file("spilled.pdf")), 3);
    EXPECT_EQ(images(dir.file("spilled.pdf")), images(dir.file("memory.pdf")));
}

TEST(ImportLines, SharedLayoutSizesGapsAndWrapping)
{
    const Lines lines = _html_to_lines(
        "<html><body><h2>Intro</h2><p>Text</p><p>A <b>bold</b>word and <i>more</i>.</p>"
        "<ul><li><p>Nested</p></li></ul><pre>one\n  two</pre><blockquote>Quote</blockquote>"
        "<table><tr><th>Head</th><td>Cell</td></tr></table><script>skip()</script><div>plain div</div></body></html>");
    const Lines expected = {
        {QStringLiteral("Intro"), 15, true},        {QString(), 10, false},
        {QStringLiteral("Text"), 10, false},        {QStringLiteral("A boldword and more."), 10, false},
        {QStringLiteral("  •  Nested"), 10, false}, {QStringLiteral("Nested"), 10, false},
        {QStringLiteral("one"), 9, false},          {QStringLiteral("  two"), 9, false},
        {QStringLiteral("  “ Quote ”"), 10, false}, {QStringLiteral("Head"), 10, true},
        {QStringLiteral("Cell"), 10, false},        {QStringLiteral("plain div"), 10, false},
    };
    EXPECT_EQ(lines, expected);
    // Text outside paragraphs and headings is kept too, in reading order, broken at blocks.
    EXPECT_EQ(_html_to_lines("<body>Loose <i>start</i><div>In a div<dl><dt>Term</dt><dd>Its meaning</dd></dl>after</div>"
                             "<span>tail</span><script>x()</script></body>"),
              (Lines{{QStringLiteral("Loose start"), 10, false},
                     {QStringLiteral("In a div"), 10, false},
                     {QStringLiteral("Term"), 10, false},
                     {QStringLiteral("Its meaning"), 10, false},
                     {QStringLiteral("after"), 10, false},
                     {QStringLiteral("tail"), 10, false}}));
    // A page in Latin-1 that does not say so.
    EXPECT_EQ(_html_to_lines("<p>caf\xE9 cr\xE8me</p>"), (Lines{{QStringLiteral("café crème"), 10, false}}));

    TempDir dir;
    const QString html = write_text(dir.file("page.html"), "<h2>Intro</h2><p>Text</p><p>" + QByteArray("word ").repeated(80) + "end</p>");
    const QString out = dir.file("out.pdf");
    import_files(ImportType::Html, {html}, out);
    const auto page = spans(out, 0);
    EXPECT_DOUBLE_EQ(baseline_of(page, "Intro"), 50);
    EXPECT_DOUBLE_EQ(baseline_of(page, "Text"), 50 + 15 * 1.5 + 10 * 0.8);
    for (const auto& s : page) {
        EXPECT_LE(s.box.right(), 545.5) << s.text.toStdString();
        if (s.text.startsWith(QLatin1String("Intro")))
            EXPECT_NEAR(s.size, 15, 0.01);
    }
    EXPECT_EQ(all_text(out), QStringLiteral("Intro Text ") + QString(QStringLiteral("word ")).repeated(80) + QStringLiteral("end"));
}

TEST(ImportLines, EveryLineOfEveryPageIsKeptAcrossPageBreaks)
{
    // Hundreds of short paragraphs fill several pages: the line that ends a page and the one
    // that starts the next are both kept, in order.
    TempDir dir;
    QByteArray body;
    QStringList rows;
    for (int i = 1; i <= 300; ++i) {
        rows << QStringLiteral("Row %1").arg(i, 3, 10, QLatin1Char('0'));
        body += "<p>" + rows.last().toUtf8() + "</p>";
    }
    const QString out = dir.file("rows.pdf");
    import_files(ImportType::Html, {write_text(dir.file("rows.html"), "<html><body>" + body + "</body></html>")}, out);
    EXPECT_GE(read_page_count(out), 3);
    EXPECT_EQ(all_text(out), rows.join(QLatin1Char(' ')));
}

TEST(ImportOffice, DocxParagraphsThenTables)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const Lines lines = docx_to_lines(dir.file("report.docx"));
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines.at(0), (Line{QStringLiteral("Report Title"), 18, true}));
    EXPECT_EQ(lines.at(1), (Line{QStringLiteral("First paragraph before the table."), 10, false}));
    EXPECT_EQ(lines.at(2), (Line{QStringLiteral("Second paragraph with a bold word."), 10, true}));
    EXPECT_EQ(lines.at(3), (Line{QStringLiteral("Section"), 15, true}));
    EXPECT_TRUE(lines.at(4).text.startsWith(QStringLiteral("word000")));
    EXPECT_EQ(lines.mid(5), (Lines{{QString(), 10, false},
                                   {QStringLiteral("A1  |  B1"), 9, false},
                                   {QStringLiteral("A2  |  B2"), 9, false},
                                   {QString(), 10, false}}));
    // The long paragraph is wrapped: every word is in the PDF.
    const QString out = dir.file("out.pdf");
    import_files(ImportType::Docx, {dir.file("report.docx")}, out);
    EXPECT_TRUE(all_text(out).contains(QStringLiteral("word058 word059 A1 | B1")));
}

TEST(ImportOffice, DocxTablesInsideTableCellsKeepTheirWords)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const Lines lines = docx_to_lines(dir.file("nested.docx"));
    EXPECT_EQ(lines, (Lines{{QStringLiteral("Before the table."), 10, false},
                            {QStringLiteral("After the table."), 10, false},
                            {QString(), 10, false},
                            {QStringLiteral("Outer A  |  Outer B Inner 1 | Inner 2 Inner 3 | Inner 4 Deepest"), 9, false},
                            {QStringLiteral("Outer C  |  Outer D"), 9, false},
                            {QString(), 10, false}}));
}

// pdfimages' list of the images on the pages of pdf: per image, its page and horizontal
// resolution in pixels per inch (from which the size it is drawn at follows).
QList<std::pair<int, int>> listed_images(const QString& pdf)
{
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    list.waitForFinished();
    QList<std::pair<int, int>> images;
    const QStringList rows = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& row : rows.mid(2)) {
        const QStringList cells = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() > 12)
            images.append({cells.at(0).toInt(), cells.at(12).toInt()});
    }
    return images;
}

TEST(ImportOffice, PicturesStandInTheFlowAtTheirSize)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    // DOCX: a 40 × 20 pixel picture 2 inches wide, then one 10 inches wide that is made as
    // wide as the text (495 points).
    const Lines lines = docx_to_lines(dir.file("figures.docx"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(1).picture_size, QSizeF(144, 72));
    EXPECT_EQ(lines.at(1).picture, read_all(dir.file("figure.png")));
    EXPECT_EQ(lines.at(3).picture_size, QSizeF(720, 360));
    const QString out = dir.file("docx.pdf");
    import_files(ImportType::Docx, {dir.file("figures.docx")}, out);
    EXPECT_TRUE(qpdf_check(out).isEmpty()) << qpdf_check(out).toStdString();
    EXPECT_EQ(listed_images(out), (QList<std::pair<int, int>>{{1, 20}, {1, 6}}));  // 40 px over 2 and 6.875 inches
    const auto page = spans(out, 0);
    // Each picture's top a 10-point line's height above the baseline, the text 5 points below.
    EXPECT_NEAR(baseline_of(page, "Below") - baseline_of(page, "Above"), 15 + 72 + 5, 0.01);
    EXPECT_NEAR(baseline_of(page, "End") - baseline_of(page, "Below"), 15 + 247.5 + 5, 0.01);

    // PPTX: the picture in the flow between the two texts, at its size on the slide.
    const PptxDeck deck = read_pptx(dir.file("pictures.pptx"));
    ASSERT_EQ(deck.slides.size(), 1);
    ASSERT_EQ(deck.slides.at(0).shapes.size(), 4);
    EXPECT_EQ(deck.slides.at(0).shapes.at(1).at(0).picture_size, QSizeF(144, 72));
    const QString slides = dir.file("pptx.pdf");
    import_files(ImportType::Pptx, {dir.file("pictures.pptx")}, slides);
    EXPECT_EQ(listed_images(slides), (QList<std::pair<int, int>>{{1, 20}, {1, 20}}));
    // Two pictures one below the other, 4 points apart, and the text below them.
    const auto slide = spans(slides, 0);
    EXPECT_NEAR(baseline_of(slide, "Below") - baseline_of(slide, "Above"), 4 + 72 + 4 + 72 + 12, 0.01);
}

TEST(ImportOffice, PptxSlidesAndTheBottomCutOff)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const PptxDeck deck = read_pptx(dir.file("deck.pptx"));
    EXPECT_DOUBLE_EQ(deck.width, 720);
    EXPECT_DOUBLE_EQ(deck.height, 540);
    ASSERT_EQ(deck.slides.size(), 3);
    ASSERT_EQ(deck.slides.at(0).shapes.size(), 2);  // the picture is skipped
    EXPECT_EQ(deck.slides.at(0).shapes.at(0), (Lines{{QStringLiteral("Big Title"), 36, true},
                                                     {QStringLiteral("Small text"), 12, false},
                                                     {QStringLiteral("Joined run"), 10, false}}));

    const QString out = dir.file("out.pdf");
    EXPECT_EQ(import_files(ImportType::Pptx, {dir.file("deck.pptx")}, out).pages, 3);
    EXPECT_EQ(read_page_size(out, 2), QSizeF(720, 540));
    EXPECT_TRUE(read_page_text(out, 2).isEmpty());
    // A line advances by the larger of its size and the size of the line above it, so that
    // a 32-point line after a 10-point one does not overlap it.
    const auto first = spans(out, 0);
    EXPECT_NEAR(baseline_of(first, "Small") - baseline_of(first, "Big"), 36 * 1.4, 0.01);
    EXPECT_NEAR(baseline_of(first, "Large") - baseline_of(first, "Second"), 32 * 1.4, 0.01);
    // Rows of 20 points advance by 28 from y = 40; a row whose y + 20 passes 520 and
    // everything after it in that shape are left out, and so is the later shape at that y.
    const auto slide = spans(out, 1);
    EXPECT_DOUBLE_EQ(baseline_of(slide, "Row 16"), 40 + 16 * 28);
    EXPECT_TRUE(std::isnan(baseline_of(slide, "Row 17")));
    EXPECT_TRUE(std::isnan(baseline_of(slide, "Later")));
}

TEST(ImportOffice, XlsxSheetsAndCellTexts)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const QList<Lines> sheets = xlsx_to_sections(dir.file("book.xlsx"));
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets.at(0).at(0), (Line{QStringLiteral("— Numbers —"), 12, true}));
    EXPECT_EQ(sheets.at(0).at(2).text, QStringLiteral("Name  |  Count  |  Ratio  |  Whole  |  When  |  Flag  |  "));
    EXPECT_EQ(sheets.at(0).at(3).text, QStringLiteral("alpha  |  42  |  0.25  |  3  |  2024-01-05 00:00:00  |  True  |  "));
    EXPECT_EQ(sheets.at(0).at(4).text, QStringLiteral("  |    |    |    |    |    |  "));  // the empty row stays
    EXPECT_EQ(sheets.at(0).at(5).text,
              QStringLiteral("gamma  |  -7  |  1e-05  |  1.234567890123457e+19  |  2024-02-29 13:45:30  |  False  |  "));
    EXPECT_EQ(sheets.at(0).at(3).size, 8);
    EXPECT_EQ(sheets.at(2), (Lines{{QStringLiteral("— Empty —"), 12, true}, {QString(), 10, false}, {QString(), 10, false}}));

    const QString out = dir.file("out.pdf");
    EXPECT_EQ(import_files(ImportType::Xlsx, {dir.file("book.xlsx")}, out).pages, 3);
    EXPECT_TRUE(read_page_text(out, 1).startsWith(QStringLiteral("— Notes —")));
    EXPECT_TRUE(read_page_text(out, 1).contains(QStringLiteral("word059")));  // the long cell is wrapped
}

TEST(ImportOffice, XlsxNumberAndDateTexts)
{
    const std::pair<const char*, const char*> numbers[] = {
        {"42", "42"},   {"-7", "-7"},       {"3.0", "3.0"},       {"0.25", "0.25"},  {"1E3", "1000.0"},
        {"0.1", "0.1"}, {"1e-05", "1e-05"}, {"0.0001", "0.0001"}, {"1e16", "1e+16"}, {"123456789012345.6", "123456789012345.6"},
    };
    for (const auto& [stored, shown] : numbers)
        EXPECT_EQ(xlsx_number_text(QString::fromLatin1(stored)), QString::fromLatin1(shown)) << stored;
    EXPECT_EQ(xlsx_date_text(45296, false), QStringLiteral("2024-01-05 00:00:00"));
    EXPECT_EQ(xlsx_date_text(45296.5, false), QStringLiteral("2024-01-05 12:00:00"));
    EXPECT_EQ(xlsx_date_text(0.75, false), QStringLiteral("18:00:00"));
    EXPECT_EQ(xlsx_date_text(1, false), QStringLiteral("1900-01-01 00:00:00"));
    EXPECT_EQ(xlsx_date_text(61, false), QStringLiteral("1900-03-01 00:00:00"));
    EXPECT_EQ(xlsx_date_text(0, true), QStringLiteral("00:00:00"));
    EXPECT_EQ(xlsx_date_text(1, true), QStringLiteral("1904-01-02 00:00:00"));
    for (const char* f : {"yyyy-mm-dd", "d/m/yy h:mm", "[$-409]mmm d", "hh:mm:ss", "[h]:mm"})
        EXPECT_TRUE(xlsx_is_date_format(QString::fromLatin1(f))) << f;
    for (const char* f : {"General", "0.00", "#,##0", "\"days\" 0", "[Red]0.0", "0.0_);(0.0)"})
        EXPECT_FALSE(xlsx_is_date_format(QString::fromLatin1(f))) << f;
}

TEST(ImportLines, DeeplyNestedHtmlIsReadWithoutRecursion)
{
    // 60,000 nested elements once ended the program on a stack overflow.
    for (const QByteArray& tag : {QByteArray("div"), QByteArray("blockquote")}) {
        const int depth = 60000;
        QByteArray html = "<html><body><p>Before</p>";
        html += ("<" + tag + ">").repeated(depth) + "Deep text" + ("</" + tag + ">").repeated(depth);
        html += "<p>After</p></body></html>";
        const Lines lines = _html_to_lines(html);
        ASSERT_FALSE(lines.isEmpty()) << tag.constData();
        EXPECT_EQ(lines.first().text, QStringLiteral("Before"));
        EXPECT_EQ(lines.last().text, QStringLiteral("After"));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.text.contains(QStringLiteral("Deep text")); }))
            << tag.constData();
    }
}

TEST(ImportOffice, EpubDocumentsInManifestOrderWithoutNavigation)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const QList<Lines> docs = epub_to_sections(dir.file("book.epub"));
    // The document of a lone div keeps its text too.
    ASSERT_EQ(docs.size(), 3);
    EXPECT_EQ(docs.at(0).at(0).text, QStringLiteral("Chapter Two"));
    EXPECT_EQ(docs.at(1), (Lines{{QStringLiteral("no listed elements"), 10, false}}));
    EXPECT_EQ(docs.at(2).at(2).text, QStringLiteral("Once upon a time."));
    const QString out = dir.file("out.pdf");
    EXPECT_EQ(import_files(ImportType::Epub, {dir.file("book.epub")}, out).pages, 3);
    EXPECT_FALSE(all_text(out).contains(QStringLiteral("Navigation")));
    EXPECT_TRUE(all_text(out).contains(QStringLiteral("word057 word058 word059")));
}

TEST(ImportFailures, ADamagedSourceIsNamedAndNothingIsWritten)
{
    TempDir dir;
    make_office_fixtures(dir.path());
    const QString garbage = write_text(dir.file("garbage.bin"), QByteArray("PK\x03\x04 this is no zip").repeated(20));
    const QString truncated = truncate_copy(dir.file("book.xlsx"), dir.file("cut.xlsx"), 900);
    const QString no_xml = write_text(dir.file("zero.html"), "");
    struct Case {
        ImportType type;
        QString source;
    };
    const Case cases[] = {
        {ImportType::Xlsx, dir.file("far.xlsx")},
        {ImportType::Docx, dir.file("garbage.docx")},
        {ImportType::Xlsx, truncated},
        {ImportType::Pptx, dir.file("report.docx")},
        {ImportType::Epub, dir.file("book.xlsx")},
        {ImportType::Images, dir.file("book.epub")},
        {ImportType::Text, dir.file("missing.txt")},
    };
    QFile::copy(garbage, dir.file("garbage.docx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QString out = dir.file("out.pdf");
        QFile::remove(out);
        try {
            import_files(c.type, {c.source}, out);
            ADD_FAILURE() << "no error";
        } catch (const CancelledError&) {
            ADD_FAILURE() << "cancelled";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(c.source)) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.pdf*")}, QDir::Files | QDir::Hidden), QStringList());
    }
    // Sources that give no page at all.
    try {
        import_files(ImportType::Html, {no_xml}, dir.file("out.pdf"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.pdf")));
    // A source is never overwritten by the output.
    const QString txt = write_text(dir.file("self.txt"), "x\n");
    EXPECT_THROW(import_files(ImportType::Text, {txt}, txt), Error);
    EXPECT_EQ(read_all(txt), QByteArray("x\n"));
}

TEST(ImportFailures, CancelStopsWithoutOutput)
{
    TempDir dir;
    QStringList images;
    for (int i = 0; i < 4; ++i)
        images << make_image(dir.file(QStringLiteral("%1.png").arg(i)), 20, 20);
    const QString out = dir.file("out.pdf");
    int calls = 0;
    EXPECT_THROW(import_files(ImportType::Images, images, out,
                              [&](int done, int total) {
                                  EXPECT_EQ(total, 4);
                                  ++calls;
                                  return done < 2;
                              }),
                 CancelledError);
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(QFileInfo::exists(out));
}

namespace {

// A workbook of one sheet named "Long" whose sheetData holds rows (the row elements), made
// with the project's ZIP writer (the reader is what is under test, not the package).
QString make_workbook(const QString& path, const QByteArray& rows)
{
    office::ZipWriter zip;
    zip.add("[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                   "<Override PartName=\"/xl/workbook.xml\" "
                                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>");
    zip.add("_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                           "Target=\"xl/workbook.xml\"/></Relationships>");
    zip.add("xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"Long\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.add("xl/_rels/workbook.xml.rels",
            "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.add("xl/worksheets/sheet1.xml",
            "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData>" +
                rows + "</sheetData></worksheet>");
    write_all(path, zip.finish());
    return path;
}

// A workbook of one sheet with `rows` rows of three inline-string cells.
QString make_long_workbook(const QString& path, int rows)
{
    QByteArray sheet;
    for (int r = 1; r <= rows; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (const char* col : {"A", "B", "C"})
            sheet += "<c r=\"" + QByteArray(col) + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>cell " + QByteArray(col) +
                     QByteArray::number(r) + "</t></is></c>";
        sheet += "</row>";
    }
    return make_workbook(path, sheet);
}

// A document of `paragraphs` numbered paragraphs and nothing else (the document part is
// found where it usually is), its body stored as it is or deflated.
QByteArray long_document(int paragraphs, bool compress = true)
{
    office::ZipWriter zip;
    QByteArray body =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (int i = 0; i < paragraphs; ++i)
        body += "<w:p><w:r><w:t>Paragraph " + QByteArray::number(i) + " of a long report.</w:t></w:r></w:p>";
    body += "</w:body></w:document>";
    zip.add(QStringLiteral("word/document.xml"), body, compress);
    return zip.finish();
}

}  // namespace

TEST(ImportOffice, XlsxRowsComeOutInOrderHoweverTheSheetStoresThem)
{
    // Rows are written out as the sheet is read when its cells come in order; a sheet that
    // stores them out of order (or one cell twice) gives the same rows as a sorted one.
    auto c = [](const char* ref, const char* text) {
        return "<c" + (*ref ? " r=\"" + QByteArray(ref) + "\"" : QByteArray()) + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    struct Case {
        const char* name;
        QByteArray rows;
    };
    const QList<Case> cases = {
        {"in order, with gaps", "<row r=\"2\">" + c("B2", "b2") + c("D2", "d2") + "</row><row r=\"4\">" + c("A4", "a4") + "</row>"},
        {"rows out of order", "<row r=\"4\">" + c("A4", "a4") + "</row><row r=\"2\">" + c("B2", "b2") + c("D2", "d2") + "</row>"},
        {"cells out of order", "<row r=\"2\">" + c("D2", "d2") + c("B2", "b2") + "</row><row r=\"4\">" + c("A4", "a4") + "</row>"},
        {"a cell given twice",
         "<row r=\"2\">" + c("B2", "old") + c("B2", "b2") + c("D2", "d2") + "</row><row r=\"4\">" + c("A4", "a4") + "</row>"},
        {"cells without references", "<row r=\"2\">" + c("B2", "b2") + c("", "c2") + c("", "d2") + "</row><row>" + c("", "x") +
                                         "</row><row r=\"4\">" + c("A4", "a4") + "</row>"},
    };
    const QString sep = QStringLiteral("  |  ");
    const QStringList expected = {
        QStringList{QString(), QString(), QString(), QString()}.join(sep),
        QStringList{QString(), QStringLiteral("b2"), QString(), QStringLiteral("d2")}.join(sep),
        QStringList{QString(), QString(), QString(), QString()}.join(sep),
        QStringList{QStringLiteral("a4"), QString(), QString(), QString()}.join(sep),
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QList<Lines> sheets = xlsx_to_sections(make_workbook(dir.file("book.xlsx"), k.rows));
        ASSERT_EQ(sheets.size(), 1);
        QStringList rows;
        for (qsizetype i = 2; i + 1 < sheets.at(0).size(); ++i)
            rows << sheets.at(0).at(i).text;
        QStringList want = expected;
        if (QByteArray(k.name) == "cells without references")  // c2 follows b2, and the row without a number is row 3
            want = {expected.at(0), QStringList{QString(), QStringLiteral("b2"), QStringLiteral("c2"), QStringLiteral("d2")}.join(sep),
                    QStringList{QStringLiteral("x"), QString(), QString(), QString()}.join(sep), expected.at(3)};
        EXPECT_EQ(rows, want);
    }
}

TEST(ImportFailures, CancelIsHonouredWithinOneLongSource)
{
    // One source that lays out into hundreds of pages: Cancel must not wait for its end.
    TempDir dir;
    QByteArray html = "<html><body>";
    for (int i = 0; i < 20000; ++i)
        html += "<p>Paragraph " + QByteArray::number(i) + " of a single long chapter.</p>";
    html += "</body></html>";
    write_all(dir.file("long.html"), html);
    struct Case {
        ImportType type;
        QString source;
    };
    const QList<Case> cases = {
        {ImportType::Html, dir.file("long.html")},
        {ImportType::Xlsx, make_long_workbook(dir.file("long.xlsx"), 20000)},
        {ImportType::Docx, write_text(dir.file("long.docx"), long_document(20000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(import_type_name(c.type).toStdString());
        const QString out = dir.file(import_type_name(c.type) + ".pdf");
        // The run asks twice before the source's layout starts (at the start and before its
        // only section); every further question while done is 0 comes from inside the source.
        int asked_inside = -2;
        EXPECT_THROW(import_files(c.type, {c.source}, out,
                                  [&](int done, int) {
                                      if (done == 0)
                                          ++asked_inside;
                                      return asked_inside < 3;
                                  }),
                     CancelledError);
        EXPECT_EQ(asked_inside, 3) << "cancel was asked only between sources";
        EXPECT_FALSE(QFileInfo::exists(out));
        // Not cancelled, the same source gives its pages, and is asked many times on the way.
        int asked = 0;
        const ImportResult result = import_files(c.type, {c.source}, out, [&](int, int) {
            ++asked;
            return true;
        });
        EXPECT_GT(result.pages, 100);
        EXPECT_GT(asked, result.pages);
    }
}

TEST(ImportFailures, ADocumentPartDamagedFarIntoItIsRefused)
{
    // The document part is read as a stream and laid out as it comes: damage found only
    // near its end (a changed byte that leaves the XML whole, caught by the checksum; a
    // broken deflate stream) must still fail the import and leave no output.
    TempDir dir;
    QByteArray stored = long_document(3000, false);
    const qsizetype marker = stored.indexOf("Paragraph 2999 ");
    ASSERT_GT(marker, 0);
    stored[marker + 1] = 'A';  // "PAragraph"
    QByteArray deflated = long_document(3000);
    const qsizetype name = deflated.indexOf("word/document.xml");
    ASSERT_GE(name, 30);
    const qsizetype header = name - 30;  // the local header
    const qsizetype data = name + 17 + qsizetype(uchar(deflated.at(header + 28)) | uchar(deflated.at(header + 29)) << 8);
    const qsizetype packed = qsizetype(uchar(deflated.at(header + 18)) | uchar(deflated.at(header + 19)) << 8 |
                                       uchar(deflated.at(header + 20)) << 16);
    ASSERT_GT(packed, 1000);
    for (qsizetype i = data + packed * 9 / 10; i < data + packed * 9 / 10 + 16; ++i)
        deflated[i] = char(~deflated.at(i));
    for (const auto& [label, bytes] : {std::pair{"stored", stored}, std::pair{"deflated", deflated}}) {
        SCOPED_TRACE(label);
        const QString source = write_text(dir.file(QStringLiteral("%1.docx").arg(QLatin1String(label))), bytes);
        const QString out = dir.file("out.pdf");
        try {
            import_files(ImportType::Docx, {source}, out);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(source)) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // Undamaged, the same document keeps every paragraph, in order.
    const QString good = write_text(dir.file("good.docx"), long_document(3000));
    EXPECT_EQ(docx_to_lines(good).size(), 3000);
    EXPECT_EQ(docx_to_lines(good).last().text, QStringLiteral("Paragraph 2999 of a long report."));
}

TEST(ImportTypes, NamesAndExtensions)
{
    for (int i = 0; i < IMPORT_TYPE_COUNT; ++i) {
        const auto type = ImportType(i);
        EXPECT_EQ(import_type_from_name(import_type_name(type)), type);
    }
    EXPECT_EQ(import_type_for_file(QStringLiteral("/a/b.JPEG")), ImportType::Images);
    EXPECT_EQ(import_type_for_file(QStringLiteral("notes.markdown")), ImportType::Markdown);
    EXPECT_EQ(import_type_for_file(QStringLiteral("page.htm")), ImportType::Html);
    EXPECT_EQ(import_type_for_file(QStringLiteral("archive.zip")), std::nullopt);
    EXPECT_EQ(import_type_from_name(QStringLiteral("pdf")), std::nullopt);
}

}  // namespace

TEST(ImportOffice, FilesMadeByPandoc)
{
    // tests/data/import/make.sh made these from source.md.
    const QString data = QStringLiteral(FOLVIO_SOURCE_DIR "/tests/data/import/");
    struct Case {
        ImportType type;
        const char* file;
    };
    for (const Case& c :
         {Case{ImportType::Docx, "pandoc.docx"}, Case{ImportType::Pptx, "pandoc.pptx"}, Case{ImportType::Epub, "pandoc.epub"}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const QString out = dir.file("out.pdf");
        EXPECT_GE(import_files(c.type, {data + QString::fromLatin1(c.file)}, out).pages, 1);
        EXPECT_TRUE(qpdf_check(out).isEmpty()) << qpdf_check(out).toStdString();
        const QString text = all_text(out);
        // Words of separate inline elements (bold, emphasis, a link) keep their spaces.
        EXPECT_TRUE(text.contains(QStringLiteral("This paragraph has bold text, emphasis and a link inside it, so words")))
            << text.toStdString();
        // The long bullet is wrapped, not cut off.
        EXPECT_TRUE(text.contains(QStringLiteral("instead of being cut off where nobody can read it."))) << text.toStdString();
        // Slides leave tables out (graphic frames); the other types keep them.
        EXPECT_EQ(text.contains(QStringLiteral("South")), c.type != ImportType::Pptx) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("A quotation from someone important.")));
    }
}
