// The converters of a PDF to other formats, checked with readers that are not this
// project's (python-docx, openpyxl, zipfile and XML parsers, html.parser, epubcheck).

#include "core/convert/convert.h"
#include "core/convert/docx.h"
#include "core/convert/images.h"
#include "core/convert/txt.h"
#include "core/convert/xlsx.h"
#include "core/office/zip_reader.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/fixtures_convert.h"
#include "support/fixtures_images.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// Skips the test, with the text readers_missing() returns, when that text is not empty; the
// do/while(0) wrapper lets the macro be used as a single statement followed by a semicolon.
#define REQUIRE_READERS()                                                                                                                  \
    do {                                                                                                                                   \
        const QString missing = readers_missing();                                                                                         \
        if (!missing.isEmpty())                                                                                                            \
            GTEST_SKIP() << missing.toStdString();                                                                                         \
    } while (0)

// Runs the outside reader for the given kind on an output file and returns the JSON object it
// printed. The check uses EXPECT, not ASSERT, so a failed read does not stop the test: the caller
// gets an empty object, and its later checks fail on the missing keys.
QJsonObject read(const QString& kind, const QString& path)
{
    QString error;
    const QJsonDocument doc = read_output(kind, path, &error);
    EXPECT_TRUE(doc.isObject()) << kind.toStdString() << " reader failed: " << error.toStdString();
    return doc.object();
}

// Runs a one-shot conversion without a progress callback, setting only the format and the
// resolution on default options.
ConvertResult convert(const QString& input, const QString& output, ConvertFormat format, int dpi = DEFAULT_DPI)
{
    ConvertOptions options;
    options.format = format;
    options.dpi = dpi;
    return convert_pdf(input, output, options);
}

}  // namespace

// Each case pairs an input with what _clean must make of it: control characters such as 0x01,
// 0x08, 0x0b, 0x0c, 0x0e, 0x1f, DEL and NUL are removed, while tab, line feed and carriage return
// stay and non-ASCII letters and symbols pass through unchanged.
TEST(ConvertText, CleanDropsControlCharactersButKeepsLineBreaksAndTabs)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QString::fromUtf8("a\x01"
                           "b\x08"
                           "c"),
         "abc"},
        {"tab\there\nline\r\n", "tab\there\nline\r\n"},
        {QString::fromUtf8("v\x0b"
                           "f\x0c"
                           "x\x0e"
                           "y\x1f"
                           "z\x7f"),
         "vfxyz"},
        {QString(QChar(0)) + "nul", "nul"},
        {QString::fromUtf8("é → ✔"), QString::fromUtf8("é → ✔")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_clean(c.in), c.out) << c.in.toStdString();
    // The ampersand and the less-than sign are both turned into entities.
    EXPECT_EQ(escape_html("x < y & z"), "x &lt; y &amp; z");
    // An existing entity is not recognised as one: its ampersand is escaped again, so "&lt;"
    // becomes "&amp;lt;".
    EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
}

TEST(ConvertImages, PageNamesAndFormatTable)
{
    // Page numbers are zero-padded to three digits; numbers of 1000 and above are written in full,
    // never cut short.
    EXPECT_EQ(page_image_name(1, "png"), "page_001.png");
    EXPECT_EQ(page_image_name(12, "jpg"), "page_012.jpg");
    EXPECT_EQ(page_image_name(999, "png"), "page_999.png");
    EXPECT_EQ(page_image_name(1000, "png"), "page_1000.png");
    EXPECT_EQ(page_image_name(12345, "jpg"), "page_12345.jpg");
    ConvertFormat format;
    ASSERT_TRUE(format_from_name("xlsx", &format));
    EXPECT_EQ(format, ConvertFormat::Xlsx);
    // "pdf" is not an output format, so the lookup returns false.
    EXPECT_FALSE(format_from_name("pdf", &format));
    // The extension in the format table includes its leading dot.
    EXPECT_EQ(QString::fromLatin1(format_info(ConvertFormat::Epub).extension), ".epub");
}

TEST(ConvertImages, PngAndJpegPagesAtTheChosenResolution)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.pages[1].size = QSizeF(842, 595);  // landscape
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    std::vector<int> seen;
    ConvertOptions options;
    // At 72 dpi one point is one pixel, so each image takes its page's size in points: 595 × 842
    // for a portrait page and 842 × 595 for the landscape one.
    options.dpi = 72;
    // The callback gets the number of finished pages and the total; returning true lets the
    // conversion go on.
    const ConvertResult png = convert_pdf(input, dir.file("png"), options, [&](int done, int total) {
        EXPECT_EQ(total, 3);
        seen.push_back(done);
        return true;
    });
    EXPECT_EQ(png.written, 3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3);
    // Counts may repeat, since is_sorted accepts equal neighbours, but they must never go down,
    // and the last one must be the full total.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(QDir(dir.file("png")).entryList(QDir::Files), QStringList({"page_001.png", "page_002.png", "page_003.png"}));
    QImageReader first(dir.file("png/page_001.png"));
    EXPECT_EQ(first.format(), "png");
    EXPECT_EQ(first.size(), QSize(595, 842));
    EXPECT_EQ(QImageReader(dir.file("png/page_002.png")).size(), QSize(842, 595));
    // The page's text is drawn: the top-left text area is not all white.
    const QImage page = QImage(dir.file("png/page_001.png")).convertToFormat(QImage::Format_RGB888);
    EXPECT_FALSE(page.hasAlphaChannel());
    // Looks for any pixel with a grey value below 100 in an 88 × 40 pixel box near the page's
    // top-left corner.
    bool dark = false;
    for (int y = 40; y < 80 && !dark; ++y)
        for (int x = 72; x < 160 && !dark; ++x)
            dark = qGray(page.pixel(x, y)) < 100;
    EXPECT_TRUE(dark);

    // The same options are reused; only the format, the resolution and the worker count change.
    options.format = ConvertFormat::Jpg;
    options.dpi = 150;
    options.jobs = 1;
    const ConvertResult jpg = convert_pdf(input, dir.file("deep/er/jpg"), options);  // missing parents are made
    EXPECT_EQ(jpg.written, 3);
    QImageReader jpeg(dir.file("deep/er/jpg/page_003.jpg"));
    EXPECT_EQ(jpeg.format(), "jpeg");
    EXPECT_EQ(jpeg.size(), QSize(1240, 1755));  // 595 × 842 points at 150/72, rounded outwards
}

TEST(ConvertImages, CancelAndFailureKeepFinishedPagesOnly)
{
    TempDir dir;
    // Thirty pages at 300 dpi leave pages still to do when the stop is asked for.
    const QString input = make_pdf(dir.path(), "in.pdf", 30);
    ConvertOptions options;
    options.dpi = 300;
    try {
        // The callback returns false once two pages are done, which must end the conversion with
        // ImagesStoppedError. Pages already under way may still be finished, so the test expects
        // at least 2 written pages and fewer than 30.
        convert_pdf(input, dir.file("out"), options, [](int done, int) { return done < 2; });
        FAIL() << "no stop";
    } catch (const ImagesStoppedError& e) {
        EXPECT_TRUE(e.cancelled());
        EXPECT_GE(e.written(), 2);
        EXPECT_LT(e.written(), 30);
        // Hidden entries are listed too, so a hidden temporary file left behind would make the
        // count exceed the written total.
        const QStringList files = QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(files.size(), e.written()) << "no temporary or partial file is left";
        for (const QString& name : files)
            EXPECT_FALSE(QImage(dir.file("out/" + name)).isNull()) << name.toStdString();
    }
    // A folder that cannot be made (a file is in the way).
    QFile blocker(dir.file("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(convert_pdf(input, dir.file("file/out"), options), Error);
}

TEST(ConvertText, TxtSeparatesPagesAndKeepsTheTextAsIs)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[0].lines = QStringList({"First page", "x < y & z"});
    plan.pages[1].lines = QStringList({"Second page"});
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    // The first page has no separator. Each later page gets a blank line, a "--- Page N ---"
    // marker and another blank line.
    EXPECT_EQ(txt_separator(1), "");
    EXPECT_EQ(txt_separator(2), "\n\n--- Page 2 ---\n\n");
    convert(input, dir.file("out.txt"), ConvertFormat::Txt);
    const QByteArray bytes = read_all(dir.file("out.txt"));
    // These three bytes are the UTF-8 byte-order mark.
    EXPECT_FALSE(bytes.startsWith("\xef\xbb\xbf")) << "no byte-order mark";
    const QString text = QString::fromUtf8(bytes);
    // Plain text keeps "<" and "&" as written; nothing is escaped.
    EXPECT_TRUE(text.startsWith("First page\nx < y & z\n")) << text.toStdString();
    EXPECT_EQ(text.count("--- Page"), 1);
    const qsizetype separator = text.indexOf("\n\n--- Page 2 ---\n\n");
    ASSERT_GT(separator, 0);
    // 18 is the separator's length: two newlines, the 14-character marker and two more newlines.
    // The text right after it must therefore be the second page's.
    EXPECT_TRUE(text.mid(separator + 18).startsWith("Second page")) << text.toStdString();

    // Pages read by several workers come out in page order, as when read one by one.
    const QString many = make_pdf(dir.path(), "many.pdf", 40);
    ConvertOptions options;
    options.format = ConvertFormat::Txt;
    // A single worker gives the reference output, which the three-worker run must match byte for
    // byte.
    options.jobs = 1;
    convert_pdf(many, dir.file("one.txt"), options);
    options.jobs = 3;
    convert_pdf(many, dir.file("three.txt"), options);
    EXPECT_EQ(read_all(dir.file("one.txt")), read_all(dir.file("three.txt")));
    // The file ends with the last page's separator, that page's text and a trailing blank line.
    EXPECT_TRUE(read_all(dir.file("three.txt")).endsWith("--- Page 40 ---\n\nPage 40\n\n"));
}

TEST(ConvertText, LigaturesAreSpeltOutSoTheWordsCanBeSearched)
{
    // Helvetica's StandardEncoding draws byte 0xAE as the "fi" ligature, as typesetting
    // programs do for "efficient".
    TempDir dir;
    // The page is built by hand with QPDF so that its content stream can draw raw byte 0xAE,
    // written as the octal escape \256, in a Helvetica font that uses StandardEncoding.
    const QString input = dir.file("ligatures.pdf");
    {
        // The braces end the writer and the QPDF object before the converter opens the file.
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle font = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding >>"));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 700 Td (An ef\\256cient \\256nal pass) Tj ET"));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        const QByteArray name = input.toLocal8Bit();  // the writer keeps the pointer until write()
        QPDFWriter writer(pdf, name.constData());
        writer.write();
    }
    convert(input, dir.file("out.txt"), ConvertFormat::Txt);
    const QString text = QString::fromUtf8(read_all(dir.file("out.txt")));
    EXPECT_TRUE(text.contains(QStringLiteral("An efficient final pass"))) << text.toStdString();
    // U+FB01 is the single-character "fi" ligature; none may be left, since each must have been
    // spelt out as its two letters.
    EXPECT_FALSE(text.contains(QChar(0xFB01)));
    convert(input, dir.file("out.html"), ConvertFormat::Html);
    // The HTML output must spell out the ligatures as well.
    EXPECT_TRUE(QString::fromUtf8(read_all(dir.file("out.html"))).contains(QStringLiteral("efficient final")));
}

TEST(ConvertText, RightToLeftTextComesInReadingOrderWithItsBaseLetters)
{
    TempDir dir;
    // Splits on runs of whitespace and drops empty parts, so the comparisons below ignore
    // differences in spacing.
    const auto words = [](const QString& text) { return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); };
    // Removes the head element (DotMatchesEverything lets the match span lines), then every tag,
    // then collapses the rest to single-spaced words.
    const auto visible_text = [&](const QString& html) {
        QString text = html;
        text.remove(QRegularExpression(QStringLiteral("<head>.*</head>"), QRegularExpression::DotMatchesEverythingOption));
        return words(text.remove(QRegularExpression(QStringLiteral("<[^>]*>")))).join(QLatin1Char(' '));
    };
    // Both PDFs come from make_right_to_left_pdf, one for each way of drawing the text; the lines
    // it returns are the expected text in reading order.
    for (const bool visual : {false, true}) {
        SCOPED_TRACE(visual ? "drawn glyph by glyph" : "shaped by the writer");
        const QString input = dir.file(visual ? "visual.pdf" : "shaped.pdf");
        const QStringList lines = make_right_to_left_pdf(input, visual);

        convert(input, dir.file("out.txt"), ConvertFormat::Txt);
        QStringList got;
        // Keeps only non-blank lines, skips the page separators that start with "--- ", and
        // normalises spacing, so the text can be compared with the expected lines one for one.
        for (const QString& line : QString::fromUtf8(read_all(dir.file("out.txt"))).split(QLatin1Char('\n')))
            if (!words(line).isEmpty() && !line.startsWith(QStringLiteral("--- ")))
                got << words(line).join(QLatin1Char(' '));
        QStringList want;
        for (const QString& line : lines)
            want << words(line).join(QLatin1Char(' '));
        EXPECT_EQ(got, want);

        // An independent extractor reads the same words, once its presentation forms are
        // read as letters (its direction marks stand between words).
        QString other = read_page_text(input, 0).normalized(QString::NormalizationForm_KC);
        other.replace(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}]")), QStringLiteral(" "));
        EXPECT_EQ(words(other), words(lines.join(QLatin1Char(' '))));

        // The formats rebuilt from the page's styled text read the same.
        convert(input, dir.file("out.html"), ConvertFormat::Html);
        const QString html = visible_text(QString::fromUtf8(read_all(dir.file("out.html"))));
        // Each expected line must appear as a continuous run in the HTML's visible text.
        for (const QString& line : want)
            EXPECT_TRUE(html.contains(line)) << line.toStdString() << " in " << html.toStdString();
        // No character from the Hebrew and Arabic presentation-form ranges may remain in the HTML.
        EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("[\\x{FB1D}-\\x{FDFF}\\x{FE70}-\\x{FEFE}]"))));
    }
}

TEST(ConvertDocx, HeadingsSkipsAndRunsReadByPythonDocx)
{
    REQUIRE_READERS();
    TempDir dir;
    // One block per case of the heading and skip rules, in order.
    const struct {
        QString text;
        double size;
        bool bold;
        const char* style;  // null: left out
    } cases[] = {
        {"12", 12, false, nullptr},
        {"2024", 12, false, nullptr},
        {"12345", 12, false, "Normal"},
        {"Contents .... 3", 12, false, nullptr},
        {"Big title", 24, false, "Heading 1"},
        {"Section", 17, false, "Heading 2"},
        {"Bold fourteen", 14, true, "Heading 3"},
        {"Regular fourteen", 14, false, "Normal"},
        {"Bold eleven", 11, true, "Heading 4"},
        {"Bold ten", 10, true, "Normal"},
        {"Plain eleven", 11, false, "Normal"},
        {"if a < b && c > d then \"x\"", 11, false, "Normal"},  // markup characters stay text
    };
    StyledPagePlan page;
    for (const auto& c : cases)
        page.blocks.push_back(text_block(c.text, c.size, c.bold));
    // A block of two lines and mixed runs: italic, coloured, bold.
    BlockPlan mixed;
    mixed.lines.push_back({RunPlan{"Plain ", 12}, RunPlan{"slanted", 12, false, true}});
    mixed.lines.push_back({RunPlan{"red", 12, false, false, QColor(255, 0, 0)}, RunPlan{" strong", 12, true}});
    page.blocks.push_back(mixed);
    BlockPlan picture;
    picture.picture = true;
    page.blocks.push_back(picture);
    const QString input = make_styled_pdf(dir.file("in.pdf"), {page});
    convert(input, dir.file("out.docx"), ConvertFormat::Docx);

    const QJsonObject doc = read(QStringLiteral("docx"), dir.file("out.docx"));
    const QJsonArray paragraphs = doc["paragraphs"].toArray();
    // p moves forward only for kept cases, so the kept blocks must come out as paragraphs in the
    // cases' order, with nothing in between.
    int p = 0;
    for (const auto& c : cases) {
        if (!c.style)
            continue;
        ASSERT_LT(p, paragraphs.size());
        const QJsonObject para = paragraphs[p++].toObject();
        EXPECT_EQ(para["text"].toString(), c.text);
        EXPECT_EQ(para["style"].toString(), QString::fromLatin1(c.style)) << c.text.toStdString();
        const QJsonObject run = para["runs"].toArray()[0].toObject();
        EXPECT_EQ(run["bold"].toBool(), c.bold) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(run["size"].toDouble(), c.size) << c.text.toStdString();
        // A null colour means the run has no colour of its own.
        EXPECT_TRUE(run["color"].isNull()) << "black keeps the style's colour";
    }
    ASSERT_LT(p, paragraphs.size());
    const QJsonObject para = paragraphs[p++].toObject();
    EXPECT_EQ(para["style"].toString(), "Heading 4") << "bold span at 12 pt";
    // Joining the run texts with "|" shows every run boundary. The break between the two lines
    // became a run holding a single space, between "slanted" and "red".
    QStringList texts;
    for (const auto& r : para["runs"].toArray())
        texts << r.toObject()["text"].toString();
    EXPECT_EQ(texts.join("|"), "Plain |slanted| |red| strong");
    const QJsonArray runs = para["runs"].toArray();
    EXPECT_TRUE(runs[1].toObject()["italic"].toBool());
    EXPECT_FALSE(runs[0].toObject()["italic"].toBool());
    // The colour is written as six hex digits without a leading "#".
    EXPECT_EQ(runs[3].toObject()["color"].toString(), "FF0000");
    EXPECT_TRUE(runs[4].toObject()["bold"].toBool());
    EXPECT_FALSE(runs[3].toObject()["bold"].toBool());

    // The picture: one paragraph, at its size on the page (200 × 100 points).
    ASSERT_EQ(p + 1, paragraphs.size());
    const QJsonArray pictures = doc["pictures"].toArray();
    ASSERT_EQ(pictures.size(), 1);
    // Picture sizes are in EMU, 12700 per point, so the picture keeps its 200 × 100 points.
    EXPECT_EQ(pictures[0].toObject()["width"].toInteger(), 200 * 12700);
    EXPECT_EQ(pictures[0].toObject()["height"].toInteger(), 100 * 12700);
}

TEST(ConvertDocx, PagesTakeThePdfsSizeAndMarginsSoTheTextFillsThemAlike)
{
    // Each case gives the page box and the bounding box of its text, then the expected Word page
    // size and the margins in (left, top, right, bottom) order.
    const QRectF a4(0, 0, 595, 842), letter(0, 0, 612, 792);
    const struct {
        const char* what;
        QRectF page, content;
        QSizeF size;
        QMarginsF margins;
    } cases[] = {
        {"A4 with 2 cm margins", a4, QRectF(QPointF(57, 57), QPointF(538, 785)), QSizeF(595, 842), QMarginsF(57, 57, 57, 57)},
        {"text up to the edge and far inside", letter, QRectF(QPointF(10, 300), QPointF(400, 780)), QSizeF(612, 792),
         QMarginsF(36, 108, 108, 36)},
        {"no text", a4, QRectF(), QSizeF(595, 842), QMarginsF(72, 72, 72, 72)},
        {"a page too small for margins", QRectF(0, 0, 200, 200), QRectF(10, 10, 100, 100), QSizeF(612, 792), QMarginsF(72, 72, 72, 72)},
    };
    // On A4 each margin is the text's distance from the edge, 57 points. On Letter the distances
    // 10, 300, 212 and 12 come out as 36, 108, 108 and 36. With no text, or on a page too small
    // for margins, every margin is 72 points, and the small page gets the Letter size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DocxPageLayout layout = docx_page_layout(c.page, c.content);
        EXPECT_EQ(layout.size, c.size);
        EXPECT_EQ(layout.margins, c.margins);
    }
    // A picture wider than the text area is fitted to it.
    const DocxPageLayout a4_layout = docx_page_layout(a4, QRectF(QPointF(57, 57), QPointF(538, 785)));
    // The text area is 595 − 2 × 57 = 481 points wide, so a 962 × 100 picture is halved to 481 ×
    // 50, keeping its proportions.
    EXPECT_EQ(docx_picture_size(QSizeF(962, 100), a4_layout.text_area()), QSizeF(481, 50));

    // The written package carries that page.
    TempDir dir;
    const QString out = dir.file("page.docx");
    {
        DocxParagraph p;
        p.runs.append(DocxRun{QStringLiteral("Text"), 11});
        // write_docx returns the package as bytes; the test writes them itself, and the file is
        // closed when the braces end, before the package is read back.
        const QByteArray bytes = write_docx({p}, a4_layout);
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QByteArray xml = ZipReader(out).read(QStringLiteral("word/document.xml"));
    // The page size is stored in twentieths of a point: 595 × 20 = 11900 and 842 × 20 = 16840.
    EXPECT_TRUE(xml.contains(R"(<w:pgSz w:w="11900" w:h="16840"/>)")) << xml.toStdString();
    // Margins of 57 points are 57 × 20 = 1140 twentieths.
    EXPECT_TRUE(xml.contains(R"(w:top="1140" w:right="1140" w:bottom="1140" w:left="1140")")) << xml.toStdString();
}

TEST(ConvertDocx, PicturesShowAsOnThePage)
{
    REQUIRE_READERS();
    TempDir dir;
    // Makes a block that holds only a picture of the given size in points, with or without a soft
    // mask.
    const auto picture = [](QSizeF points, bool soft_mask = false) {
        BlockPlan block;
        block.picture = true;
        block.picture_points = points;
        block.soft_mask = soft_mask;
        return block;
    };
    StyledPagePlan page;
    page.blocks = {
        picture({200, 100}, true),  // transparent on its right half
        picture({1.5, 60}),         // a rule drawn as a picture: left out
        picture({500, 100}),        // wider than the text: made narrower
        picture({2, 2}),            // a dot: left out
        text_block("After the pictures"),
    };
    const QString input = make_styled_pdf(dir.file("in.pdf"), {page});
    convert(input, dir.file("out.docx"), ConvertFormat::Docx);

    const QJsonObject doc = read(QStringLiteral("docx"), dir.file("out.docx"));
    const QJsonArray pictures = doc["pictures"].toArray();
    // Of the four pictures only two reach the document; the thin rule and the small dot are
    // dropped.
    ASSERT_EQ(pictures.size(), 2);
    const QJsonObject masked = pictures[0].toObject(), wide = pictures[1].toObject();
    EXPECT_EQ(masked["width"].toInteger(), 200 * 12700);
    EXPECT_EQ(masked["height"].toInteger(), 100 * 12700);
    // The wide picture is narrowed to fit the text area, and its 5:1 proportions are kept to
    // within 2 EMU.
    EXPECT_LT(wide["width"].toInteger(), 500 * 12700);
    EXPECT_GT(wide["width"].toInteger(), 300 * 12700);
    EXPECT_NEAR(wide["height"].toDouble(), wide["width"].toDouble() / 5.0, 2);

    // The masked picture shows black on its left half and the white paper on its right.
    const ZipReader zip(dir.file("out.docx"));
    // The reader reports, under "image", the name of the package member that holds the picture.
    const QImage image = QImage::fromData(zip.read(masked["image"].toString()));
    ASSERT_FALSE(image.isNull());
    // Samples the middle of each half of the picture.
    const QColor left = image.pixelColor(image.width() / 4, image.height() / 2);
    const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
    EXPECT_LT(left.lightness(), 40);
    EXPECT_GT(right.lightness(), 215) << "the soft mask was lost: the transparent half came out black";
}

TEST(ConvertXlsx, CellRulesAndRowsReadByOpenpyxl)
{
    // Tabs and "|" split cells. Cells are trimmed, and empty cells between or after pipes are
    // dropped. A text made of pipes alone stays one cell, blank text gives no cells, and control
    // characters are cleaned out.
    const struct {
        QString text;
        QStringList cells;
    } cases[] = {
        {"Name\tAge", {"Name", "Age"}},        {"a | b ||", {"a", "b"}}, {"  solo  ", {"solo"}}, {"|||", {"|||"}}, {" \t ", {}},
        {QString::fromUtf8("x\x01y"), {"xy"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx_cells(c.text), c.cells) << c.text.toStdString();

    // The checks above need no outside reader, so the skip happens only here.
    REQUIRE_READERS();
    TempDir dir;
    StyledPagePlan first;
    // The third block has no lines and is marked as a picture; it must still take up a row.
    first.blocks = {text_block("Name | Age"), text_block("Ada | 36 |"), BlockPlan{{}, true}, text_block("after picture")};
    StyledPagePlan second;
    second.blocks = {text_block("x < y & z")};
    const QString input = make_styled_pdf(dir.file("in.pdf"), {first, second});
    convert(input, dir.file("out.xlsx"), ConvertFormat::Xlsx);
    const QJsonObject book = read(QStringLiteral("xlsx"), dir.file("out.xlsx"));
    // Each page becomes a sheet named "Page N".
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray({"Page 1", "Page 2"}));
    const QJsonArray rows = book["cells"].toObject()["Page 1"].toArray();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toArray(), QJsonArray({"Name", "Age"}));
    EXPECT_EQ(rows[1].toArray()[0].toString(), "Ada");
    // "36" is written as a text cell; it is not turned into a number.
    EXPECT_EQ(rows[1].toArray()[1].toString(), "36") << "written as text";
    for (const auto& cell : rows[2].toArray())
        EXPECT_TRUE(cell.isNull()) << "the picture's row stays empty";
    EXPECT_EQ(rows[3].toArray()[0].toString(), "after picture");
    // Markup characters come back unchanged from the second sheet.
    EXPECT_EQ(book["cells"].toObject()["Page 2"].toArray()[0].toArray()[0].toString(), "x < y & z");
}

TEST(ConvertXlsx, ColumnsFitTheirTextsAndLongTextsWrap)
{
    // Widths: the longest line plus 2, between the usual default and the cap.
    const QString long_text = QString(QStringLiteral("word ")).repeated(40).trimmed();  // 199 characters
    // Column 1: "ab" gives 2 + 2 = 4, which is raised to XLSX_MIN_WIDTH. Column 2: the
    // 20-character text gives 22. Column 3: the longest line, "lines here", gives 10 + 2 = 12.
    EXPECT_EQ(xlsx_column_widths({{"ab", "a twenty-char text.."}, {"", "x"}, {"", "", "two\nlines here"}}),
              (QList<double>{XLSX_MIN_WIDTH, 22, 12}));
    // 199 + 2 exceeds the cap, so the column stops at XLSX_MAX_WIDTH.
    EXPECT_EQ(xlsx_column_widths({{long_text}}), QList<double>{XLSX_MAX_WIDTH});
    EXPECT_TRUE(xlsx_wraps(long_text, XLSX_MAX_WIDTH));
    EXPECT_TRUE(xlsx_wraps(QStringLiteral("two\nlines"), 20));
    // Twenty characters fit in a width of 22, so that text does not wrap, while a line break
    // always makes a cell wrap.
    EXPECT_FALSE(xlsx_wraps(QStringLiteral("a twenty-char text.."), 22));
    // Rows as tall as their wrapped lines: a row that is too short hides the rest of its
    // text on screen and in print.
    EXPECT_EQ(xlsx_wrapped_lines(long_text, XLSX_MAX_WIDTH), 4);
    EXPECT_EQ(xlsx_wrapped_lines(QStringLiteral("two\nlines"), 20), 2);
    // Rows grow by 15 points per wrapped line: 4 lines give 60, and 100 lines, which would be
    // 1500, stop at 409.
    EXPECT_EQ(xlsx_row_height(1), 15);
    EXPECT_EQ(xlsx_row_height(4), 60);
    EXPECT_EQ(xlsx_row_height(100), 409);
    // A paragraph longer than a row can show goes on in the rows below, whole and in order.
    mu::PageBlock paragraph;
    QStringList paragraph_lines;
    // Forty lines, each "line NN " plus "text " eighteen times, 98 characters in all. The
    // zero-padded number makes every line distinct, so any loss or reordering would show.
    for (int i = 0; i < 40; ++i) {
        paragraph_lines << QStringLiteral("line %1 ").arg(i, 2, 10, QLatin1Char('0')) + QString(QStringLiteral("text ")).repeated(18);
        paragraph.lines.append(mu::BlockLine{QRectF(), {mu::BlockSpan{paragraph_lines.last(), 10}}});
    }
    // xlsx_rows must spread a paragraph too long for one row over several single-cell rows.
    const QList<QStringList> rows = xlsx_rows({paragraph});
    EXPECT_GT(rows.size(), 3);
    QStringList joined;
    for (const QStringList& row : rows) {
        ASSERT_EQ(row.size(), 1);
        EXPECT_LE(xlsx_wrapped_lines(row[0], XLSX_MAX_WIDTH), XLSX_ROW_LINES);
        joined << row[0];
    }
    // The rows joined again with newlines must equal the cleaned, trimmed source, so the split
    // neither drops nor reorders any text.
    EXPECT_EQ(joined.join(QLatin1Char('\n')), _clean(paragraph_lines.join(QLatin1Char('\n'))).trimmed());

    REQUIRE_READERS();
    TempDir dir;
    StyledPagePlan page;
    // Row 1 holds "Name" and the long text, row 2 "A medium cell text" and "short", so column A
    // depends on the medium text and column B on the long one.
    page.blocks = {text_block("Name | " + long_text, 4), text_block("A medium cell text | short")};  // 4 points: on the page
    const QString input = make_styled_pdf(dir.file("in.pdf"), {page});
    convert(input, dir.file("out.xlsx"), ConvertFormat::Xlsx);
    const QJsonObject book = read(QStringLiteral("xlsx"), dir.file("out.xlsx"));
    const QJsonObject widths = book["widths"].toObject()["Page 1"].toObject();
    // The file stores the width with the cell padding added (under a character).
    EXPECT_NEAR(widths["A"].toDouble(), 20, 1);
    EXPECT_NEAR(widths["B"].toDouble(), XLSX_MAX_WIDTH, 1);
    // Only B1 holds text that must wrap.
    EXPECT_EQ(book["wrapped"].toObject()["Page 1"].toArray(), QJsonArray({"B1"}));
    EXPECT_EQ(book["cells"].toObject()["Page 1"].toArray()[0].toArray()[1].toString(), long_text) << "wrapping keeps the text whole";
    const QByteArray sheet = ZipReader(dir.file("out.xlsx")).read(QStringLiteral("xl/worksheets/sheet1.xml"));
    // Row 1's long text wraps to 4 lines, so the row gets 4 × 15 = 60 points and is marked with a
    // custom height.
    EXPECT_TRUE(sheet.contains(R"(<row r="1" spans="1:2" ht="60" customHeight="1">)")) << sheet.toStdString();
}

TEST(ConvertHtml, ElementsEscapingAndHead)
{
    REQUIRE_READERS();
    TempDir dir;
    StyledPagePlan first;
    BlockPlan both;
    // One block of two lines: a bold italic 20-point title and a 10-point line with markup
    // characters.
    both.lines.push_back({RunPlan{"Title line", 20, true, true}});
    both.lines.push_back({RunPlan{"x < y & z", 10}});
    // Blocks at 15, 13 and 12 points check the remaining heading levels; the blank block must
    // produce nothing.
    first.blocks = {both, text_block("Sub", 15), text_block("Small head", 13), text_block("Body", 12), text_block("   ")};
    StyledPagePlan second;
    second.blocks = {text_block("Second page")};
    // The "&" in the file name checks that the title is escaped.
    const QString input = make_styled_pdf(dir.file("a&b.pdf"), {first, second});
    convert(input, dir.file("out.html"), ConvertFormat::Html);

    const QString html = QString::fromUtf8(read_all(dir.file("out.html")));
    const QStringList lines = html.split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "<!DOCTYPE html>");
    EXPECT_EQ(lines[1], "<html lang=\"en\"><head><meta charset=\"UTF-8\">");
    EXPECT_TRUE(lines[3].startsWith("<style>body{font-family:sans-serif;max-width:800px;"));
    EXPECT_EQ(lines[4], "</head><body>");
    EXPECT_EQ(lines.last(), "</body></html>");
    // The title line becomes an h1, with em placed outside strong.
    EXPECT_TRUE(lines.contains("<h1><em><strong>Title line</strong></em></h1>"));
    EXPECT_TRUE(lines.contains("<p>x &lt; y &amp; z</p>"));

    const QJsonObject doc = read(QStringLiteral("html"), dir.file("out.html"));
    // The reader decodes entities, so the title must read exactly as the file name.
    EXPECT_EQ(doc["title"].toString(), "a&b.pdf");
    const QJsonArray pages = doc["pages"].toArray();
    ASSERT_EQ(pages.size(), 2);
    QStringList seen;
    for (const auto& e : pages[0].toArray())
        seen << e.toObject()["tag"].toString() + ":" + e.toObject()["text"].toString();
    // Here 20 points gives h1, 15 gives h2, 13 gives h3, and 12 and 10 give p. The two lines of
    // the first block become separate elements, and the blank block yields none.
    EXPECT_EQ(seen, QStringList({"h1:Title line", "p:x < y & z", "h2:Sub", "h3:Small head", "p:Body"}));
    EXPECT_EQ(pages[1].toArray()[0].toObject()["text"].toString(), "Second page");
}

TEST(ConvertEpub, ChaptersReadingOrderEscapingAndEpubcheck)
{
    REQUIRE_READERS();
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    // The empty middle line must not produce a paragraph.
    plan.pages[1].lines = QStringList({"x < y & z", "", "second line"});
    const QString input = make_pdf(dir.file("My book.pdf"), plan);
    convert(input, dir.file("out.epub"), ConvertFormat::Epub);

    const QJsonObject book = read(QStringLiteral("epub"), dir.file("out.epub"));
    // The mimetype member comes first and is stored uncompressed, as the EPUB container format
    // requires.
    EXPECT_EQ(book["first_member"].toString(), "mimetype");
    EXPECT_TRUE(book["first_stored"].toBool());
    EXPECT_EQ(book["title"].toString(), "My book");
    // The title drops the file's extension, while the identifier adds a prefix to the full file
    // name.
    EXPECT_EQ(book["identifier"].toString(), "folvio-My book.pdf");
    const QJsonArray spine = book["spine"].toArray();
    // The spine holds the navigation document plus one chapter for each of the three pages.
    ASSERT_EQ(spine.size(), 4);
    EXPECT_TRUE(spine[0].toObject()["nav"].toBool()) << "the reading order starts with the navigation document";
    const QJsonArray chapters = book["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        const QJsonObject chapter = chapters[n - 1].toObject();
        EXPECT_EQ(chapter["href"].toString(), QStringLiteral("page_%1.xhtml").arg(n));
        EXPECT_EQ(chapter["title"].toString(), QStringLiteral("Page %1").arg(n));
        EXPECT_EQ(chapter["heading"].toString(), QStringLiteral("Page %1").arg(n));
        EXPECT_EQ(book["toc"].toArray()[n - 1].toObject()["label"].toString(), QStringLiteral("Page %1").arg(n));
    }
    EXPECT_EQ(chapters[0].toObject()["paragraphs"].toArray(), QJsonArray({"Page 1"}));
    // The empty line is gone, and the markup characters come back as text.
    EXPECT_EQ(chapters[1].toObject()["paragraphs"].toArray(), QJsonArray({"x < y & z", "second line"}));

    // epubcheck returns an empty report when it finds no problem.
    const QString report = epubcheck(dir.file("out.epub"));
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
}

TEST(ConvertPptx, SlidesTakeTheFirstPagesSizeAndPicturesFillThem)
{
    REQUIRE_READERS();
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    plan.pages[1].size = QSizeF(842, 595);  // landscape second page
    const QString input = make_pdf(dir.file("in.pdf"), plan);
    convert(input, dir.file("out.pptx"), ConvertFormat::Pptx);

    const QJsonObject deck = read(QStringLiteral("pptx"), dir.file("out.pptx"));
    // The slide size comes from the first page, in EMU (12700 per point).
    EXPECT_EQ(deck["width"].toInteger(), 595 * 12700);
    EXPECT_EQ(deck["height"].toInteger(), 842 * 12700);
    const QJsonArray slides = deck["slides"].toArray();
    ASSERT_EQ(slides.size(), 2);
    // Every slide holds one picture that starts at the left edge and covers the whole slide,
    // whatever its page's orientation.
    for (int i = 0; i < 2; ++i) {
        const QJsonArray pictures = slides[i].toObject()["pictures"].toArray();
        ASSERT_EQ(pictures.size(), 1);
        const QJsonObject pic = pictures[0].toObject();
        EXPECT_EQ(pic["x"].toInteger(), 0);
        EXPECT_EQ(pic["cx"].toInteger(), 595 * 12700);
        EXPECT_EQ(pic["cy"].toInteger(), 842 * 12700);
    }
    // Rendered at 144 dpi; the landscape page's picture is stretched onto the portrait slide.
    EXPECT_EQ(slides[0].toObject()["pictures"].toArray()[0].toObject()["pixels"].toArray(), QJsonArray({1190, 1684}));
    EXPECT_EQ(slides[1].toObject()["pictures"].toArray()[0].toObject()["pixels"].toArray(), QJsonArray({1684, 1190}));
}

TEST(ConvertErrors, BadInputCancelAndFullDiskLeaveNothingBehind)
{
    TempDir dir;
    const QString damaged = make_damaged_pdf(dir.file("bad.pdf"));
    const QString good = make_pdf(dir.path(), "good.pdf", 3);
    for (const ConvertFormatInfo& info : CONVERT_FORMATS) {
        SCOPED_TRACE(info.name);
        const QString out = dir.file(QStringLiteral("out_%1").arg(QLatin1String(info.name)));
        // A damaged input must throw OpenError before anything appears at the output path.
        EXPECT_THROW(convert(damaged, out, info.format), OpenError);
        EXPECT_FALSE(QFileInfo::exists(out));
        // The cancel and same-path checks are skipped for image formats.
        if (info.images)
            continue;
        ConvertOptions options;
        options.format = info.format;
        // The callback returns false at two pages, which must surface as CancelledError.
        EXPECT_THROW(convert_pdf(good, out, options, [](int done, int) { return done < 2; }), CancelledError);
        // Using the input itself as the output path must be refused.
        EXPECT_THROW(convert(good, good, info.format), Error) << "never over the input";
    }
    // Hidden files are listed too; only the two inputs may remain, so no partial output or
    // temporary file survived any of the failures above.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"bad.pdf", "good.pdf"}));

    // The disk fills up half-way through the write (a file-size limit; holds for root too).
    const QString out = dir.file("kept.docx");
    // An existing output with known content, which the failed conversions below must leave as it
    // was.
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // A 200-byte cap on file size makes each package write fail partway.
    small.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &small);
    for (ConvertFormat format : {ConvertFormat::Docx, ConvertFormat::Xlsx, ConvertFormat::Pptx})
        EXPECT_THROW(convert(good, out, format), Error);
    // The old limit is restored right after the three conversions, so later writes in this process
    // are not cut off.
    setrlimit(RLIMIT_FSIZE, &saved);
    // Failed writes must leave the old output untouched.
    EXPECT_EQ(read_all(out), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"bad.pdf", "good.pdf", "kept.docx"}));
}

TEST(ConvertErrors, PictureThatCannotBeReadIsLeftOutAndTheRestConverted)
{
    // MuPDF refuses the whole page over one picture it cannot load: every format used to
    // fail on it. Only that picture goes; the text around it and the good picture stay.
    TempDir dir;
    // The file has two pages; the first holds text above and below one picture that cannot be
    // loaded and one good picture.
    const QString input = make_broken_picture_pdf(dir.file("broken.pdf"));
    const QString good = make_pdf(dir.path(), "good.pdf", 1);
    // What each single-file output holds, as text: the package's members for the zipped ones.
    auto contents = [](const ConvertFormatInfo& info, const QString& path) {
        if (!QString::fromLatin1(info.name).contains(QRegularExpression("docx|xlsx|pptx|epub")))
            return QString::fromUtf8(read_all(path));
        const ZipReader zip(path);
        QString all = zip.names().join('\n');
        for (const QString& name : zip.names())
            if (name.endsWith(".xml") || name.endsWith(".xhtml"))
                all += QString::fromUtf8(zip.read(name));
        return all;
    };
    for (const ConvertFormatInfo& info : CONVERT_FORMATS) {
        SCOPED_TRACE(info.name);
        // Runs once with one worker and once with two, so both paths must skip the broken picture.
        for (int jobs : {1, 2}) {
            SCOPED_TRACE(jobs);
            // Each worker count and format gets its own output path.
            const QString out = dir.file(QStringLiteral("out%1_%2").arg(jobs).arg(QLatin1String(info.name)));
            ConvertOptions options;
            options.format = info.format;
            options.dpi = 72;
            options.jobs = jobs;
            ConvertResult result;
            ASSERT_NO_THROW(result = convert_pdf(input, out, options));
            EXPECT_EQ(result.pages, 2);
            // Plain text never reads pictures, so it never meets the broken one.
            EXPECT_EQ(result.pictures_left_out, info.format != ConvertFormat::Txt && info.format != ConvertFormat::Epub);
            if (info.images) {
                EXPECT_EQ(result.written, 2);
                // The good picture is still drawn: its red top-left quarter where it was put
                // (72 to 272 across, 292 to 392 down, at 72 dpi).
                const QImage page = QImage(QDir(out).filePath(page_image_name(1, QLatin1String(info.extension))));
                ASSERT_FALSE(page.isNull());
                // The point (100, 310) lies in the red quarter: within 72 to 172 across and 292 to
                // 342 down.
                EXPECT_GT(page.pixelColor(100, 310).red(), 200);
                EXPECT_LT(page.pixelColor(100, 310).green(), 60);
                continue;
            }
            const QString text = contents(info, out);
            // Pptx is not searched for text; it is checked on its media members instead.
            if (info.format != ConvertFormat::Pptx) {
                EXPECT_TRUE(text.contains("Above the pictures")) << text.left(2000).toStdString();
                EXPECT_TRUE(text.contains("Below the pictures"));
                EXPECT_TRUE(text.contains("Second page"));
            }
            if (info.format == ConvertFormat::Docx)
                EXPECT_EQ(text.count(QRegularExpression("word/media/image\\d+\\.png")), 1) << "the good picture stays";
            if (info.format == ConvertFormat::Pptx)
                EXPECT_EQ(text.count(QRegularExpression("ppt/media/[^\\n]*\\.png")), 2);
        }
        // A document without such a picture says nothing of the kind.
        ConvertOptions options;
        options.format = info.format;
        options.dpi = 72;
        // A PDF with no broken picture must not report any picture left out.
        EXPECT_FALSE(convert_pdf(good, dir.file(QStringLiteral("good_%1").arg(QLatin1String(info.name))), options).pictures_left_out);
    }
}

TEST(ConvertErrors, EncryptedInputNeedsItsPassword)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(2);
    // AES-256 encryption with separate user and owner passwords.
    plan.encryption = Encryption::Aes256;
    plan.user_password = "open sesame";
    plan.owner_password = "owner";
    const QString input = make_pdf(dir.file("locked.pdf"), plan);
    ConvertOptions options;
    options.format = ConvertFormat::Txt;
    try {
        convert_pdf(input, dir.file("out.txt"), options);
        FAIL() << "opened without a password";
    } catch (const OpenError& e) {
        // With no password given, the problem is reported as NeedsPassword.
        EXPECT_EQ(e.problem(), OpenProblem::NeedsPassword);
    }
    options.password = "wrong";
    // A wrong password also throws OpenError; its problem value is not checked here.
    EXPECT_THROW(convert_pdf(input, dir.file("out.txt"), options), OpenError);
    options.password = "open sesame";
    EXPECT_EQ(convert_pdf(input, dir.file("out.txt"), options).pages, 2);
    EXPECT_TRUE(QString::fromUtf8(read_all(dir.file("out.txt"))).contains("Page 2"));
    options.format = ConvertFormat::Png;
    options.dpi = 72;
    // The image formats open the file with the same password.
    EXPECT_EQ(convert_pdf(input, dir.file("png"), options).written, 2);
}
